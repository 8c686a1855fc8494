#include "host/terminal_tty.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>

namespace host {

namespace {

// State the signal handlers reach: plain values, set before the handlers are
// installed and read with async-signal-safe calls only.
int g_fd = -1;
termios g_saved{};
bool g_raw = false;
std::atomic<bool> g_alternate{false};
std::atomic<bool> g_active{false};
std::atomic<int> g_signals{0};
std::atomic<bool> g_resized{false};
void (*g_on_signal)(int) = nullptr;
std::terminate_handler g_previous_terminate = nullptr;

constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction g_previous[3], g_previous_winch;

constexpr char RESTORE_MAIN[] = "\x1b[0m\x1b[?25h";
constexpr char RESTORE_ALTERNATE[] = "\x1b[0m\x1b[?25h\x1b[?1049l";

// Async-signal-safe: only write() and tcsetattr(). The farewell goes out
// while line feeds are still bare, so that its CR LF arrive as written.
void restore_now(const char* farewell = "", size_t farewell_size = 0) {
    if (!g_active.exchange(false)) return;
    if (g_alternate.load())
        write_all(g_fd, RESTORE_ALTERNATE, sizeof RESTORE_ALTERNATE - 1);
    else
        write_all(g_fd, RESTORE_MAIN, sizeof RESTORE_MAIN - 1);
    write_all(g_fd, farewell, farewell_size);
    if (g_raw) tcsetattr(g_fd, TCSADRAIN, &g_saved);
}

void on_stop_signal(int sig) {
    if (g_signals.fetch_add(1) == 0 && g_on_signal != nullptr) {
        g_on_signal(sig);
        return;
    }
    restore_now();  // asked twice: the run did not end, so leave at once
    _exit(128 + sig);
}

void on_winch(int) { g_resized.store(true); }

void on_terminate() {
    restore_now();
    if (g_previous_terminate != nullptr) g_previous_terminate();
    std::abort();
}

}  // namespace

void write_all(int fd, const char* data, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, data, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        data += w;
        n -= size_t(w);
    }
}

bool terminal_size(int fd, int& cols, int& rows) {
    winsize ws{};
    if (ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return false;
    cols = ws.ws_col;
    rows = ws.ws_row;
    return true;
}

TerminalSession::TerminalSession(int fd, void (*on_signal)(int), bool keys_from_terminal) {
    if (g_active.load()) throw std::logic_error("a terminal session is active already");
    g_fd = fd;
    g_on_signal = on_signal;
    g_signals.store(0);
    g_alternate.store(false);
    g_resized.store(false);
    g_raw = tcgetattr(fd, &g_saved) == 0;
    if (g_raw) {
        termios raw = g_saved;
        cfmakeraw(&raw);  // no echo, no line editing, no signals from keys, bare line feeds
        if (!keys_from_terminal) raw.c_lflag |= ISIG;  // nobody reads its Ctrl-C otherwise
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        tcsetattr(fd, TCSANOW, &raw);
    }
    g_active.store(true);

    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    for (int i = 0; i < 3; ++i) sigaction(STOP_SIGNALS[i], &sa, &g_previous[i]);
    sa.sa_handler = on_winch;
    sa.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &sa, &g_previous_winch);
    g_previous_terminate = std::set_terminate(on_terminate);
}

void TerminalSession::entering_alternate_screen() { g_alternate.store(true); }

bool TerminalSession::in_alternate_screen() const { return g_alternate.load(); }

void TerminalSession::restore(const std::string& farewell) {
    if (!g_active.load()) return;
    restore_now(farewell.data(), farewell.size());
    for (int i = 0; i < 3; ++i) sigaction(STOP_SIGNALS[i], &g_previous[i], nullptr);
    sigaction(SIGWINCH, &g_previous_winch, nullptr);
    std::set_terminate(g_previous_terminate);
    g_on_signal = nullptr;
}

bool TerminalSession::take_resized() { return g_resized.exchange(false); }

}  // namespace host
