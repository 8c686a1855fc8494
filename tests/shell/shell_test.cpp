// The console dialogue: every byte of the banner, settings, help and question.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "emu_events.h"
#include "shell/shell.h"
#include "show_run.h"

using testing_support::reset_show_globals;
using testing_support::run_show;

namespace {

// The line ends are a line feed followed by a carriage return, and the tests compare whole
// strings, so that order matters here and in the texts below.
const std::string BANNER =
    "hUrM presents -- KORVANDiSTO pART ][ -- released on Vorbentia '97 in dA kAlMiSO\n\r\n\r";
const std::string RUN_WITH =
    "\n\rRun with korvand2 h if you think these settings wouldn't be a rulezz thingie\n\r\n\r";
// The \x84 bytes are the letter ä in code page 437; the console text is compared as raw bytes,
// with no conversion.
const std::string QUESTION_FI =
    "Millaiset ovat audiomahdollisuutesi?\n\r[0] NoSound. [1] iBM Speaker. [2] ADLiB/SB \n\r"
    "GUS-ELiTET painaa nyt [esc], k\x84ynnist\x84\x84 sbossin ja valitsee adlibin";
const std::string QUESTION_EN =
    "What are your audio capabilities like?\n\r[0] NoSound. [1] iBM Speaker. [2] ADLiB/SB \n\r"
    "GUS RULEZ D00DZ: press [esc], write [S] [B] [O] [S] (enter) and select adlib";
const std::string HELP =
    "\n\ruSagE: kOrvAnd2 [SetTinGchAraCterS] wHeRe tHe vAliD SeTTinGchARacTErS ARe:\n\r\n\r"
    "h  help\n\r"
    "e  english texts\n\r"
    "f  finnish texts\n\r"
    "0  screen starts at b000 (hgc/mda/mono)\n\r"
    "8  screen starts at b800 (cga/ega/vga)\n\r"
    "2  shrink 80x50 parts down to 80x25 (cga/mda)\n\r"
    "5  yezz, i've got the sufficient pentium multimedia for 80x50\n\r"
    "r  no vertical retrace sync (if the framerate is too low :)\n\r";

std::string settings_line(const std::string& pieces) { return "Current settings:" + pieces; }

}  // namespace

TEST(Shell, SettingsLineAndQuestionByteForByte) {
    struct Case {
        const char* word;
        std::string settings;
        // A reference to one of the two question texts above, which live as long as the program,
        // so the cases hold no copies.
        const std::string& question;
    } cases[] = {
        {"", "Finnish; 80x43/50 supported; Screen at b800;  BeamSync On", QUESTION_FI},
        {"E", "Finnish; 80x43/50 supported; Screen at b800;  BeamSync On", QUESTION_FI},
        {"R", "Finnish; 80x43/50 supported; Screen at b800;  BeamSync On", QUESTION_FI},
        {"ef", "Finnish; 80x43/50 supported; Screen at b800;  BeamSync On", QUESTION_FI},
        {"fe", "English; 80x43/50 supported; Screen at b800;  BeamSync On", QUESTION_EN},
        {"0", "Finnish; 80x43/50 supported; Screen at b000;  BeamSync On", QUESTION_FI},
        {"08", "Finnish; 80x43/50 supported; Screen at b800;  BeamSync On", QUESTION_FI},
        {"r2", "Finnish; 80x25; Screen at b800;  No BeamSync", QUESTION_FI},
        {"25x!", "Finnish; 80x43/50 supported; Screen at b800;  BeamSync On", QUESTION_FI},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        // The Escape waiting in the keyboard answers the question, so the run ends there and the
        // console holds only the start-up texts.
        auto r = run_show(c.word, "\x1b");
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.console, BANNER + settings_line(c.settings) + RUN_WITH + c.question);
    }
}

TEST(Shell, HelpPrintsOnlyTheHelpText) {
    // An h anywhere in the word is enough, whatever stands around it. No key is supplied, so a run
    // that went on to the question would end with exit code 3 instead of 0.
    for (const char* word : {"h", "eh", "he", "0r2h"}) {
        SCOPED_TRACE(word);
        auto r = run_show(word, "");
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.console, HELP);
    }
}

TEST(Shell, OnlyTheFirstWordCounts) {
    testing_support::reset_show_globals();
    emu::Machine machine;
    testing_support::Recorder rec;
    machine.add_observer(&rec);
    machine.keyboard().push(27);
    // Were the second word read too, its r would turn the expected "BeamSync On" into "No
    // BeamSync".
    const char* argv[] = {"korvand2", "e", "r"};
    machine.run([&] { return korvand::main(3, argv); });
    EXPECT_NE(rec.text.find("English; 80x43/50 supported; Screen at b800;  BeamSync On"),
              std::string::npos);
}

TEST(Shell, QuestionIgnoresInvalidKeysAndQuitsOnThreeLikeEscape) {
    // '9', 'a', Enter and space are ignored; the fifth key decides.
    for (const char* keys : {"9a\r 3", "9a\r \x1b"}) {
        auto r = run_show("", keys);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.console, BANNER + settings_line("Finnish; 80x43/50 supported; Screen at b800;  BeamSync On") +
                                 RUN_WITH + QUESTION_FI)
            << "no 'a millisecond please', no show, no closing line";
    }
}

TEST(Shell, ChoiceZeroRunsTheWholeShowInSilence) {
    testing_support::EventLog log;
    auto r = run_show("", "0", {}, &log);
    EXPECT_EQ(r.exit_code, 0);
    // Covers the whole run, start-up and shut-down included: not one write to the speaker's ports,
    // 42h and 61h, or to the FM chip's, 388h and 389h. The space after each number keeps a longer
    // port number from matching.
    for (const std::string& l : log.lines)
        for (const char* port : {" out 42 ", " out 61 ", " out 388 ", " out 389 "})
            EXPECT_EQ(l.find(port), std::string::npos) << l;
    // The closing line follows the waiting message directly, so the show between them must print
    // nothing through the console.
    const std::string tail = "\n\ra millisecond pleaseAneemisuus on tulevaisuuden sana.\n\n\r";
    // Guards the subtraction below, which would wrap round for a console text shorter than the
    // tail.
    ASSERT_GE(r.console.size(), tail.size());
    EXPECT_EQ(r.console.substr(r.console.size() - tail.size()), tail);
    EXPECT_EQ(korvand::sound_on, 0);
}

TEST(Shell, WaitingForAKeyWithNoneLeftEndsTheRun) {
    // The emulated keyboard does not wait for input that can never come: the run stops with exit
    // code 3 and a message.
    auto r = run_show("", "");
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_NE(r.message.find("no keys are left"), std::string::npos);
}

namespace {

// The machine's events of a run as "out PORT VALUE" / "int NN ax=XXXX" lines,
// without the ticks of the timer (interrupt, acknowledgement) and without the
// console bytes, which the tests above check.
std::vector<std::string> hardware_events(const testing_support::EventLog& log) {
    std::vector<std::string> events;
    for (const std::string& line : log.lines) {
        // Drops the first word of a log line, up to its first space, and keeps the event. A line
        // without a space stays whole, as npos + 1 wraps to 0.
        std::string e = line.substr(line.find(' ') + 1);
        if (e.rfind("console ", 0) == 0 || e.rfind("frame ", 0) == 0) continue;
        if (e == "irq 0" || e == "eoi" || e == "out 20 20") continue;
        events.push_back(e);
    }
    return events;
}

}  // namespace

TEST(Shell, QuestionChoiceAndTheKeysItTakes) {
    // Characters below '0' wrap to large values and are ignored like any other
    // key that does not give 0 to 3; '0' leaves use_adlib as it was.
    struct Case {
        // A std::string and not a C string, because the extended key's case begins with a zero
        // byte, which would end a C string at once.
        std::string keys;
        bool go_on;
        uint8_t sound_on, use_adlib;
        const char* left;  // keys still waiting afterwards
    } const cases[] = {
        {"0", true, 0, 1, ""},
        {"1", true, 1, 0, ""},
        {"2", true, 1, 1, ""},
        {"3x", false, 0, 1, "x"},
        {"\x1b" "1", false, 0, 1, "1"},
        {"9a\r /4\x7f" "2", true, 1, 1, ""},
        {std::string("\0H1", 3), true, 1, 0, ""},  // an extended key: 0, then its scan code
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.keys));
        testing_support::reset_show_globals();
        // Set to 1 beforehand so that the choices can be told apart: '1' has to clear it, while
        // '0' and quitting must leave it at 1.
        korvand::use_adlib = 1;
        emu::Machine machine;
        testing_support::Recorder rec;
        machine.add_observer(&rec);
        for (char k : c.keys) machine.keyboard().push(static_cast<uint8_t>(k));
        bool go_on = false;
        testing_support::on_pc(machine, [&] { go_on = korvand::ask_audio(); });
        EXPECT_EQ(go_on, c.go_on);
        EXPECT_EQ(korvand::sound_on, c.sound_on);
        EXPECT_EQ(korvand::use_adlib, c.use_adlib);
        EXPECT_EQ(rec.text, QUESTION_FI) << "nothing is printed for an ignored key";
        // What is still in the keyboard shows how many keys were taken. The question must stop at
        // the one that decides, so "3x" leaves the x.
        std::string left;
        while (!machine.keyboard().empty()) left += static_cast<char>(machine.keyboard().pop());
        EXPECT_EQ(left, c.left);
    }
}

TEST(Shell, HelpAndQuittingAtTheQuestionLeaveTheHardwareAlone) {
    struct Case {
        const char* word;
        const char* keys;
        // The events that may occur, in any order and any number; a single one outside the list
        // fails the case.
        std::vector<std::string> allowed;
    } const cases[] = {
        // The help text is printed where the cursor is: not even a clear.
        {"h", "", {"int 21 ax=4000"}},
        {"", "\x1b", {"int 10 ax=0600", "int 10 ax=0200", "int 21 ax=4000", "int 21 ax=0700"}},
        {"e", "3", {"int 10 ax=0600", "int 10 ax=0200", "int 21 ax=4000", "int 21 ax=0700"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        testing_support::EventLog log;
        auto r = run_show(c.word, c.keys, {}, &log);
        EXPECT_EQ(r.exit_code, 0);
        for (const std::string& e : hardware_events(log))
            EXPECT_NE(std::find(c.allowed.begin(), c.allowed.end(), e), c.allowed.end()) << e;
    }
}

TEST(Shell, StartUpAndShutDownOrder) {
    struct Case {
        const char* key;
        uint16_t sound_port;  // the port the device's reset writes
    } const cases[] = {{"1", 0x61}, {"2", 0x388}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        testing_support::EventLog log;
        auto r = run_show("", c.key, {}, &log);
        ASSERT_EQ(r.exit_code, 0);
        EXPECT_EQ(korvand::sound_on, 1);
        EXPECT_EQ(korvand::use_adlib, c.key[0] == '2' ? 1 : 0);

        // The console's last words come after the tick clock is gone and mode 3 is back.
        std::vector<std::string> lines;
        for (const std::string& l : log.lines) lines.push_back(l.substr(l.find(' ') + 1));
        // Finds the first line from `from` on that begins with the given text. When there is none
        // it returns the number of lines, which no real index reaches, so a missing closing line
        // fails the check against lines.size().
        auto at = [&](const std::string& what, size_t from = 0) {
            for (size_t i = from; i < lines.size(); ++i)
                if (lines[i].rfind(what, 0) == 0) return i;
            return lines.size();
        };
        const size_t message = at("console \n\ra millisecond please");
        const size_t hooked = at("int 21 ax=2508");
        const size_t closing = at("console Aneemisuus");
        ASSERT_LT(message, hooked);
        ASSERT_LT(closing, lines.size());
        EXPECT_EQ(closing, lines.size() - 1) << "the closing line is the last thing the program does";

        char port_prefix[16];
        std::snprintf(port_prefix, sizeof port_prefix, "out %x ", c.sound_port);
        // The search for the reset starts at the waiting message. The reset has to come before the
        // program even asks for the old timer vector, which is the call 3508h.
        EXPECT_LT(at(port_prefix, message), at("int 21 ax=3508")) << "the device is reset before the hook";

        // Shut-down, without the timer's own ticks: the vector back, the standard
        // rate, the device reset, then mode 3, the clear and the closing line.
        const auto events = hardware_events(log);
        // Searches from the end, because the same call, 2508h, also put the show's handler in
        // place at the start; the last one is the restoring.
        size_t unhooked = events.size();
        for (size_t i = events.size(); i-- > 0;)
            if (events[i] == "int 21 ax=2508") {
                unhooked = i;
                break;
            }
        // Four events of the timer's restoring and four closing ones must fit from here on, or the
        // slices below would run past the end.
        ASSERT_LT(unhooked + 7, events.size());
        const std::vector<std::string> rate(events.begin() + static_cast<long>(unhooked),
                                            events.begin() + static_cast<long>(unhooked) + 4);
        // The two zero bytes load the timer with divisor 0, which counts as 65536 and gives the
        // PC's standard rate of about 18.2 interrupts a second.
        EXPECT_EQ(rate, (std::vector<std::string>{"int 21 ax=2508", "out 43 36", "out 40 00", "out 40 00"}));
        const std::vector<std::string> last(events.end() - 4, events.end());
        EXPECT_EQ(last, (std::vector<std::string>{"int 10 ax=0003", "int 10 ax=0600", "int 10 ax=0200",
                                                  "int 21 ax=4000"}));
        bool reset_between = false;
        // Looks only at the events between the four that restore the timer and the last four, so a
        // reset made before the vector was put back does not count.
        for (size_t i = unhooked + 4; i + 4 < events.size(); ++i)
            reset_between |= events[i].rfind(port_prefix, 0) == 0;
        EXPECT_TRUE(reset_between) << "the device is reset again after the timer is restored";
    }
}
