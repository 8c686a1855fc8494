// The console dialogue: every byte of the banner, settings, help and question.
#include <gtest/gtest.h>

#include "shell/shell.h"
#include "show_run.h"

using testing_support::reset_show_globals;
using testing_support::run_show;

namespace {

// Line feed comes before carriage return in these strings, as the console receives them. Changing
// \n\r to the usual \r\n would break the exact comparisons below.
const std::string BANNER =
    "hUrM presents -- KORVANDiSTO pART ][ -- released on Vorbentia '97 in dA kAlMiSO\n\r\n\r";
const std::string RUN_WITH =
    "\n\rRun with korvand2 h if you think these settings wouldn't be a rulezz thingie\n\r\n\r";
// \x84 is the a with two dots in the DOS code page. A hex escape swallows all hex digits after it,
// so it must not be followed directly by a letter from a to f.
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

// Escape ends the run at the question with exit code 0, so the console holds these four parts and
// one stray byte fails the case.
TEST(Shell, SettingsLineAndQuestionByteForByte) {
    // A later letter overrides an earlier one for the same setting: "ef" ends Finnish, "fe"
    // English, "08" at b800. Capitals and unknown characters change nothing, and in "25x!" the 5
    // undoes the 2. For the empty word no argument is passed at all.
    struct Case {
        const char* word;
        std::string settings;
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
        auto r = run_show(c.word, "\x1b");
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.console, BANNER + settings_line(c.settings) + RUN_WITH + c.question);
    }
}

// An h anywhere in the word replaces the whole dialogue, banner included. No key is queued, so
// exit code 0 also shows that the help waits for none.
TEST(Shell, HelpPrintsOnlyTheHelpText) {
    for (const char* word : {"h", "eh", "he", "0r2h"}) {
        SCOPED_TRACE(word);
        auto r = run_show(word, "");
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.console, HELP);
    }
}

// The machine is set up by hand because run_show passes one word at most. Had "r" counted too, the
// line would end in "No BeamSync".
TEST(Shell, OnlyTheFirstWordCounts) {
    testing_support::reset_show_globals();
    emu::Machine machine;
    testing_support::Recorder rec;
    machine.add_observer(&rec);
    machine.keyboard().push(27);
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
    auto r = run_show("", "0");
    EXPECT_EQ(r.exit_code, 0);
    // "please" and "Aneemisuus" touch here, so the show itself sends no byte to the console
    // between them.
    const std::string tail = "\n\ra millisecond pleaseAneemisuus on tulevaisuuden sana.\n\n\r";
    // The sizes are unsigned: with a shorter console the subtraction below would wrap and substr
    // would throw, so the test must stop here.
    ASSERT_GE(r.console.size(), tail.size());
    EXPECT_EQ(r.console.substr(r.console.size() - tail.size()), tail);
    EXPECT_EQ(korvand::sound_on, 0);
}

TEST(Shell, WaitingForAKeyWithNoneLeftEndsTheRun) {
    auto r = run_show("", "");
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_NE(r.message.find("no keys are left"), std::string::npos);
}
