#include <gtest/gtest.h>
#include <fcntl.h>
#include <png.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <utility>

#include "emu/devices.h"
#include "emu/machine.h"
#include "host/files/output_file.h"
#include "host/files/trace.h"
#include "host/signals.h"
#include "host_process.h"
#include "shared/render.h"

namespace {

using host_test::run_korvand;

// Every signal whose default action ends the program, but SIGKILL, which
// nothing can catch, and SIGPIPE and SIGXFSZ, which are ignored: each ends
// the run the same way.
std::vector<int> ending_signals() {
    std::vector<int> s{SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT,   SIGBUS, SIGFPE,
                       SIGUSR1, SIGSEGV, SIGUSR2,   SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGVTALRM,
                       SIGPROF, SIGIO,   SIGPWR,    SIGSYS};
    for (int rt : {SIGRTMIN, (SIGRTMIN + SIGRTMAX) / 2, SIGRTMAX}) s.push_back(rt);  // and those between
    return s;
}
using host_test::TempDir;

constexpr const char* SETTINGS_LINE =
    "Current settings:Finnish; 80x43/50 supported; Screen at b800;  BeamSync On\n\r";
constexpr const char* CLOSING = "Aneemisuus on tulevaisuuden sana.\n\n\r";

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

TEST(HostRun, DisplayNoneWritesTheWholeConsoleDialogue) {
    host_test::Result r = run_korvand({"--display=none", "--keys=0"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("hUrM presents -- KORVANDiSTO pART ][ -- released on Vorbentia '97 in dA kAlMiSO"
                          "\n\r\n\r",
                          0),
              0u);
    EXPECT_NE(r.out.find(SETTINGS_LINE), std::string::npos);
    EXPECT_NE(r.out.find("Millaiset ovat audiomahdollisuutesi?\n\r[0] NoSound. [1] iBM Speaker. [2] ADLiB/SB \n\r"
                         "GUS-ELiTET painaa nyt [esc], k\u00e4ynnist\u00e4\u00e4 sbossin ja valitsee adlibin"
                         "\n\ra millisecond please"),
              std::string::npos);
    EXPECT_TRUE(ends_with(r.out, CLOSING)) << r.out;
}

TEST(HostRun, RawConsoleKeepsTheProgramsOwnBytes) {
    host_test::Result r = run_korvand({"--display=none", "--console=raw", "--keys=<esc>", "e"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("Current settings:English; "), std::string::npos);  // the show got its word
    EXPECT_TRUE(ends_with(r.out, "(enter) and select adlib")) << r.out;  // Escape quits at the question

    host_test::Result finnish = run_korvand({"--console=raw", "--keys=3"});
    EXPECT_TRUE(ends_with(finnish.out, "k\x84ynnist\x84\x84 sbossin ja valitsee adlibin")) << finnish.out;
}

TEST(HostRun, WaitingForAKeyWithNoneLeftExitsThree) {
    // The invalid keys are read and ignored; then the queue is empty.
    host_test::Result r = run_korvand({"--display=none", "--keys=9a<enter>"});
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.err.rfind("korvand2: ", 0), 0u) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_TRUE(ends_with(r.out, "valitsee adlibin")) << r.out;
}

TEST(HostRun, LiveSoundWithoutAViewStillEndsWhenTheKeysRunOut) {
    // Sound to a (silent) sound card keeps the run to the wall clock, but no
    // keys can come: the question ends the run as in a file run.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    host_test::Result r = run_korvand({"--display=none", "--audio=on"});
    unsetenv("SDL_AUDIODRIVER");
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_TRUE(ends_with(r.out, "valitsee adlibin")) << r.out;
}

TEST(HostRun, NoSoundAndAnErrorAreOneLineOnTheWayOut) {
    host_test::Environment env;
    env.set("SDL_AUDIODRIVER", "no-such-driver");
    struct Case {
        std::vector<std::string> words;
        int code;
        const char* line;  // before the sound's part
    };
    const Case cases[] = {
        {{"--display=none", "--audio=on", "e"}, 3,
         "korvand2: the program waits for a key and no keys are left (give them with --keys); "},
        {{"--display=none", "--audio=on", "--keys=0", "--trace=/dev/full"}, 1,
         "korvand2: cannot write /dev/full: No space left on device; "},
        {{"--display=none", "--audio=on", "--keys=2@1<esc>"}, 0, "korvand2: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        host_test::Result r = run_korvand(c.words);
        EXPECT_EQ(r.exit_code, c.code);
        EXPECT_EQ(r.err.rfind(std::string(c.line) + "no sound output (", 0), 0u) << r.err;
        EXPECT_TRUE(ends_with(r.err, "), the run was silent\n")) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    }
}

TEST(HostRun, TimedKeyArrivesAtItsTime) {
    TempDir dir;
    host_test::Result r = run_korvand({"--keys=@2:0", "--trace=" + (dir / "t")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The key read starts at once and returns at 2 s (the timer ticks on meanwhile):
    // the program's next call comes after it.
    std::vector<std::string> lines = lines_of(host_test::slurp(dir / "t"));
    auto read = std::find_if(lines.begin(), lines.end(),
                             [](const std::string& l) { return l.find(" int 21 ah=07") != std::string::npos; });
    ASSERT_NE(read, lines.end());
    auto next = std::find_if(read + 1, lines.end(),
                             [](const std::string& l) { return l.find(" int ") != std::string::npos; });
    ASSERT_NE(next, lines.end());
    EXPECT_LT(std::stoull(*read), 2'000'000u);
    EXPECT_GE(std::stoull(*next), 2'000'000u) << *next;
}

TEST(HostTrace, FileRunsAreIdenticalAndEveryLineHasItsFormat) {
    TempDir dir;
    ASSERT_EQ(run_korvand({"--display=none", "--keys=0", "--trace=" + (dir / "a")}).exit_code, 0);
    ASSERT_EQ(run_korvand({"--display=none", "--keys=0", "--trace=" + (dir / "b")}).exit_code, 0);
    std::string a = host_test::slurp(dir / "a");
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a, host_test::slurp(dir / "b"));

    std::vector<std::string> lines = lines_of(a);
    // The first events: the console is cleared (scroll up, cursor home), then written.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "10 int 10 ax=0600");
    EXPECT_EQ(lines[1], "20 int 10 ax=0200");
    EXPECT_EQ(lines[2], "30 int 21 ah=40");

    const std::regex formats[] = {
        std::regex(R"((\d+) out ([0-9a-f]{1,4}) ([0-9a-f]{2}))"),
        std::regex(R"((\d+) irq 0)"),
        std::regex(R"((\d+) eoi)"),
        std::regex(R"((\d+) int 10 ax=[0-9a-f]{4})"),
        std::regex(R"((\d+) int 21 ah=(25|35|4c) al=[0-9a-f]{2})"),
        std::regex(R"((\d+) int 21 ah=([0-9a-f]{2}))"),
        std::regex(R"((\d+) frame (\d+) rows=(25|50) blink=[01] seg=b[08]00 crc=[0-9a-f]{8})"),
    };
    unsigned long long last_time = 0, last_frame = 0;
    bool saw[4] = {};  // vector set, irq, eoi, mode set
    for (const std::string& l : lines) {
        std::smatch m;
        int which = -1;
        for (int f = 0; f < 7 && which < 0; ++f)
            if (std::regex_match(l, m, formats[f])) which = f;
        ASSERT_GE(which, 0) << "unknown line: " << l;
        unsigned long long t = std::stoull(m[1]);
        EXPECT_GE(t, last_time) << "out of time order: " << l;
        last_time = t;
        if (which == 5) {
            EXPECT_TRUE(m[2] != "25" && m[2] != "35" && m[2] != "4c") << l;
        }
        if (which == 6) {
            unsigned long long n = std::stoull(m[2]);
            EXPECT_EQ(n, last_frame + 1) << l;
            EXPECT_EQ(t, emu::retrace_time(n) / 1000) << l;
            last_frame = n;
        }
        if (l.find(" int 21 ah=25 al=08") != std::string::npos) saw[0] = true;
        if (which == 1) saw[1] = true;
        if (which == 2) saw[2] = true;
        if (l.find(" int 10 ax=0003") != std::string::npos) saw[3] = true;
    }
    EXPECT_TRUE(saw[0] && saw[1] && saw[2] && saw[3]);
    EXPECT_GT(last_frame, 0u);
    // The first retrace already shows the words layout: blinking off.
    EXPECT_NE(a.find("14268 frame 1 rows=25 blink=0 seg=b800 crc="), std::string::npos);
}

TEST(HostTrace, EachEventHasItsExactLine) {
    // Whole microseconds, truncated; lower-case hexadecimal without prefix; AL
    // only for the DOS calls whose AL names a vector or an exit code.
    EXPECT_EQ(host::crc32(reinterpret_cast<const uint8_t*>("123456789"), 9), 0xCBF43926u) << "CRC-32 check value";
    TempDir dir;
    emu::Machine m;
    m.run([&] {
        m.keyboard().push('k', 50'000'000);
        pc::dos_read_key();  // three retraces go by
        return 0;
    });
    emu::Screen colour = m.screen();
    {
        host::Trace trace(dir / "t");
        trace.port_write(1'999, 0x43, 0x36);
        trace.port_write(2'000, 0x388, 0x0A);
        trace.port_write(2'001, 0x20, 0x20);
        trace.irq(13'731'999);
        trace.eoi(13'732'000);
        trace.interrupt_call(20'000, 0x10, 0x1003);
        trace.interrupt_call(20'000, 0x10, 0x0003);
        trace.interrupt_call(30'000, 0x21, 0x3508);
        trace.interrupt_call(30'000, 0x21, 0x2508);
        trace.interrupt_call(30'000, 0x21, 0x4C00);
        trace.interrupt_call(30'000, 0x21, 0x4000);
        trace.interrupt_call(30'000, 0x21, 0x0700);
        trace.interrupt_call(30'000, 0x21, 0x0BFF);
        trace.retrace(emu::retrace_time(3), m);
        trace.finish(m);
    }
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08x", host::crc32(colour.cells.data(), 4000));
    EXPECT_EQ(host_test::slurp(dir / "t"),
              "1 out 43 36\n"
              "2 out 388 0a\n"
              "2 out 20 20\n"
              "13731 irq 0\n"
              "13732 eoi\n"
              "20 int 10 ax=1003\n"
              "20 int 10 ax=0003\n"
              "30 int 21 ah=35 al=08\n"
              "30 int 21 ah=25 al=08\n"
              "30 int 21 ah=4c al=00\n"
              "30 int 21 ah=40\n"
              "30 int 21 ah=07\n"
              "30 int 21 ah=0b\n"
              "42804 frame 3 rows=25 blink=1 seg=b800 crc=" +
                  std::string(crc) + "\n");
}

TEST(HostTrace, FrameCrcFollowsEveryChangeOfTheScreen) {
    // The trace keeps the last frame's CRC while the screen stands still: each
    // line must still be the CRC of the memory shown at its retrace.
    TempDir dir;
    emu::Machine m;
    std::vector<std::string> expected;
    {
        host::Trace trace(dir / "t");
        auto frame = [&] {
            emu::Screen s = m.screen();
            char crc[9];
            std::snprintf(crc, sizeof crc, "%08x", host::crc32(s.cells.data(), s.bytes()));
            expected.push_back(crc);
            trace.retrace(0, m);
        };
        frame();
        frame();                                   // the same screen again
        m.write8(0xB8000 + 3999, 0x1F);            // the last attribute of 25 rows
        frame();
        m.write8(0xB8000 + 3999, 0x07);            // back as it was
        frame();
        m.write8(0xB8000 + 4000, 'x');             // past the 25 rows shown: the same CRC
        frame();
        m.bios_video(0x1112, 0, 0, 0);             // 50 rows: 8000 bytes, the first 4000 the same
        frame();
        m.poke(0xB000, 0, 'm');                    // the mono adapter shown
        frame();
        // Each way text memory is written: the BIOS's own writes, bulk stores.
        m.bios_video(0x0003, 0, 0, 0);             // mode 3: the colour memory, cleared
        frame();
        m.dos_write("hi", 2);                      // written at the cursor
        frame();
        m.bios_video(0x0601, 0x1F00, 0, 0x184F);   // scrolled up a line
        frame();
        m.poke_run(0xB800, 0, 2, 80, [](uint32_t i) { return static_cast<uint8_t>('a' + i % 26); });
        frame();
        trace.finish(m);
    }
    std::vector<std::string> got;
    std::istringstream lines(host_test::slurp(dir / "t"));
    for (std::string line; std::getline(lines, line);) got.push_back(line.substr(line.find("crc=") + 4));
    EXPECT_EQ(got, expected);
    EXPECT_EQ(expected[0], expected[1]);
    EXPECT_NE(expected[2], expected[1]);
    EXPECT_EQ(expected[3], expected[0]);
    EXPECT_EQ(expected[4], expected[0]);
    EXPECT_NE(expected[5], expected[4]);
    for (size_t i = 6; i < expected.size(); ++i) EXPECT_NE(expected[i], expected[i - 1]) << i;
}

TEST(HostCaptures, ScreenDumpsHoldTheTextMemoryOfTheirTime) {
    TempDir dir;
    // The question is answered at 0.1 s, so the first retrace shows the banner.
    host_test::Result r = run_korvand({"--keys=@0.1:0", "--screendump=0:" + (dir / "start"),
                                       "--screendump=3600:" + (dir / "end")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string start = host_test::slurp(dir / "start"), end = host_test::slurp(dir / "end");
    ASSERT_EQ(start.size(), 4000u);
    ASSERT_EQ(end.size(), 4000u);
    // Character then attribute: the banner's first letters, light grey on black.
    EXPECT_EQ(start.substr(0, 8), std::string("h\x07U\x07r\x07M\x07", 8));
    // The time the run never reaches: the last screen, the closing line at the top.
    EXPECT_EQ(end.substr(0, 6), std::string("A\x07n\x07""e\x07", 6));
    EXPECT_EQ(dir.files().size(), 2u);  // no temporary files left
}

struct Png {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    uint32_t at(int x, int y) const {
        const uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
        return uint32_t(p[0]) << 16 | p[1] << 8 | p[2];
    }
};

Png read_png(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Png png;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return png;
    image.format = PNG_FORMAT_RGB;
    png.rgb.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, png.rgb.data(), 0, nullptr)) {
        png.width = image.width;
        png.height = image.height;
    }
    png_image_free(&image);
    return png;
}

TEST(HostCaptures, ScreenDumpIsTheFrameTheTraceShowsAtThatTime) {
    // Taken at the first retrace at or after its time: the same bytes the
    // trace's frame line sums, 25 or 50 rows of them.
    TempDir dir;
    const double times[] = {0.5, 12.0, 12.01};
    std::vector<std::string> args{"--keys=0", "--trace=" + (dir / "trace")};
    for (double t : times) args.push_back("--screendump=" + std::to_string(t) + ":" + (dir / std::to_string(t)));
    ASSERT_EQ(run_korvand(args).exit_code, 0);
    std::string trace = host_test::slurp(dir / "trace");
    std::set<size_t> sizes;
    for (double t : times) {
        SCOPED_TRACE(t);
        uint64_t frame = 1;
        while (emu::retrace_time(frame) < emu::nanos(t * 1e9)) ++frame;
        std::smatch m;
        std::string pattern = " frame " + std::to_string(frame) + R"( rows=(\d+) blink=[01] seg=b800 crc=([0-9a-f]{8})\n)";
        ASSERT_TRUE(std::regex_search(trace, m, std::regex(pattern)));
        std::string dump = host_test::slurp(dir / std::to_string(t));
        EXPECT_EQ(dump.size(), std::stoul(m[1]) * 160);
        char crc[9];
        std::snprintf(crc, sizeof crc, "%08x",
                      host::crc32(reinterpret_cast<const uint8_t*>(dump.data()), dump.size()));
        EXPECT_EQ(crc, m[2].str());
        sizes.insert(dump.size());
    }
    EXPECT_EQ(sizes, (std::set<size_t>{4000, 8000}));  // the show was in both modes
}

TEST(HostCaptures, ScreenshotIsTheRenderedScreenAsPng) {
    TempDir dir;
    host_test::Result r = run_korvand({"--keys=<esc>", "--screenshot=0:" + (dir / "banner.png")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    Png png = read_png(dir / "banner.png");
    ASSERT_EQ(png.width, 720u);
    ASSERT_EQ(png.height, 400u);
    // The banner's first letter, light grey on black, its 9th column blank; the
    // cell after the end of the banner line is all background.
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(png.at(x, y), (shared::FONT_8X16['h'][y] & (0x80 >> x)) ? 0xAAAAAAu : 0u) << x << "," << y;
        EXPECT_EQ(png.at(8, y), 0u) << y;
        for (int x = 79 * 9; x < 720; ++x) EXPECT_EQ(png.at(x, y), 0u);
    }
    int lit = 0;
    for (int y = 0; y < 16; ++y) lit += __builtin_popcount(shared::FONT_8X16['h'][y]);
    EXPECT_GT(lit, 10);
    EXPECT_EQ(dir.files(), std::vector<std::string>{"banner.png"});
}

TEST(HostFiles, AnUnwritableFileStopsTheRunAndLeavesNothing) {
    TempDir dir;
    std::filesystem::create_directory(dir / "taken");
    struct Case {
        std::vector<std::string> args;
        std::string final_name;
        long size_limit;
    };
    const Case cases[] = {
        {{"--trace=" + (dir / "missing/t")}, dir / "missing/t", 0},
        {{"--screenshot=0:" + (dir / "missing/s.png")}, dir / "missing/s.png", 0},
        // Full after 64 KiB: the trace fails midway through the run.
        {{"--trace=" + (dir / "t")}, dir / "t", 64 * 1024},
        // The final name is a directory.
        {{"--screendump=0:" + (dir / "taken")}, dir / "taken", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        std::vector<std::string> args{"--keys=0"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        host_test::Result r = run_korvand(args, c.size_limit);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err.rfind("korvand2: cannot write " + c.final_name, 0), 0u) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        EXPECT_FALSE(ends_with(r.out, CLOSING));  // the run stopped
        if (c.final_name == dir / "taken") {
            EXPECT_TRUE(std::filesystem::is_directory(c.final_name));
        } else {
            EXPECT_FALSE(std::filesystem::exists(c.final_name));
        }
        EXPECT_EQ(dir.files(), std::vector<std::string>{"taken"});  // no temporary file either
    }
}

TEST(HostFiles, AFifoIsWrittenIntoNotReplaced) {
    // Renamed over, a FIFO (or /dev/null, /dev/stdout) would become a plain file.
    TempDir dir;
    const std::string fifo = dir / "screen";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    host_test::Result r = run_korvand({"--keys=0", "--screendump=0:" + fifo});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    std::string got;
    char buf[8192];
    for (ssize_t n; (n = read(reader, buf, sizeof buf)) > 0;) got.append(buf, size_t(n));
    close(reader);
    EXPECT_EQ(got.size(), 80u * 25 * 2);  // the whole dump, smaller than the pipe's buffer
    EXPECT_EQ(dir.files(), std::vector<std::string>{"screen"});
}

TEST(HostFiles, OutputFaultsStopTheRunWithOneLineAndLeaveNothing) {
    TempDir dir;
    int closed[2];
    ASSERT_EQ(pipe(closed), 0);
    close(closed[0]);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* reader;  // a FIFO in `dir` whose reader quits after 1000 bytes
        int out_fd;          // standard output, or -1 for a file
        std::string says;
    };
    const Case cases[] = {
        {"a trace whose reader quits", {"--trace=" + (dir / "fifo"), "--wav=" + (dir / "s.wav")}, "fifo", -1,
         "korvand2: cannot write " + (dir / "fifo") + ": Broken pipe\n"},
        {"a sound file whose reader quits", {"--wav=" + (dir / "fifo"), "--trace=" + (dir / "t")}, "fifo", -1,
         "korvand2: cannot write " + (dir / "fifo") + ": Broken pipe\n"},
        {"the console into a closed pipe", {"--trace=" + (dir / "t"), "--dro=" + (dir / "m.dro")}, nullptr,
         closed[1], "korvand2: cannot write standard output: Broken pipe\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<host_test::FifoReader> reader;
        if (c.reader) reader = std::make_unique<host_test::FifoReader>(dir / c.reader, 1000);
        std::vector<std::string> args{"--keys=0"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        host_test::Result r = run_korvand(args, 0, 0, c.out_fd);
        if (reader) reader->wait();
        EXPECT_FALSE(r.killed);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, c.says);
        std::vector<std::string> left = dir.files();
        EXPECT_EQ(left, c.reader ? std::vector<std::string>{c.reader} : std::vector<std::string>{});
        for (const std::string& name : left) std::filesystem::remove(dir.path / name);
    }
    close(closed[1]);
}

TEST(HostFiles, SoundIntoAPipeHasTheHeaderOfAStreamOfUnknownLength) {
    TempDir dir;
    const std::vector<std::string> run{"--keys=0@2<esc>"};
    auto with = [&](std::string wav) {
        std::vector<std::string> args = run;
        args.push_back("--wav=" + wav);
        return args;
    };
    host_test::FifoReader reader(dir / "pipe.wav");
    host_test::Result r = run_korvand(with(reader.path));
    const std::string& streamed = reader.wait();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    ASSERT_GT(streamed.size(), 44u);
    EXPECT_EQ(streamed.substr(0, 8), std::string("RIFF\xff\xff\xff\xff", 8));
    EXPECT_EQ(streamed.substr(36, 8), std::string("data\xff\xff\xff\xff", 8));
    // Otherwise the file a seekable output gets, byte for byte.
    ASSERT_EQ(run_korvand(with(dir / "file.wav")).exit_code, 0);
    std::string file = host_test::slurp(dir / "file.wav");
    EXPECT_EQ(streamed.substr(8, 28), file.substr(8, 28));
    EXPECT_EQ(streamed.substr(44), file.substr(44));
    EXPECT_GT(file.size(), 48000u * 2);
}

TEST(HostFiles, ASignalThatEndsTheProgramAtOnceRemovesTheTemporaryFiles) {
    // No run to stop (before the machine starts, or while the files are being
    // finished): the program leaves at once, its half files gone. (SIGABRT
    // from the program itself is its own abort(), below.)
    for (int sig : ending_signals()) {
        if (sig == SIGABRT) continue;
        SCOPED_TRACE(strsignal(sig));
        TempDir dir;
        pid_t pid = fork();
        if (pid == 0) {
            host::signals::install();
            host::OutputFile a(dir / "a"), b(dir / "b");
            a.write("half", 4);
            raise(sig);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 128 + sig);
        EXPECT_EQ(dir.files(), std::vector<std::string>{});
    }
}

TEST(HostFiles, AFaultOrAnAbortRemovesTheTemporaryFilesAndStillEndsAsACrash) {
    // The program's own fault is no request to stop: its half files go, and
    // it ends by the signal's own action (or the sanitizer's report of it).
    const std::pair<const char*, void (*)()> cases[] = {
        {"abort()", [] { std::abort(); }},
        {"a bad address", [] { *reinterpret_cast<volatile int*>(uintptr_t(64)) = 1; }},  // not null: UBSan's
    };
    for (auto [what, fault] : cases) {
        SCOPED_TRACE(what);
        TempDir dir;
        pid_t pid = fork();
        if (pid == 0) {
            host::signals::install();
            host::OutputFile a(dir / "a");
            a.write("half", 4);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);  // the sanitizer's report
            fault();
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) >= 128) << "taken for a signal from outside";
        EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(dir.files(), std::vector<std::string>{});
    }
}

TEST(HostFiles, ANameOfAnyLengthTheFileSystemTakesWorks) {
    TempDir dir;
    for (size_t length : {200, 246, 250, 255}) {
        SCOPED_TRACE(length);
        std::string name(length - 4, 'n');
        name += ".png";
        host_test::Result r = run_korvand({"--keys=0", "--screenshot=1:" + (dir / name), "--trace=" + (dir / name.substr(1))});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(dir.files().size(), 2u);
        EXPECT_TRUE(std::filesystem::exists(dir / name));
        for (const std::string& f : dir.files()) std::filesystem::remove(dir.path / f);
    }
}

TEST(HostRun, AnInterruptedRunKeepsValidFilesAndSaysHowMuchTheyHold) {
    // A key that only comes after an hour's emulated wait keeps the run busy;
    // the signal comes once the banner is out. The run ends by itself: the
    // trace and sound hold it up to the stop, the capture of a time it never
    // reached is not taken, and the line says so.
    for (int sig : ending_signals()) {
        SCOPED_TRACE(strsignal(sig));
        TempDir dir;
        host_test::Result r = run_korvand({"--keys=@3600:0", "--trace=" + (dir / "t"), "--wav=" + (dir / "s.wav"),
                                           "--screenshot=3000:" + (dir / "late.png")},
                                          0, sig);
        EXPECT_FALSE(r.killed);
        EXPECT_EQ(r.exit_code, 128 + sig);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(r.err, m, std::regex("korvand2: interrupted at ([0-9]+\\.[0-9]{2}) s: --trace, "
                                                          "--wav hold the run up to there; 1 capture of a later time not taken\n")))
            << r.err;
        double at = std::stod(m[1]);  // the signal may come before the first retrace
        std::string trace = host_test::slurp(dir / "t");
        EXPECT_EQ(trace.rfind("10 int 10 ax=0600\n", 0), 0u);
        std::vector<std::string> lines = lines_of(trace);
        ASSERT_FALSE(lines.empty());
        EXPECT_LE(std::stod(lines.back()) * 1e-6, at + 0.01);  // nothing past the stop
        // The sound file's header tells its true length, which is the time of the stop.
        std::string wav = host_test::slurp(dir / "s.wav");
        ASSERT_GT(wav.size(), 44u);
        auto u32 = [&](size_t at) {
            return uint32_t(uint8_t(wav[at])) | uint32_t(uint8_t(wav[at + 1])) << 8 | uint32_t(uint8_t(wav[at + 2])) << 16 |
                   uint32_t(uint8_t(wav[at + 3])) << 24;
        };
        EXPECT_EQ(u32(4), wav.size() - 8);
        EXPECT_EQ(u32(40), wav.size() - 44);
        EXPECT_NEAR(double(wav.size() - 44) / 2 / 48000, at, 0.02);
        std::vector<std::string> left = dir.files();
        EXPECT_EQ(std::set<std::string>(left.begin(), left.end()), (std::set<std::string>{"t", "s.wav"}));
    }
}

TEST(HostRun, ASignalIgnoredByWhoStartedTheProgramStaysIgnored) {
    // nohup's hang-up, and the interrupt and quit a script's background job
    // starts with. Live sound to a silent card keeps the run to the wall clock.
    for (int sig : {SIGHUP, SIGINT, SIGQUIT}) {
        SCOPED_TRACE(strsignal(sig));
        TempDir io;
        std::string out_path = io / "stdout";
        pid_t pid = fork();
        if (pid == 0) {
            int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int in = open("/dev/null", O_RDONLY);
            dup2(out, 1);
            dup2(in, 0);
            std::signal(sig, SIG_IGN);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            execl(KORVAND_BINARY, KORVAND_BINARY, "--display=none", "--audio=on", "--keys=2", nullptr);
            _exit(127);
        }
        for (int waited_ms = 0; waited_ms < 10000 && host_test::slurp(out_path).empty(); waited_ms += 5) usleep(5000);
        kill(pid, sig);
        usleep(300000);
        int status = 0;
        EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "ended by the ignored signal";
        kill(pid, SIGTERM);  // the run still ends as asked
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
    }
}

// The read end of a pipe korvand2 writes into, held and not read: a FIFO it
// opens by name, or the pipe it gets as its standard output, filled
// beforehand. drain() then reads all of it, on a thread, until the writer is gone.
struct UnreadPipe {
    int read_fd = -1;
    int write_fd = -1;  // standard output's end, for the run
    size_t filled = 0;  // bytes put in beforehand
    std::string got;
    std::thread thread;

    explicit UnreadPipe(const std::string& fifo) {
        EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        read_fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(read_fd, 0);
    }
    UnreadPipe() {
        int p[2];
        EXPECT_EQ(pipe2(p, O_CLOEXEC | O_NONBLOCK), 0);
        read_fd = p[0];
        write_fd = p[1];
        const std::string page(4096, '.');
        for (ssize_t n; (n = write(write_fd, page.data(), page.size())) > 0;) filled += size_t(n);
        fcntl(write_fd, F_SETFL, 0);  // the run's writes block, as on any pipe
    }
    ~UnreadPipe() {
        if (thread.joinable()) thread.join();
        if (read_fd >= 0) close(read_fd);
        if (write_fd >= 0) close(write_fd);
    }
    bool full() const {
        int queued = 0;
        return ioctl(read_fd, FIONREAD, &queued) == 0 && queued >= fcntl(read_fd, F_GETPIPE_SZ);
    }
    void drain() {
        fcntl(read_fd, F_SETFL, 0);
        thread = std::thread([this] {
            char buf[65536];
            for (ssize_t n; (n = read(read_fd, buf, sizeof buf)) > 0;) got.append(buf, size_t(n));
        });
    }
    // Once the writer is gone: what it wrote.
    std::string written() {
        if (thread.joinable()) thread.join();
        return got.substr(std::min(filled, got.size()));
    }
};

// A run with an output into a FIFO nobody reads (the trace, or the video,
// which a worker thread writes), or whose standard output is a full pipe:
// started, and waiting for its reader once the constructor returns.
enum class Into { trace_fifo, video_fifo, console };
struct StalledRun {
    host_test::TempDir dir;
    std::unique_ptr<UnreadPipe> pipe;
    host_test::Started run;

    explicit StalledRun(Into into) {
        std::vector<std::string> args{"--keys=0"};
        if (into == Into::console) {
            pipe = std::make_unique<UnreadPipe>();
            args.push_back("--trace=" + (dir / "t"));
        } else {
            std::string fifo = dir / (into == Into::trace_fifo ? "fifo" : "v.mp4");
            pipe = std::make_unique<UnreadPipe>(fifo);
            args.push_back((into == Into::trace_fifo ? "--trace=" : "--record=") + fifo);
            args.push_back("--wav=" + (dir / "s.wav"));
        }
        run = host_test::start_korvand(args, 0, pipe->write_fd);
        if (pipe->write_fd >= 0) close(std::exchange(pipe->write_fd, -1));
        // The FIFO fills up; standard output was full from the start: the run
        // is writing once its first file is open.
        auto waiting = [&] {
            if (into != Into::console) return pipe->full();
            for (const std::string& f : dir.files())
                if (f.rfind(".korvand2-", 0) == 0) return true;
            return false;
        };
        for (int waited_ms = 0; waited_ms < 20000 && !waiting(); waited_ms += 5) usleep(5000);
        EXPECT_TRUE(waiting());
        usleep(200000);  // into the wait for the reader
    }
};

// The reader takes nothing, or quits with the signal (as Ctrl-C ends a whole
// pipeline): the write is given up, and the run ends as a stop at an
// interrupt point does, its files finished, its line said.
void expect_a_stop_as_asked(Into into, int sig, const std::string& says, const std::set<std::string>& files,
                            bool reader_quits = false) {
    StalledRun s(into);
    kill(s.run.pid, sig);
    if (reader_quits) close(std::exchange(s.pipe->read_fd, -1));
    host_test::Result r = host_test::wait_korvand(s.run);
    EXPECT_FALSE(r.killed);
    EXPECT_EQ(r.exit_code, 128 + sig);
    EXPECT_TRUE(std::regex_match(
        r.err, std::regex("korvand2: interrupted at [0-9]+\\.[0-9]{2} s: " + says + " the run up to there\n")))
        << r.err;
    std::vector<std::string> left = s.dir.files();
    EXPECT_EQ(std::set<std::string>(left.begin(), left.end()), files);
    if (files.count("s.wav")) {  // the sound file finished with its true length
        std::string wav = host_test::slurp(s.dir / "s.wav");
        EXPECT_GT(wav.size(), 44u);
        if (wav.size() > 44) {
            uint32_t data = uint8_t(wav[40]) | uint8_t(wav[41]) << 8 | uint8_t(wav[42]) << 16 |
                            uint32_t(uint8_t(wav[43])) << 24;
            EXPECT_EQ(data, wav.size() - 44);
        }
    }
}

TEST(HostRun, ASignalWhileAnOutputWaitsForItsReaderEndsTheRunAsAStop) {
    struct Case {
        const char* what;
        int sig;
        Into into;
        const char* says;
        std::set<std::string> left;
        bool reader_quits;
    };
    const Case cases[] = {
        {"a trace nobody reads, SIGINT", SIGINT, Into::trace_fifo, "--trace, --wav hold", {"fifo", "s.wav"}, false},
        {"a trace nobody reads, SIGTERM", SIGTERM, Into::trace_fifo, "--trace, --wav hold", {"fifo", "s.wav"}, false},
        {"a trace whose reader quits with SIGINT", SIGINT, Into::trace_fifo, "--trace, --wav hold", {"fifo", "s.wav"},
         true},
        {"standard output a full pipe, SIGTERM", SIGTERM, Into::console, "--trace holds", {"t"}, false},
        {"standard output whose reader quits with SIGINT", SIGINT, Into::console, "--trace holds", {"t"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_a_stop_as_asked(c.into, c.sig, c.says, c.left, c.reader_quits);
    }
}

TEST(HostRun, ASignalWhileAWorkerWaitsForTheVideosReaderEndsTheRunAsAStop) {
    // The signal comes to the run's thread, which waits for the worker.
    expect_a_stop_as_asked(Into::video_fifo, SIGTERM, "--wav, --record hold", {"v.mp4", "s.wav"});
}

TEST(HostRun, SignalsThatLeaveTheRunGoingLoseNoBytesOfAWaitingOutput) {
    // A resize, a stop and continue, a child's end, urgent data: each
    // interrupts the wait, which goes on where it was once the reader reads.
    for (bool console : {false, true}) {
        SCOPED_TRACE(console ? "standard output" : "a FIFO");
        host_test::TempDir dir;
        host_test::Result plain = run_korvand({"--keys=0", "--trace=" + (dir / "t")});
        ASSERT_EQ(plain.exit_code, 0) << plain.err;
        const std::string expected = console ? plain.out : host_test::slurp(dir / "t");

        StalledRun s(console ? Into::console : Into::trace_fifo);
        for (int sig : {SIGWINCH, SIGTSTP, SIGCONT, SIGCHLD, SIGURG}) {
            kill(s.run.pid, sig);
            usleep(50000);
        }
        s.pipe->drain();
        host_test::Result r = host_test::wait_korvand(s.run);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.err, "");
        std::string got = s.pipe->written();
        EXPECT_EQ(got.size(), expected.size());
        EXPECT_TRUE(got == expected) << "the bytes differ";
    }
}

TEST(HostRun, AStoppedRunWithoutFilesSaysNothing) {
    host_test::Result r = run_korvand({"--keys=@3600:0"}, 0, SIGTERM);
    EXPECT_EQ(r.exit_code, 128 + SIGTERM);
    EXPECT_EQ(r.err, "");
}

}  // namespace
