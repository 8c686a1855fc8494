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
// time. A signal that ends the program at once (host/signals.h), or an
// uncaught exception, restores the terminal first; SIGWINCH is kept for
// take_resized(); SIGTSTP calls the suspend function given.
class TerminalSession {
public:
    // `fd` is the terminal written to. Without `keys_from_terminal` (the keys
    // come from a file or a pipe) the terminal keeps its Ctrl-C and Ctrl-Z.
    // `on_suspend` must be safe to call from a signal handler.
    TerminalSession(int fd, bool keys_from_terminal, void (*on_suspend)());
    ~TerminalSession() { restore(); }
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    // Call before writing ENTER_ALTERNATE_SCREEN, so that every restore leaves it.
    void entering_alternate_screen();
    bool in_alternate_screen() const;
    // Writes the restore sequence and then `farewell`, puts the saved terminal
    // modes back and the signal handlers as they were. Idempotent.
    void restore(const std::string& farewell = "");
    // Job control: the terminal as it was, main screen and all, while the
    // program is stopped; then raw again, the alternate screen to be entered
    // anew by the next frame.
    void suspend();
    void resume();
    // True once since the last call for every change of the window size.
    static bool take_resized();
};

}  // namespace host
