// Running the built korvand2 binary as a separate process in the host tests.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace host_test {

struct Result {
    int exit_code = -1;  // 128+N when killed by signal N
    bool killed = false;  // ended by a signal rather than by exiting
    std::string out, err;
};

inline std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A fresh directory for one test's files, removed with it.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "korvand2-test-XXXXXX").string();
        path = mkdtemp(tmpl.data());
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(path, ec);
    }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(path)) names.push_back(e.path().filename());
        return names;
    }
};

// Environment variables set (null: unset) for the runs started while it
// lives, and put back as they were after.
struct Environment {
    std::vector<std::pair<std::string, std::string>> saved;
    void set(const char* name, const char* value) {
        const char* old = std::getenv(name);
        saved.emplace_back(name, old ? old : "\x01");
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~Environment() {
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
            if (it->second == "\x01")
                unsetenv(it->first.c_str());
            else
                setenv(it->first.c_str(), it->second.c_str(), 1);
        }
    }
};

// A korvand2 started and not yet waited for; its standard output and error
// go to files in `io`.
struct Started {
    pid_t pid = -1;
    std::unique_ptr<TempDir> io = std::make_unique<TempDir>();
    std::string out_path() const { return *io / "stdout"; }
    std::string err_path() const { return *io / "stderr"; }
};

// Starts korvand2 with `args`. `file_size_limit` > 0 makes writes beyond that
// many bytes fail (EFBIG); `out_fd` >= 0 is its standard output instead of
// the file (which then stays empty).
inline Started start_korvand(const std::vector<std::string>& args, long file_size_limit = 0, int out_fd = -1) {
    Started s;
    std::string out_path = s.out_path(), err_path = s.err_path();
    s.pid = fork();
    if (s.pid == 0) {
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int in = open("/dev/null", O_RDONLY);
        dup2(out_fd >= 0 ? out_fd : out, 1);
        dup2(err, 2);
        dup2(in, 0);
        if (file_size_limit > 0) {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{rlim_t(file_size_limit), rlim_t(file_size_limit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        std::vector<char*> argv{const_cast<char*>(KORVAND_BINARY)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(KORVAND_BINARY, argv.data());
        _exit(127);
    }
    return s;
}

// Waits for a started korvand2 to end and collects what it wrote. A run that
// hangs is killed after two minutes (and shows as killed).
inline Result wait_korvand(const Started& s) {
    Result r;
    int status = 0;
    for (int waited_ms = 0; waitpid(s.pid, &status, WNOHANG) == 0; waited_ms += 2) {
        if (waited_ms > 120000) {
            kill(s.pid, SIGKILL);
            waitpid(s.pid, &status, 0);
            break;
        }
        usleep(2000);
    }
    r.killed = !WIFEXITED(status);
    r.exit_code = r.killed ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    r.out = slurp(s.out_path());
    r.err = slurp(s.err_path());
    return r;
}

// Runs korvand2 with `args` (as start_korvand) and collects its standard
// output and error; `signal` > 0 is sent to it once it has written to its
// standard output.
inline Result run_korvand(const std::vector<std::string>& args, long file_size_limit = 0, int signal = 0,
                          int out_fd = -1) {
    Started s = start_korvand(args, file_size_limit, out_fd);
    if (signal > 0) {
        auto has_output = [&] {
            std::error_code ec;
            auto size = std::filesystem::file_size(s.out_path(), ec);
            return !ec && size > 0;
        };
        for (int waited_ms = 0; waited_ms < 10000 && !has_output(); waited_ms += 5) usleep(5000);
        kill(s.pid, signal);
    }
    return wait_korvand(s);
}

// Reads a FIFO on a thread of its own: `limit` bytes and then it quits, or
// everything.
struct FifoReader {
    std::string path, got;
    std::thread thread;
    explicit FifoReader(std::string fifo, size_t limit = SIZE_MAX) : path(std::move(fifo)) {
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
        thread = std::thread([this, limit] {
            int fd = open(path.c_str(), O_RDONLY);
            char buf[65536];
            while (got.size() < limit) {
                ssize_t n = read(fd, buf, std::min(sizeof buf, limit - got.size()));
                if (n <= 0) break;
                got.append(buf, size_t(n));
            }
            close(fd);
        });
    }
    // Once the writer is gone: what was read.
    const std::string& wait() {
        int unblock = open(path.c_str(), O_WRONLY | O_NONBLOCK);  // a reader still in open()
        if (unblock >= 0) close(unblock);
        if (thread.joinable()) thread.join();
        return got;
    }
    ~FifoReader() { wait(); }
};

}  // namespace host_test
