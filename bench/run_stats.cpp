// run_stats [--pty] RUNS COMMAND [ARG...]: runs COMMAND RUNS times with its
// standard output read through a pipe (--pty: on a pseudo-terminal of 100x30,
// as the terminal view runs, standard error to /dev/null) and reports, per run and as medians, the wall
// time from start to the first output byte, the wall time of the whole run
// and the peak resident memory (getrusage ru_maxrss).
#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    bool pty = argc > 1 && std::string(argv[1]) == "--pty";
    if (pty) {
        --argc;
        ++argv;
    }
    if (argc < 3 || std::atoi(argv[1]) < 1) {
        std::fprintf(stderr, "usage: run_stats [--pty] RUNS COMMAND [ARG...]\n");
        return 2;
    }
    int runs = std::atoi(argv[1]);
    std::vector<double> first, whole, rss;
    for (int r = 0; r < runs; ++r) {
        int fds[2];
        auto t0 = std::chrono::steady_clock::now();
        pid_t pid;
        if (pty) {
            winsize size{30, 100, 0, 0};
            pid = forkpty(&fds[0], nullptr, nullptr, &size);
        } else {
            if (pipe(fds) != 0) return 1;
            pid = fork();
        }
        if (pid == 0) {
            if (pty) {
                int null = open("/dev/null", O_WRONLY);
                dup2(null, 2);
            } else {
                dup2(fds[1], 1);
                close(fds[0]);
                close(fds[1]);
            }
            execvp(argv[2], argv + 2);
            _exit(127);
        }
        if (!pty) close(fds[1]);
        char buf[65536];
        double first_byte = -1;
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0)
            if (first_byte < 0) first_byte = seconds_since(t0);
        close(fds[0]);
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        double total = seconds_since(t0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "run_stats: the command failed (status %d)\n", status);
            return 1;
        }
        first.push_back(first_byte * 1e3);
        whole.push_back(total * 1e3);
        rss.push_back(usage.ru_maxrss / 1024.0);
        std::printf("run %d: first output %.2f ms, whole run %.1f ms, peak memory %.1f MB\n", r + 1,
                    first.back(), whole.back(), rss.back());
    }
    std::printf("median of %d: first output %.2f ms, whole run %.1f ms, peak memory %.1f MB\n", runs,
                median(first), median(whole), median(rss));
    return 0;
}
