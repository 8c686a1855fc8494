// The terminal the live view runs in: raw input, the alternate screen, and the
// way back to the terminal as it was, on every way out.
#pragma once

#include <cstddef>
#include <string>

namespace host {

// Switches to the alternate screen and hides the cursor there.
constexpr const char* ENTER_ALTERNATE_SCREEN = "\x1b[?1049h\x1b[?25l";

// Writes all of `data` unless the terminal is gone; async-signal-safe.
void write_all(int fd, const char* data, size_t n);

// The terminal's size in cells; false when `fd` is no terminal.
bool terminal_size(int fd, int& cols, int& rows);

// Holds the terminal in raw mode from construction to restore(). One at a
// time. SIGINT, SIGTERM and SIGHUP call the stop function given (once: a
// second one restores the terminal and exits at once); SIGWINCH is kept for
// take_resized(). The terminal is also restored when the program terminates on an
// uncaught exception.
class TerminalSession {
public:
    // `fd` is the terminal written to; `on_signal` gets the signal number and
    // must be safe to call from a signal handler. Without `keys_from_terminal`
    // (the keys come from a file or a pipe) the terminal keeps its Ctrl-C.
    TerminalSession(int fd, void (*on_signal)(int), bool keys_from_terminal = true);
    ~TerminalSession() { restore(); }
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    // Call before writing ENTER_ALTERNATE_SCREEN, so that every restore leaves it.
    void entering_alternate_screen();
    bool in_alternate_screen() const;
    // Writes the restore sequence and then `farewell`, puts the saved terminal
    // modes back and the signal handlers as they were. Idempotent.
    void restore(const std::string& farewell = "");
    // True once since the last call for every change of the window size.
    static bool take_resized();
};

}  // namespace host
