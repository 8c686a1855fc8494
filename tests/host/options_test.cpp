/*
 * Checks how command-line words become a host::Options value and what comes back when they cannot.
 * The HostOptions tests call host::parse_options in this process on an argv built from a list of
 * words; accepted words are judged by the fields they set, refused ones by the text of the
 * shared::UsageError thrown. The HostCommandLine tests run the real program through run_korvand
 * and judge its exit code, standard output and standard error. Both halves work largely from
 * tables of cases, each row traced by name so that a failure tells which word caused it.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include "host/options.h"
#include "host_process.h"

namespace {

using host::Options;
using shared::TimedKey;

// Runs the parser as main would, with the program's name in front. The argv entries point into the
// strings of words, so they hold only until this returns. With terminal left false, standard
// output counts as redirected: an explicit --display=terminal is then refused, unless --help is
// there too.
Options parse(std::vector<std::string> words, bool terminal = false) {
    std::vector<const char*> argv{"korvand2"};
    for (const std::string& w : words) argv.push_back(w.c_str());
    return host::parse_options(static_cast<int>(argv.size()), argv.data(), terminal);
}

// Capture times are compared in whole nanoseconds, so the expected values below are exact
// integers.
constexpr emu::nanos SECOND = 1'000'000'000;

TEST(HostOptions, ValuesReachTheirFields) {
    Options o = parse({"--display=window", "--audio=off", "--keys=0", "--trace=t.log",
                       "--screenshot=1.5:a.png", "--screenshot=0:b.png", "--screendump=62:c.bin",
                       "--record=v.mp4", "--fps=60", "--wav=s.wav", "--dro=m.dro", "--opl=woody", "--speed=1000",
                       "--console=raw"});
    EXPECT_EQ(o.display, host::Display::window);
    EXPECT_FALSE(o.audio);
    // A key without an @ time is due at 0.
    EXPECT_EQ(o.keys, (std::vector<TimedKey>{{'0', 0}}));
    EXPECT_EQ(o.trace, "t.log");
    // Captures add up instead of replacing each other, and they keep the order of the words: the
    // one for 1.5 s stays ahead of the one for 0 s. The size is asserted first because the next
    // lines index the vector.
    ASSERT_EQ(o.screenshots.size(), 2u);
    // 1.5 s is 1,500,000,000 ns. The product comes before the division; SECOND * (3 / 2) would be
    // one second in integers.
    EXPECT_EQ(o.screenshots[0].at, SECOND * 3 / 2);
    EXPECT_EQ(o.screenshots[0].path, "a.png");
    EXPECT_EQ(o.screenshots[1].at, 0u);
    ASSERT_EQ(o.screendumps.size(), 1u);
    EXPECT_EQ(o.screendumps[0].at, 62 * SECOND);
    EXPECT_EQ(o.screendumps[0].path, "c.bin");
    EXPECT_EQ(o.record, "v.mp4");
    EXPECT_EQ(o.fps, 60);
    EXPECT_EQ(o.wav, "s.wav");
    EXPECT_EQ(o.dro, "m.dro");
    EXPECT_EQ(o.opl, emu::OplCore::woody);
    EXPECT_EQ(o.speed, 1000.0);
    EXPECT_EQ(o.console, host::ConsoleEncoding::raw);
    EXPECT_FALSE(o.help || o.version);
}

// Without --display the view follows whether standard output is a terminal. Without --audio the
// sound follows the view that results: on with a terminal or window, off with none. An explicit
// --audio overrides that.
TEST(HostOptions, DisplayAndAudioDefaults) {
    EXPECT_EQ(parse({}, true).display, host::Display::terminal);
    EXPECT_TRUE(parse({}, true).audio);
    EXPECT_EQ(parse({}, false).display, host::Display::none);
    EXPECT_FALSE(parse({}, false).audio);
    EXPECT_TRUE(parse({"--display=window"}, false).audio);
    EXPECT_FALSE(parse({"--display=none"}, true).audio);
    EXPECT_FALSE(parse({"--audio=off", "--display=terminal"}, true).audio);  // order does not matter
    EXPECT_TRUE(parse({"--audio=on"}).audio);
    EXPECT_TRUE(parse({"--display=terminal", "--help"}).help);  // usage into a pipe still works
    Options o = parse({});
    EXPECT_EQ(o.opl, emu::OplCore::nuked);
    EXPECT_EQ(o.speed, 1.0);
    EXPECT_EQ(o.console, host::ConsoleEncoding::utf8);
    EXPECT_TRUE(o.keys.empty() && o.trace.empty() && o.screenshots.empty());
}

TEST(HostOptions, HostWordsAreTakenOutAndTheRestGoesToTheShowInOrder) {
    // The program's name stays as the first show argument, as in any argv. A word with a single
    // dash, such as -v, is the show's and not an unknown host option.
    EXPECT_EQ(parse({"--keys=0", "e2", "--trace=x", "r", "-v"}).show_args,
              (std::vector<std::string>{"korvand2", "e2", "r", "-v"}));
    // After a bare "--" every word is the show's.
    Options o = parse({"--keys=1", "--", "--trace=x", "e"});
    // The bare "--" itself is dropped, and --trace=x behind it reaches the show unparsed, so no
    // trace file is set.
    EXPECT_EQ(o.show_args, (std::vector<std::string>{"korvand2", "--trace=x", "e"}));
    EXPECT_TRUE(o.trace.empty());
    EXPECT_EQ(parse({}).show_args, (std::vector<std::string>{"korvand2"}));
    // A repeated single-valued option: the last one counts.
    EXPECT_EQ(parse({"--speed=2", "--speed=3"}).speed, 3.0);
}

TEST(HostOptions, MalformedWordsAreRefusedWithWhatIsWrong) {
    struct Case {
        const char* word;
        // Needs only to occur somewhere in the message, so a row may give just the option's name
        // where the wording does not matter.
        const char* says;
    };
    // Near misses as well as nonsense. A numeric value must be used up whole (2x and 1s fail) and
    // lie in range: 1e9 is a good number but no accepted speed, and 0 and 241 are refused frame
    // rates, as is the fraction 29.97. Names are case-sensitive and never completed from a prefix.
    // A bare .png has the right ending but no name before it. An option without = and one with
    // nothing after it give different messages.
    const Case cases[] = {
        {"--bogus", "unknown option --bogus"},
        {"--displa=none", "unknown option --displa"},
        {"--Display=none", "unknown option"},
        {"--display=tv", "'tv' is not one of terminal, window, none"},
        {"--display=", "'' is not one of"},
        {"--display", "--display needs a value"},
        {"--audio=yes", "--audio"},
        {"--opl=dosbox", "--opl"},
        {"--console=latin1", "--console"},
        {"--help=1", "--help takes no value"},
        {"--version=2", "takes no value"},
        {"--trace=", "--trace: no file name"},
        {"--wav", "needs a value"},
        {"--speed=0", "--speed"},
        {"--speed=-1", "--speed"},
        {"--speed=fast", "--speed"},
        {"--speed=1e9", "--speed"},
        {"--speed=nan", "--speed"},
        {"--speed=inf", "--speed"},
        {"--speed=2x", "--speed"},
        {"--screenshot=a.png", "is not SECONDS:FILE"},
        {"--screenshot=1:a.txt", "does not end in .png"},
        {"--screenshot=1:.png", "does not end in .png"},
        {"--screenshot=1:", "no file name"},
        {"--screenshot=-1:a.png", "not a number of seconds"},
        {"--screenshot=:a.png", "not a number of seconds"},
        {"--screenshot=1s:a.png", "not a number of seconds"},
        {"--screendump=x:d.bin", "--screendump"},
        {"--screendump=5", "is not SECONDS:FILE"},
        {"--keys=<tab>", "unknown key <tab>"},
        {"--fps=0", "--fps"},
        {"--fps=241", "--fps"},
        {"--fps=29.97", "--fps"},
        {"--fps=sixty", "--fps"},
        {"--display=terminal", "standard output is not a terminal"},  // parsed as if redirected
        // Only what the recorder writes, named before the run starts.
        {"--record=x.jpg", "'x.jpg' is neither a video (.mp4, .mkv, .mov) nor PNG frames (DIR/%05d.png)"},
        {"--record=x.webm", "neither a video"},
        {"--record=x.gif", "neither a video"},
        {"--record=x", "neither a video"},
        {"--record=frames.png", "'frames.png' needs one frame number such as %05d"},
        {"--record=f%d%d.png", "needs one frame number"},
        // Times beyond an hour would only keep a file run busy.
        {"--keys=@1000000000:2", "'1000000000' is not a number of seconds from 0 to 3600"},
        {"--keys=@3600.5:2", "from 0 to 3600"},
        {"--screenshot=1e9:a.png", "from 0 to 3600"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        try {
            parse({c.word});
            // Reached only when parse returns normally. The failure is noted and the loop goes on,
            // so one run shows every word wrongly accepted.
            ADD_FAILURE() << "accepted";
        } catch (const shared::UsageError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}

TEST(HostOptions, OutputsUnderOneNameAreRefused) {
    struct Case {
        std::vector<std::string> words;
        const char* says;  // nullptr: accepted
    };
    // Paths are compared after ./ and dir/.. are resolved, but case counts: x and X are two files.
    // The message does not follow the order of the words: --record given before --trace is still
    // named second. A frame pattern clashes with any name it can produce. %05d gives 00005 for
    // frame 5 and, the width being a minimum, 123456 for frame 123456; %d gives 12 but never 012;
    // in f%%%03d the %% is a plain percent sign, so frame 7 is f%007.
    const Case cases[] = {
        {{"--trace=x", "--wav=x"}, "--trace and --wav both write 'x'"},
        {{"--dro=m", "--record=v.mp4", "--screendump=3:./m"}, "--dro and --screendump both write './m'"},
        {{"--screenshot=1:a.png", "--screenshot=2:a.png"}, "--screenshot and --screenshot both write 'a.png'"},
        {{"--trace=d/../x", "--wav=x"}, "--trace and --wav both write 'x'"},
        {{"--trace=x", "--wav=y", "--dro=X"}, nullptr},
        // The names of PNG frames, numbered from 1, padded to at least the width.
        {{"--record=d/%05d.png", "--trace=d/00005.png"}, "--trace and --record both write 'd/00005.png'"},
        {{"--record=d2/%05d.png", "--screenshot=1:d2/00071.png"}, "--record and --screenshot both write 'd2/00071.png'"},
        {{"--record=d/%05d.png", "--screendump=1:d/123456.png"}, "--record and --screendump both write 'd/123456.png'"},
        {{"--record=d/%d.png", "--wav=d/12.png"}, "--record and --wav both write 'd/12.png'"},
        {{"--record=d/%5d.png", "--dro=d/   42.png"}, "--record and --dro both write 'd/   42.png'"},
        {{"--record=d/f%%%03d.png", "--trace=d/f%007.png"}, "--trace and --record both write 'd/f%007.png'"},
        {{"--record=d/../d/%05d.png", "--trace=./d/00001.png"}, "--trace and --record both write './d/00001.png'"},
        {{"--record=d/%05d.png", "--screendump=1:d/00000.png"}, nullptr},  // no frame 0
        {{"--record=d/%d.png", "--wav=d/012.png"}, nullptr},
        {{"--record=d/%05d.png", "--trace=d/0000x.png"}, nullptr},
        {{"--record=d/%05d.png", "--trace=e/00005.png"}, nullptr},
        {{"--record=d/%05d.png", "--trace=d/00005.png.txt"}, nullptr},
        // Devices take any number of writers.
        {{"--trace=/dev/null", "--wav=/dev/null", "--screendump=0:/dev/null"}, nullptr},
    };
    for (const Case& c : cases) {
        // Uses the first two words, so each row needs at least two.
        SCOPED_TRACE(c.words[0] + " " + c.words[1]);
        try {
            parse(c.words);
            EXPECT_EQ(c.says, nullptr) << "accepted";
        } catch (const shared::UsageError& e) {
            // Must come before the comparison below, which would otherwise build a string from a
            // null pointer for a row that should have been accepted.
            ASSERT_NE(c.says, nullptr) << e.what();
            EXPECT_EQ(std::string(e.what()), c.says);
        }
    }
}

TEST(HostOptions, ADumbTerminalRefusesOnlyTheTerminalView) {
    // Like parse, but with standard output as a terminal and the terminal's type passed in as an
    // argument, so the test need not change TERM.
    auto parse_on = [](std::vector<std::string> words, const char* term) {
        std::vector<const char*> argv{"korvand2"};
        for (const std::string& w : words) argv.push_back(w.c_str());
        return host::parse_options(static_cast<int>(argv.size()), argv.data(), true, term);
    };
    // With no words the view defaults to the terminal, so the default is refused just as the
    // explicit choice is.
    EXPECT_THROW(parse_on({}, "dumb"), shared::UsageError);
    EXPECT_THROW(parse_on({"--display=terminal"}, "dumb"), shared::UsageError);
    EXPECT_EQ(parse_on({"--display=none"}, "dumb").display, host::Display::none);
    EXPECT_EQ(parse_on({"--display=window"}, "dumb").display, host::Display::window);
    EXPECT_TRUE(parse_on({"--help"}, "dumb").help);
    EXPECT_EQ(parse_on({}, "xterm-256color").display, host::Display::terminal);
    // Terminfo's terminals without colours, or without cursor movement.
    for (const char* term : {"vt100", "vt52", "xterm-mono"}) {
        SCOPED_TRACE(term);
        try {
            parse_on({}, term);
            ADD_FAILURE() << "accepted";
        } catch (const shared::UsageError& e) {
            // The message has to name the type, for instance TERM=vt100, so the user sees which
            // setting is to blame.
            EXPECT_NE(std::string(e.what()).find(std::string("TERM=") + term), std::string::npos) << e.what();
        }
        EXPECT_EQ(parse_on({"--display=none"}, term).display, host::Display::none);
    }
    // A name nobody knows is accepted, and so is none at all below: only types known to lack
    // something are turned away.
    for (const char* term : {"linux", "screen", "xterm", "no-such-terminal"})
        EXPECT_EQ(parse_on({}, term).display, host::Display::terminal) << term;
    EXPECT_EQ(parse_on({}, nullptr).display, host::Display::terminal);
}

// Through the binary: a bad word is one line on stderr, nothing on stdout, exit 2,
// and the show never runs.
TEST(HostCommandLine, BadOptionsExitTwoWithOneLine) {
    const char* words[] = {"--bogus",         "--display=tv",   "--keys=<foo>", "--keys=@x0",
                           "--speed=0",       "--screenshot=1:a.txt", "--trace", "--help=1",
                           "--record=x.jpg", "--keys=@1000000000:2"};
    for (const char* w : words) {
        SCOPED_TRACE(w);
        // The valid --keys=0 answers the show's question, so a bad word wrongly let through would
        // give a full run with exit 0, not a stop for want of a key.
        host_test::Result r = host_test::run_korvand({"--keys=0", w});
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.out, "");
        // Guards the newline check below: for an empty string size() - 1 wraps round to npos,
        // which is also what find returns, and the check would pass.
        ASSERT_FALSE(r.err.empty());
        EXPECT_EQ(r.err.rfind("korvand2: ", 0), 0u) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    }
}

// Control bytes in the words an error line repeats are shown escaped, so the
// line is one line and never a command to the terminal; so are bytes that
// are no UTF-8, and in a locale that is not UTF-8 any beyond ASCII.
TEST(HostCommandLine, ErrorLinesShowControlBytesEscaped) {
    struct Case {
        std::vector<std::string> words;
        const char* locale;  // LC_ALL
        const char* line;
    };
    // Valid UTF-8 alone is not enough to be shown as it is: c2 9b is well formed but encodes a
    // control character, so it is escaped like ff, which UTF-8 never uses, and e2 82, a three-byte
    // sequence cut short. The letter and block in the next row pass unchanged. A backslash is
    // doubled, so a typed one cannot be mistaken for an escape.
    const Case cases[] = {
        {{"--x\x1b[2J"}, "C.UTF-8", "unknown option --x\\e[2J (see --help)"},
        {{"--trace=a\nb", "--wav=a\nb"}, "C.UTF-8", "--trace and --wav both write 'a\\nb'"},
        {{"--display=\r\t\x07\x7f\\"}, "C.UTF-8", "--display: '\\r\\t\\x07\\x7f\\\\' is not one of"},
        {{"--display=\xff\xc2\x9b\xe2\x82"}, "C.UTF-8", "--display: '\\xff\\xc2\\x9b\\xe2\\x82' is not one of"},
        {{"--display=\xc3\xa4\xe2\x96\x80"}, "C.UTF-8", "--display: '\xc3\xa4\xe2\x96\x80' is not one of"},
        {{"--display=\xc3\xa4"}, "C", "--display: '\\xc3\\xa4' is not one of"},
        {{"--display=\xc3\xa4"}, "", "--display: '\\xc3\\xa4' is not one of"},  // no locale: POSIX
        // An error of the run itself: a file that cannot be made.
        {{"--display=none", "--keys=0", "--trace=/nonexistent\n\x1b[31m/t"}, "C.UTF-8",
         "cannot write /nonexistent\\n\\e[31m/t: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        host_test::Environment env;
        // LC_ALL outranks these two, but the row without a locale clears LC_ALL as well, and then
        // a value inherited from the caller would decide.
        env.set("LC_CTYPE", nullptr);
        env.set("LANG", nullptr);
        env.set("LC_ALL", *c.locale ? c.locale : nullptr);
        host_test::Result r = host_test::run_korvand(c.words);
        // Not one fixed code: bad words exit with 2, the file that cannot be made with 1.
        EXPECT_NE(r.exit_code, 0);
        EXPECT_EQ(r.err.rfind(std::string("korvand2: ") + c.line, 0), 0u) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        // The closing newline is left out of the scan. The cast matters where char is signed: the
        // byte c3 of an unescaped letter would be -61 and fail the test against 0x20.
        for (char b : r.err.substr(0, r.err.size() - 1))
            EXPECT_TRUE(static_cast<unsigned char>(b) >= 0x20 && b != 0x7F) << "byte " << int(b) << " in " << r.err;
    }
}

TEST(HostCommandLine, HelpListsEveryOptionAndVersionIsOneLine) {
    host_test::Result help = host_test::run_korvand({"--help", "e"});
    EXPECT_EQ(help.exit_code, 0);
    // Each is searched for with a newline and two spaces in front, so it must start its own line
    // of the list; a mention inside another option's text does not count.
    for (const char* o : {"--display=terminal|window|none", "--audio=on|off", "--keys=KEYS", "--trace=FILE",
                          "--screenshot=SECONDS:FILE.png", "--screendump=SECONDS:FILE", "--record=FILE", "--fps=N",
                          "--wav=FILE", "--dro=FILE", "--opl=nuked|mame|woody", "--speed=FACTOR",
                          "--console=utf8|raw", "--help", "--version"})
        EXPECT_NE(help.out.find(std::string("\n  ") + o), std::string::npos) << o;
    // These letters open the show's banner, its first output; the word e meant for the show must
    // not start it when --help is given.
    EXPECT_EQ(help.out.find("hUrM"), std::string::npos);  // the show did not run

    host_test::Result version = host_test::run_korvand({"--version"});
    EXPECT_EQ(version.exit_code, 0);
    // The literals are joined at compile time, so KORVAND_VERSION must itself be a string literal.
    EXPECT_EQ(version.out, "korvand2 " KORVAND_VERSION "\n");
}

TEST(HostCommandLine, HelpThatCannotBeWrittenIsAnError) {
    int closed[2];
    ASSERT_EQ(pipe(closed), 0);
    // With the only read end gone, a write to closed[1] fails with EPIPE.
    close(closed[0]);  // `korvand2 --help | true`
    // This device opens normally and fails each write with ENOSPC, so the error shows up only when
    // the text is written out.
    int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    struct Case {
        const char* word;
        int out;
        const char* says;
    };
    const Case cases[] = {
        {"--help", closed[1], "korvand2: cannot write standard output: Broken pipe\n"},
        {"--version", closed[1], "korvand2: cannot write standard output: Broken pipe\n"},
        {"--help", full, "korvand2: cannot write standard output: No space left on device\n"},
        {"--version", full, "korvand2: cannot write standard output: No space left on device\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.word) + " " + c.says);
        host_test::Result r = host_test::run_korvand({c.word}, 0, 0, c.out);
        // A write to a pipe without a reader also raises SIGPIPE, whose default action would end
        // the program before it could print its line.
        EXPECT_FALSE(r.killed);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, c.says);
    }
    // Both descriptors serve two rows each, so they stay open until the loop is done.
    close(closed[1]);
    close(full);
}

}  // namespace
