// A live run of the show in the terminal view, on a pseudo-terminal: CPU time
// of the run, bytes written to the terminal per second, frames dropped.
//
//   build/bench/terminal_live [--cols=N] [--rows=N] [--ansi] [--settings=WORD]
//                             [--seconds=S] [--reader-kbps=K] [--noise] [--wait=S]
//
// The sound question is answered with 0 (--wait: only after S seconds, with
// the CPU time spent waiting at the question printed); --seconds ends the show with Escape
// after S seconds on the alternate screen (default: the whole show);
// --reader-kbps reads the terminal no faster than that, a slow terminal.
// --noise plays, in place of the show, the worst case for the view: an 80x50
// light-shade screen whose every attribute changes at every retrace.
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "emu/machine.h"
#include "host/terminal/view.h"
#include "platform/pc.h"
#include "shell/shell.h"

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point t) {
    return std::chrono::duration<double>(clock_type::now() - t).count();
}

// User and system time of a running process so far.
double cpu_seconds(pid_t pid) {
    // Returns 0 when the process has no readable stat file, so the caller prints 0 rather than
    // failing.
    std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (f == nullptr) return 0;
    char buf[1024] = {};
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    // The process name stands in parentheses and may itself hold spaces or a ")", so the fields
    // are counted from the last ")" and not from the start of the line.
    const char* p = std::strrchr(buf, ')');
    if (p == nullptr || n == 0) return 0;
    unsigned long utime = 0, stime = 0;
    // After the name: state, then ten fields, then utime and stime.
    std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime);
    // The kernel gives both times in clock ticks; at 100 ticks a second, 150 user and 50 system
    // ticks make 2.0 s.
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// Stands in for the show inside the emulated PC. It prints the same "adlibin" that main looks for
// and waits for the same "0", so the parent drives both kinds of run alike; Escape ends it with
// exit code 0.
int noise() {
    pc::dos_write("adlibin", 7);
    while (pc::dos_read_key() != '0') {
    }
    // Loads the 8x8 font for 50 rows, then turns blinking off so that the attribute's top bit
    // selects a bright background instead.
    pc::bios_video(0x1112, 0);
    pc::bios_video(0x1003, 0);
    uint32_t state = 1;
    for (;;) {
        for (uint16_t cell = 0; cell < 4000; ++cell) {
            state = state * 1103515245u + 12345u;
            // The character stays B0h and the attribute is the generator's top byte: from state 1
            // the first step gives 41C67EA6h, so the word written is 41B0h.
            pc::poke16(0xB800, uint16_t(cell * 2), uint16_t(0xB0 | (state >> 16 & 0xFF00)));
        }
        // Leaves a retrace still in progress before waiting for the next one to begin; without the
        // first loop, a quick pass could draw twice in one retrace.
        while (pc::in(0x3DA) & 8) {
        }
        while (!(pc::in(0x3DA) & 8)) {
        }
        // Checks for a key before reading one, so the drawing doesn't stop to wait for input.
        if (pc::dos_key_waiting() && pc::dos_read_key() == 27) return 0;
    }
}

}  // namespace

// Forks a child that runs the emulated PC and the terminal view on the pseudo-terminal, while the
// parent plays both user and terminal: it answers the question, sends Escape and reads the output.
// The child's counters come back through a separate pipe, its CPU time through wait4.
int main(int argc, char** argv) {
    int cols = 100, rows = 30;
    bool ansi = false, synthetic = false;
    std::string settings;
    double show_seconds = 0, reader_kbps = 0, wait_seconds = 0;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](const char* name) { return a.substr(std::strlen(name)); };
        if (a.starts_with("--cols=")) cols = std::atoi(value("--cols=").c_str());
        else if (a.starts_with("--rows=")) rows = std::atoi(value("--rows=").c_str());
        else if (a == "--ansi") ansi = true;
        else if (a == "--noise") synthetic = true;
        else if (a.starts_with("--wait=")) wait_seconds = std::atof(value("--wait=").c_str());
        else if (a.starts_with("--settings=")) settings = value("--settings=");
        else if (a.starts_with("--seconds=")) show_seconds = std::atof(value("--seconds=").c_str());
        else if (a.starts_with("--reader-kbps=")) reader_kbps = std::atof(value("--reader-kbps=").c_str());
        else {
            std::fprintf(stderr, "terminal_live: unknown argument %s\n", a.c_str());
            return 2;
        }
    }

    // Made before the fork so that both processes hold it; the counters can't go through the
    // terminal, where they would mix with the picture.
    int stats_pipe[2];
    if (pipe(stats_pipe) != 0) return 1;
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(cols);
    ws.ws_row = static_cast<unsigned short>(rows);
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid == 0) {
        close(stats_pipe[0]);
        // Changed after the fork, so only the child sees it, and the result doesn't depend on the
        // terminal the benchmark was started from.
        if (ansi) unsetenv("COLORTERM");
        else setenv("COLORTERM", "truecolor", 1);
        emu::Machine machine(emu::Config{1.0, true});
        std::vector<const char*> args{"korvand2"};
        if (!settings.empty()) args.push_back(settings.c_str());
        host::TerminalStats stats;
        int code = host::run_terminal_view(
            machine,
            [&] { return synthetic ? noise() : korvand::main(static_cast<int>(args.size()), args.data()); },
            1, 0, &stats);
        (void)!write(stats_pipe[1], &stats, sizeof stats);
        // Leaves without running exit handlers or flushing stdio buffers inherited from the
        // parent.
        _exit(code);
    }
    // With the parent's copy of the write end closed, the later read returns end of file if the
    // child dies before writing its counters, instead of blocking forever.
    close(stats_pipe[1]);

    std::string seen;  // output until the show takes the screen
    bool answered = false, escaped = false, asked = false;
    clock_type::time_point asked_at{};
    uint64_t show_bytes = 0;
    clock_type::time_point start = clock_type::now(), show_start{};
    bool showing = false;
    for (;;) {
        // The 100 ms limit keeps the two timed key presses below working while the child writes
        // nothing.
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 100) < 0) break;
        if (showing && show_seconds > 0 && !escaped && seconds_since(show_start) >= show_seconds) {
            (void)!write(master, "\x1b", 1);
            escaped = true;
        }
        if (asked && !answered && seconds_since(asked_at) >= wait_seconds) {
            // The percentage divides by the time since the start, not since the question, because
            // cpu_seconds also counts from the child's start.
            if (wait_seconds > 0)
                std::printf("waiting at the question %.1f s: cpu %.2f s = %.2f %% of one core\n",
                            seconds_since(asked_at), cpu_seconds(pid),
                            100 * cpu_seconds(pid) / seconds_since(start));
            (void)!write(master, "0", 1);
            answered = true;
        }
        // A hang-up goes on to read as well, which delivers any output left and then ends the
        // loop.
        if (!(p.revents & (POLLIN | POLLHUP))) continue;
        char buf[4096];
        size_t want = sizeof buf;
        // The rate is in thousands of bytes: at 50, each read of up to 512 bytes is preceded by a
        // sleep of 10.24 ms.
        if (reader_kbps > 0) {
            want = 512;
            std::this_thread::sleep_for(std::chrono::duration<double>(want / (reader_kbps * 1000)));
        }
        ssize_t n = read(master, buf, want);
        if (n <= 0) break;
        if (showing) {
            show_bytes += uint64_t(n);
            continue;
        }
        // Output is gathered across reads because either marker may arrive split between two of
        // them.
        seen.append(buf, size_t(n));
        if (!asked && seen.find("adlibin") != std::string::npos) {
            asked = true;
            asked_at = clock_type::now();
        }
        size_t alt = seen.find("\x1b[?1049h");
        if (alt != std::string::npos) {
            showing = true;
            show_start = clock_type::now();
            // Counts only from the switch to the alternate screen: with 300 bytes seen and the
            // sequence at 260, the show starts with 40.
            show_bytes = seen.size() - alt;
        }
    }
    double show_wall = showing ? seconds_since(show_start) : 0;
    double wall = seconds_since(start);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    host::TerminalStats stats;
    // A short or empty read means the child never delivered its counters, and their line is left
    // out.
    bool have_stats = read(stats_pipe[0], &stats, sizeof stats) == ssize_t(sizeof stats);
    double cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;

    std::printf("terminal %dx%d, %s, %s '%s'%s\n", cols, rows, ansi ? "16 colours" : "24-bit colour",
                synthetic ? "noise" : "the show, settings", settings.c_str(),
                reader_kbps > 0 ? ", slow reader" : "");
    // Prints -1 when a signal ended the child, as there is no exit code then.
    std::printf("exit %d, wall %.1f s (show %.1f s)\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1, wall,
                show_wall);
    std::printf("cpu %.2f s = %.2f %% of one core over the run\n", cpu, 100 * cpu / wall);
    if (show_wall > 0)
        std::printf("bytes on the show's screen %llu = %.1f KB/s\n", (unsigned long long)show_bytes,
                    show_bytes / show_wall / 1000);
    if (have_stats)
        std::printf("frames posted %llu, written %llu, dropped %llu; bytes written %llu\n",
                    (unsigned long long)stats.frames_posted, (unsigned long long)stats.frames_written,
                    (unsigned long long)stats.frames_dropped, (unsigned long long)stats.bytes_written);
    return 0;
}
