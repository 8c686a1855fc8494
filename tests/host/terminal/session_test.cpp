// The terminal view in a pseudo-terminal: what reaches the terminal, and the
// terminal as it is left on every way out.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>

#include "host/terminal/view.h"
#include "host_process.h"
#include "recorder_decode.h"
#include "platform/pc.h"

namespace {

const std::string ENTER_ALT = "\x1b[?1049h";
const std::string RESTORE_ALT = "\x1b[0m\x1b[?25h\x1b[?1049l";

// A child process on a fresh pseudo-terminal of 100x30, and what it wrote.
struct Pty {
    pid_t pid = -1;
    int master = -1;
    std::string out;

    explicit Pty(const std::function<int()>& child) {
        winsize ws{};
        ws.ws_col = 100;
        ws.ws_row = 30;
        pid = forkpty(&master, nullptr, nullptr, &ws);
        if (pid == 0) _exit(child());
        slave_name = ptsname(master);
    }
    ~Pty() {
        if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (master >= 0) close(master);
    }
    // Reads until `needle` has arrived at or after `from` (true) or the child
    // closed the terminal.
    bool read_until(const std::string& needle, int timeout_ms = 20000, size_t from = 0) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (out.find(needle, from) == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, int(left.count())) <= 0) continue;
            char buf[4096];
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) return false;
            out.append(buf, size_t(n));
        }
        return true;
    }
    void type(const std::string& keys) { ASSERT_EQ(write(master, keys.data(), keys.size()), ssize_t(keys.size())); }
    // Reads to the end and returns the exit status; -1 when the child did not exit normally.
    int finish() {
        read_until(std::string("\0never\0", 7));
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // The terminal's modes, as the program's side of it has them.
    termios modes() const {
        termios t{};
        int slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
        tcgetattr(slave, &t);
        close(slave);
        return t;
    }
    std::string slave_name;
};

bool cooked(const termios& t) {
    return (t.c_lflag & ICANON) && (t.c_lflag & ECHO) && (t.c_lflag & ISIG) &&
           (t.c_oflag & OPOST) && (t.c_iflag & ICRNL);
}

// A program that writes a line, takes the screen with one letter and then
// waits for keys until it sees Escape.
int letter_then_wait() {
    pc::dos_write("hello\n\r", 7);
    pc::poke(0xB800, 0, 'Z');
    while (pc::dos_read_key() != 27) {
    }
    return 7;
}

int view_child(int (*program)()) {
    emu::Machine machine(emu::Config{1.0, true});
    try {
        return host::run_terminal_view(machine, program);
    } catch (const std::exception&) {
        static const char marker[] = "[error]";
        (void)!write(1, marker, sizeof marker - 1);
        return 1;
    }
}

}  // namespace

TEST(TerminalSession, EveryWayOutRestoresTheTerminal) {
    struct Case {
        const char* what;
        std::function<void(Pty&)> end;
        int exit_code;
    };
    const Case cases[] = {
        {"Escape to the program", [](Pty& p) { p.type("\x1b"); }, 7},
        {"Ctrl-C", [](Pty& p) { p.type("\x03"); }, 130},
        {"SIGINT", [](Pty& p) { kill(p.pid, SIGINT); }, 130},
        {"SIGTERM", [](Pty& p) { kill(p.pid, SIGTERM); }, 143},
        {"SIGHUP", [](Pty& p) { kill(p.pid, SIGHUP); }, 129},
        {"Ctrl-\\", [](Pty& p) { p.type("\x1c"); }, 131},
        {"SIGQUIT", [](Pty& p) { kill(p.pid, SIGQUIT); }, 131},
        {"SIGUSR1", [](Pty& p) { kill(p.pid, SIGUSR1); }, 128 + SIGUSR1},
        {"SIGALRM", [](Pty& p) { kill(p.pid, SIGALRM); }, 128 + SIGALRM},
    };
    for (const Case& c : cases) {
        Pty p([] { return view_child(letter_then_wait); });
        ASSERT_TRUE(p.read_until(ENTER_ALT)) << c.what;
        EXPECT_FALSE(cooked(p.modes())) << c.what << ": raw while the view runs";
        EXPECT_EQ(p.out.substr(0, 7), "hello\n\r") << "console text inline, line ends as written";
        c.end(p);
        EXPECT_EQ(p.finish(), c.exit_code) << c.what;
        // Off the alternate screen, cursor and colours back, then the last
        // screen's text: the letter over the console's line.
        EXPECT_TRUE(p.out.ends_with(RESTORE_ALT + "Zello\r\n")) << c.what;
        EXPECT_TRUE(cooked(p.modes())) << c.what;
    }
}

TEST(TerminalSession, KeysFromElsewhereLeaveCtrlCToTheTerminal) {
    // Standard input at its end: the program's wait for a key ends the run.
    Pty drained([] {
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        return view_child(letter_then_wait);
    });
    ASSERT_TRUE(drained.read_until(ENTER_ALT));
    ASSERT_TRUE(drained.read_until(RESTORE_ALT)) << "still waiting for a key";
    EXPECT_EQ(drained.finish(), 3);
    EXPECT_TRUE(drained.out.ends_with(RESTORE_ALT + "Zello\r\n"));
    EXPECT_TRUE(cooked(drained.modes()));

    // Standard input a pipe that brings nothing: Ctrl-C typed in the terminal
    // still stops the run, though nothing reads the terminal's keys.
    Pty waiting([] {
        int p[2];
        if (pipe(p) != 0) return 99;
        dup2(p[0], 0);
        return view_child(letter_then_wait);
    });
    ASSERT_TRUE(waiting.read_until(ENTER_ALT));
    EXPECT_TRUE(waiting.modes().c_lflag & ISIG);
    EXPECT_FALSE(waiting.modes().c_lflag & ECHO);
    waiting.type("\x03");
    ASSERT_TRUE(waiting.read_until(RESTORE_ALT)) << "Ctrl-C did not stop the run";
    EXPECT_EQ(waiting.finish(), 130);
    EXPECT_TRUE(waiting.out.ends_with(RESTORE_ALT + "Zello\r\n"));
    EXPECT_TRUE(cooked(waiting.modes()));

    // Standard input closed: it must not become a pipe or file the run opens.
    Pty closed([] {
        close(0);
        execl(KORVAND_BINARY, "korvand2", "--audio=off", "e", static_cast<char*>(nullptr));
        return 127;
    });
    ASSERT_TRUE(closed.read_until("no keys are left")) << closed.out;
    EXPECT_EQ(closed.finish(), 3);
    EXPECT_TRUE(cooked(closed.modes()));
}

TEST(TerminalSession, ClosedTerminalEndsTheRun) {
    Pty p([] { return view_child(letter_then_wait); });
    ASSERT_TRUE(p.read_until(ENTER_ALT));
    close(p.master);  // the window is gone: the kernel hangs up the session
    p.master = -1;
    int status = 0;
    waitpid(p.pid, &status, 0);
    p.pid = -1;
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 129);
}

TEST(TerminalSession, ErrorInTheRunRestoresThenReports) {
    Pty p([] {
        return view_child([]() -> int {
            pc::poke(0xB800, 0, 'E');
            while (pc::dos_read_key() != 'x') {
            }
            throw std::runtime_error("a file cannot be written");
        });
    });
    ASSERT_TRUE(p.read_until(ENTER_ALT));
    p.type("x");
    EXPECT_EQ(p.finish(), 1);
    EXPECT_TRUE(p.out.ends_with(RESTORE_ALT + "E\r\n[error]"));
    EXPECT_TRUE(cooked(p.modes()));
}

TEST(TerminalSession, StuckProgramLeavesOnTheSecondSignal) {
    Pty p([] {
        return view_child([]() -> int {
            pc::poke(0xB800, 0, 'S');
            pc::dos_key_waiting();  // a retrace passes, the screen is shown
            for (int i = 0; i < 10; ++i) pc::in(0x3DA);
            for (volatile bool forever = true; forever;) {
            }  // no interrupt point: the first signal cannot stop it
            return 0;
        });
    });
    ASSERT_TRUE(p.read_until(ENTER_ALT));
    kill(p.pid, SIGTERM);
    usleep(100'000);
    kill(p.pid, SIGTERM);
    EXPECT_EQ(p.finish(), 143);
    EXPECT_TRUE(p.out.ends_with(RESTORE_ALT));
    EXPECT_TRUE(cooked(p.modes()));
}

TEST(TerminalSession, InlineConsoleOnlyWhenTheScreenIsNeverTaken) {
    Pty p([] {
        return view_child([]() -> int {
            pc::dos_write("ask\x84", 4);
            return pc::dos_read_key() == 27 ? 0 : 5;
        });
    });
    ASSERT_TRUE(p.read_until("ask\u00e4"));
    p.type("\x1b");
    EXPECT_EQ(p.finish(), 0);
    EXPECT_EQ(p.out.find(ENTER_ALT), std::string::npos);
    // The prompt after it starts on a line of its own.
    EXPECT_TRUE(p.out.ends_with("ask\u00e4\x1b[0m\x1b[?25h\r\n")) << p.out;
}

TEST(TerminalSession, TheShowAnsweredAndLeftWithEscape) {
    Pty p([] {
        setenv("COLORTERM", "truecolor", 1);
        execl(KORVAND_BINARY, "korvand2", "--audio=off", "e", static_cast<char*>(nullptr));
        return 127;
    });
    ASSERT_TRUE(p.read_until("and select adlib"));
    EXPECT_NE(p.out.find("hUrM presents"), std::string::npos);
    EXPECT_EQ(p.out.find(ENTER_ALT), std::string::npos) << "the dialogue stays on the main screen";
    p.type("9 \r0");  // not choices, then no sound
    ASSERT_TRUE(p.read_until(ENTER_ALT));
    EXPECT_NE(p.out.find("\n\ra millisecond please"), std::string::npos);
    ASSERT_TRUE(p.read_until("\x1b[38;2;"));  // frames come in 24-bit colour
    p.type("\x1b");
    EXPECT_EQ(p.finish(), 0);
    EXPECT_TRUE(p.out.ends_with(RESTORE_ALT + "\r\nAneemisuus on tulevaisuuden sana.\r\n"))
        << p.out.substr(p.out.size() > 200 ? p.out.size() - 200 : 0);
    EXPECT_TRUE(cooked(p.modes()));
}

TEST(TerminalSession, WithoutASoundCardTheShowPlaysSilentAndSaysSoWhenTheTerminalIsBack) {
    // The sound card is looked for after the first lines (the banner does not
    // wait for SDL); the line saying there is none comes after the terminal is
    // restored, where it stays readable.
    Pty p([] {
        setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
        execl(KORVAND_BINARY, "korvand2", "--audio=on", "e", static_cast<char*>(nullptr));
        return 127;
    });
    ASSERT_TRUE(p.read_until("and select adlib"));
    p.type("2");  // the AdLib: its sound goes nowhere
    ASSERT_TRUE(p.read_until(ENTER_ALT));
    ASSERT_TRUE(p.read_until("\x1b[", 20000, p.out.find(ENTER_ALT) + ENTER_ALT.size()));
    p.type("\x1b");
    EXPECT_EQ(p.finish(), 0);
    size_t restored = p.out.rfind(RESTORE_ALT), line = p.out.find("korvand2: no sound output (");
    ASSERT_NE(line, std::string::npos) << p.out.substr(p.out.size() > 300 ? p.out.size() - 300 : 0);
    EXPECT_GT(line, restored);
    EXPECT_EQ(p.out.find("korvand2: no sound output", line + 1), std::string::npos);
    EXPECT_TRUE(p.out.ends_with("), the run was silent\r\n")) << p.out.substr(line);
    EXPECT_TRUE(cooked(p.modes()));
}

namespace {

// A job-control shell in the terminal: runs `job` in a process group of its
// own in the foreground; when it stops, says "[stopped]" and takes the
// terminal back until a line is typed, then continues it in the foreground
// ("fg"). Returns the job's exit status.
int shell(const std::function<int()>& job) {
    std::signal(SIGTTOU, SIG_IGN);  // a shell hands the terminal about from the background
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        tcsetpgrp(0, getpid());
        std::signal(SIGTTOU, SIG_DFL);
        _exit(job());
    }
    setpgid(pid, pid);
    tcsetpgrp(0, pid);
    for (;;) {
        int status = 0;
        if (waitpid(pid, &status, WUNTRACED) != pid) return 98;
        if (!WIFSTOPPED(status)) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        tcsetpgrp(0, getpgrp());
        (void)!write(1, "[stopped]", 9);
        char line[64];
        if (read(0, line, sizeof line) <= 0) return 97;
        tcsetpgrp(0, pid);
        kill(-pid, SIGCONT);
    }
}

// Shows a letter and plays until 'x' is typed or two emulated seconds are
// over, then exits with the emulated time in tenths of a second.
int letter_then_time() {
    pc::dos_write("hello\n\r", 7);
    pc::poke(0xB800, 0, 'Z');
    while (emu::Machine::current()->now() < 2'000'000'000)
        if (pc::dos_key_waiting() && pc::dos_read_key() == 'x') break;
    return int(emu::Machine::current()->now() / 100'000'000);
}

}  // namespace

TEST(TerminalSession, SuspendedTheWholeJobStopsTheTerminalIsGivenBackAndTheClockStops) {
    enum class Keys { terminal, open_pipe, ended_pipe };
    struct Case {
        const char* what;
        Keys keys;
        bool under_script;  // the program a child of a script in the same job, as with `sh -c`
        std::function<void(Pty&)> suspend;
    };
    const Case cases[] = {
        {"Ctrl-Z", Keys::terminal, false, [](Pty& p) { p.type("\x1a"); }},
        {"SIGTSTP", Keys::terminal, false, [](Pty& p) { kill(-tcgetpgrp(p.master), SIGTSTP); }},
        {"Ctrl-Z with keys from a pipe", Keys::open_pipe, false, [](Pty& p) { p.type("\x1a"); }},
        {"Ctrl-Z once the keys from a pipe have run out", Keys::ended_pipe, false, [](Pty& p) { p.type("\x1a"); }},
        {"Ctrl-Z under a script", Keys::terminal, true, [](Pty& p) { p.type("\x1a"); }},
        {"Ctrl-Z under a script, keys run out", Keys::ended_pipe, true, [](Pty& p) { p.type("\x1a"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Keys keys = c.keys;
        const bool under_script = c.under_script;
        using clock = std::chrono::steady_clock;
        const clock::time_point started = clock::now();
        Pty p([keys, under_script] {
            return shell([keys, under_script] {
                int pipe_fds[2];
                if (keys != Keys::terminal && (pipe(pipe_fds) != 0 || dup2(pipe_fds[0], 0) != 0)) return 99;
                if (keys == Keys::ended_pipe) close(pipe_fds[1]);
                if (!under_script) return view_child(letter_then_time);
                pid_t view = fork();
                if (view == 0) _exit(view_child(letter_then_time));
                int status = 0;
                while (waitpid(view, &status, 0) != view) {
                }
                (void)!write(1, "[after]", 7);
                return WIFEXITED(status) ? WEXITSTATUS(status) : 96;
            });
        });
        ASSERT_TRUE(p.read_until(ENTER_ALT));
        usleep(300'000);
        c.suspend(p);
        size_t stop = p.out.size();
        ASSERT_TRUE(p.read_until("[stopped]", 5000, stop)) << "the shell did not get the terminal back";
        const clock::time_point stopped = clock::now();
        if (keys != Keys::terminal && under_script) {
            // The terminal's own SIGTSTP stops the script at once: its shell
            // may come back before the view has given the terminal back.
            EXPECT_TRUE(p.read_until(RESTORE_ALT, 5000, stop)) << "still on the alternate screen";
            for (int i = 0; i < 100 && !cooked(p.modes()); ++i) usleep(10'000);
        } else {
            EXPECT_NE(p.out.find(RESTORE_ALT, stop), std::string::npos) << "still on the alternate screen";
        }
        EXPECT_TRUE(cooked(p.modes())) << "the terminal not given back";
        usleep(1'000'000);  // the time the run is stopped

        size_t resumed = p.out.size();
        const double stopped_s = std::chrono::duration<double>(clock::now() - stopped).count();
        p.type("fg\r");
        ASSERT_TRUE(p.read_until(ENTER_ALT, 5000, resumed)) << "the view did not come back";
        // The whole screen again, the letter over the console's line.
        ASSERT_TRUE(p.read_until("Zello", 5000, resumed));
        termios back = p.modes();
        EXPECT_FALSE(back.c_lflag & ECHO);
        EXPECT_FALSE(back.c_lflag & ICANON);
        EXPECT_EQ(bool(back.c_lflag & ISIG), keys != Keys::terminal);
        // The emulated time is the time the test ran less the second stopped,
        // however slow the machine: it was not made up. Keys from the
        // terminal end it early; keys from a pipe leave it its two seconds.
        if (keys == Keys::terminal) p.type("x");
        int tenths = p.finish();
        double ran_s = std::chrono::duration<double>(clock::now() - started).count() - stopped_s;
        EXPECT_LE(tenths, ran_s * 10 + 1) << "ran " << ran_s << " s besides the stop";
        if (keys != Keys::terminal) {
            EXPECT_EQ(tenths, 20);
        }
        if (under_script) {
            EXPECT_NE(p.out.find("[after]", resumed), std::string::npos) << "the script did not go on";
        }
        EXPECT_TRUE(cooked(p.modes()));
    }
}

TEST(TerminalSession, AFloodOfKeysFromAPipeIsReadOnlyAsFastAsTheProgramTakesThem) {
    int keys[2];
    ASSERT_EQ(pipe(keys), 0);
    Pty p([&] {
        dup2(keys[0], 0);
        close(keys[1]);
        return view_child([]() -> int {
            pc::poke(0xB800, 0, 'F');
            while (emu::Machine::current()->now() < 1'500'000'000) pc::in(0x3DA);  // keys not read
            int taken = 0;
            while (pc::dos_key_waiting()) taken += pc::dos_read_key() == '2';
            return taken > 0 ? 0 : 5;
        });
    });
    close(keys[0]);
    ASSERT_TRUE(p.read_until(ENTER_ALT));
    fcntl(keys[1], F_SETFL, O_NONBLOCK);
    const std::string flood(4096, '2');
    size_t accepted = 0;
    for (auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(700);
         std::chrono::steady_clock::now() < end;) {
        ssize_t n = write(keys[1], flood.data(), flood.size());
        if (n > 0) accepted += size_t(n);
        else usleep(1000);
    }
    // The pipe's own buffer and a few hundred keys, no more.
    EXPECT_LT(accepted, 1u << 20);
    close(keys[1]);
    EXPECT_EQ(p.finish(), 0);
}

TEST(TerminalSession, AnOutputThatFailsRestoresTheTerminalThenSaysWhich) {
    host_test::TempDir dir;
    const std::string fifo = dir / "trace", wav = dir / "s.wav";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // the program holds no reader
    ASSERT_GE(reader, 0);
    Pty p([&] {
        execl(KORVAND_BINARY, "korvand2", "--audio=off", ("--trace=" + fifo).c_str(), ("--wav=" + wav).c_str(),
              "e", static_cast<char*>(nullptr));
        return 127;
    });
    ASSERT_TRUE(p.read_until("and select adlib"));
    p.type("0");
    ASSERT_TRUE(p.read_until(ENTER_ALT));
    close(reader);  // the trace's reader quits
    EXPECT_EQ(p.finish(), 1);
    size_t restored = p.out.rfind(RESTORE_ALT);
    ASSERT_NE(restored, std::string::npos);
    EXPECT_NE(p.out.find("korvand2: cannot write " + fifo + ": Broken pipe\r\n", restored), std::string::npos)
        << p.out.substr(restored);
    EXPECT_TRUE(cooked(p.modes()));
    EXPECT_EQ(dir.files(), std::vector<std::string>{"trace"});  // no temporary file of the sound
}

TEST(TerminalSession, ATerminalClosedUnderARunHangsUpTwiceAndTheFilesAreKept) {
    // Closing a terminal brings its own SIGHUP and then the kernel's; the
    // second comes while the stopped run finishes its files.
    host_test::TempDir dir;
    const std::string trace = dir / "t.txt", wav = dir / "a.wav", video = dir / "v.mp4";
    Pty p([&] {
        execl(KORVAND_BINARY, "korvand2", "--audio=off", "--keys=2", ("--trace=" + trace).c_str(),
              ("--wav=" + wav).c_str(), ("--record=" + video).c_str(), "e", static_cast<char*>(nullptr));
        return 127;
    });
    ASSERT_TRUE(p.read_until(ENTER_ALT));
    usleep(1'000'000);
    kill(p.pid, SIGHUP);
    ASSERT_TRUE(p.read_until(RESTORE_ALT, 20000, p.out.find(ENTER_ALT)));
    kill(p.pid, SIGHUP);
    EXPECT_EQ(p.finish(), 129);

    std::smatch m;
    ASSERT_TRUE(std::regex_search(p.out, m, std::regex("korvand2: interrupted at ([0-9]+\\.[0-9]{2}) s: --trace, --wav, "
                                                        "--record hold the run up to there\r\n$")))
        << p.out.substr(p.out.size() > 300 ? p.out.size() - 300 : 0);
    const double at = std::stod(m[1]);
    EXPECT_GT(at, 0.5);
    std::vector<std::string> left = dir.files();
    EXPECT_EQ(std::set<std::string>(left.begin(), left.end()), (std::set<std::string>{"t.txt", "a.wav", "v.mp4"}));
    // Each holds the run up to the stop, no less.
    std::string lines = host_test::slurp(trace);
    ASSERT_FALSE(lines.empty());
    size_t last = lines.rfind('\n', lines.size() - 2);
    double last_s = std::stod(lines.substr(last == std::string::npos ? 0 : last + 1)) * 1e-6;
    EXPECT_NEAR(last_s, at - 0.03, 0.04) << "the trace ends at " << last_s << " s";
    EXPECT_NEAR(double(std::filesystem::file_size(wav) - 44) / 2 / 48000, at, 0.02);
    recorder_test::Decoded d = recorder_test::decode(video);
    EXPECT_NEAR(double(d.frames.size()) / 70.086, at, 0.05);
    ASSERT_GT(d.sample_rate, 0);
    EXPECT_NEAR(double(d.sound.size()) / d.sample_rate, at, 0.05);
}
