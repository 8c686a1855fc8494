#include "host/terminal/tty.h"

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

#include "host/signals.h"

namespace host {

namespace {

// State the signal handlers reach: plain values, set before the handlers are
// installed and read with async-signal-safe calls only.
int g_fd = -1;
termios g_saved{};
bool g_raw = false;
termios g_raw_modes{};
std::atomic<bool> g_alternate{false};
std::atomic<bool> g_active{false};
std::atomic<bool> g_resized{false};
std::terminate_handler g_previous_terminate = nullptr;

constexpr char RESTORE_MAIN[] = "\x1b[0m\x1b[?25h";
constexpr char RESTORE_ALTERNATE[] = "\x1b[0m\x1b[?25h\x1b[?1049l";

// Async-signal-safe: only write() and tcsetattr().
void write_restore() {
    if (g_alternate.load())
        write_all(g_fd, RESTORE_ALTERNATE, sizeof RESTORE_ALTERNATE - 1);
    else
        write_all(g_fd, RESTORE_MAIN, sizeof RESTORE_MAIN - 1);
}

// The farewell goes out while line feeds are still bare, so that its CR LF
// arrive as written.
void restore_now(const char* farewell = "", size_t farewell_size = 0) {
    if (!g_active.exchange(false)) return;
    write_restore();
    write_all(g_fd, farewell, farewell_size);
    if (g_raw) tcsetattr(g_fd, TCSADRAIN, &g_saved);
}

void restore_at_once() { restore_now(); }

void on_winch() { g_resized.store(true); }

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

TerminalSession::TerminalSession(int fd, bool keys_from_terminal, void (*on_suspend)()) {
    if (g_active.load()) throw std::logic_error("a terminal session is active already");
    g_fd = fd;
    g_alternate.store(false);
    g_resized.store(false);
    g_raw = tcgetattr(fd, &g_saved) == 0;
    if (g_raw) {
        g_raw_modes = g_saved;
        cfmakeraw(&g_raw_modes);  // no echo, no line editing, no signals from keys, bare line feeds
        if (!keys_from_terminal) g_raw_modes.c_lflag |= ISIG;  // nobody reads its Ctrl-C otherwise
        g_raw_modes.c_cc[VMIN] = 1;
        g_raw_modes.c_cc[VTIME] = 0;
        tcsetattr(fd, TCSANOW, &g_raw_modes);
    }
    g_active.store(true);
    signals::set_terminal_restore(restore_at_once);
    signals::set_resized(on_winch);
    signals::set_suspend(on_suspend);
    g_previous_terminate = std::set_terminate(on_terminate);
}

void TerminalSession::entering_alternate_screen() { g_alternate.store(true); }

bool TerminalSession::in_alternate_screen() const { return g_alternate.load(); }

void TerminalSession::restore(const std::string& farewell) {
    if (!g_active.load()) return;
    signals::set_terminal_restore(nullptr);
    signals::set_resized(nullptr);
    signals::set_suspend(nullptr);
    restore_now(farewell.data(), farewell.size());
    std::set_terminate(g_previous_terminate);
}

void TerminalSession::suspend() {
    if (!g_active.load()) return;
    // A Ctrl-Z the terminal turned into a signal stopped the rest of the job
    // at once, and its shell may have taken the terminal back already: the
    // terminal is put back as it was all the same, not stopped halfway by
    // SIGTTOU (and left raw after `fg`).
    sigset_t ttou, before;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    pthread_sigmask(SIG_BLOCK, &ttou, &before);
    write_restore();
    g_alternate.store(false);
    if (g_raw) tcsetattr(g_fd, TCSADRAIN, &g_saved);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void TerminalSession::resume() {
    if (g_active.load() && g_raw) tcsetattr(g_fd, TCSADRAIN, &g_raw_modes);
}

bool TerminalSession::take_resized() { return g_resized.exchange(false); }

}  // namespace host
