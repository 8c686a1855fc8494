#include "host/terminal/view.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "host/signals.h"
#include "host/terminal/abilities.h"
#include "host/terminal/cells.h"
#include "host/terminal/encoder.h"
#include "host/terminal/tty.h"
#include "shared/key_parser.h"
#include "shared/render.h"

namespace host {

namespace {

// The reader's wake pipe, for SIGTSTP: a signal handler can only write a byte.
std::atomic<int> g_suspend_fd{-1};
constexpr char WAKE_END = 'q', WAKE_SUSPEND = 'z';

void suspend_on_signal() {
    int fd = g_suspend_fd.load();
    if (fd >= 0) (void)!::write(fd, &WAKE_SUSPEND, 1);
}

// Keys read but not yet taken by the keyboard. Keys from a terminal beyond
// it are dropped, as a PC drops them when its buffer is full; a file or a
// pipe is read no further until there is room.
constexpr size_t READ_LIMIT = emu::Keyboard::LIVE_LIMIT;

// The one thread that writes to the terminal. Console text queues up in full;
// frames wait in a single slot, where a newer one replaces one not drawn yet.
class Writer {
    using clock = std::chrono::steady_clock;

public:
    Writer(int fd, const TerminalAbilities& abilities, TerminalSession& session, emu::Machine& machine)
        : fd_(fd),
          encoder_(abilities.colours, abilities.erases_in_colour, abilities.erases_chars),
          abilities_(abilities),
          session_(session),
          machine_(machine),
          thread_([this] { loop(); }) {}
    ~Writer() { stop(); }

    void post_text(const std::string& text) {
        std::lock_guard lock(mutex_);
        text_ += abilities_.utf8 ? text : ascii_only(text);
        wake_.notify_one();
    }
    void post_frame(const emu::Screen& s, bool resized) {
        std::lock_guard lock(mutex_);
        if (frame_) ++stats_.frames_dropped;
        frame_ = s;
        resized_ |= resized;
        ++stats_.frames_posted;
        wake_.notify_one();
    }
    // Job control: the terminal given back and the program stopped, from
    // this thread, so that nothing is drawn in between.
    void suspend() {
        std::lock_guard lock(mutex_);
        suspend_ = true;
        wake_.notify_one();
    }
    // Draws what is still waiting, then ends the thread.
    void stop() {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            stopping_ = true;
            wake_.notify_one();
        }
        thread_.join();
    }
    TerminalStats stats() {
        std::lock_guard lock(mutex_);
        return stats_;
    }

private:
    void loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            // Text goes out at once; a frame waits while the output is over its budget.
            auto frame_due = [&] { return frame_ && (stopping_ || seconds() >= budget_.ready_at()); };
            while (!stopping_ && !suspend_ && text_.empty() && !frame_due()) {
                if (frame_)
                    wake_.wait_until(lock, start_ + std::chrono::duration_cast<clock::duration>(
                                                         std::chrono::duration<double>(budget_.ready_at())));
                else
                    wake_.wait(lock);
            }
            if (suspend_ && !stopping_) {
                suspend_ = false;
                lock.unlock();
                suspend_now();
                lock.lock();
                if (drawn_ && !frame_) frame_ = drawn_;  // all of it again, on the alternate screen
                budget_ = OutputBudget();
                continue;
            }
            std::string out;
            out.swap(text_);
            std::optional<emu::Screen> frame;
            bool resized = false;
            if (frame_due()) {
                frame.swap(frame_);
                std::swap(resized, resized_);
            }
            bool last = stopping_;
            lock.unlock();
            if (frame) draw(*frame, resized, out);
            write_all(fd_, out.data(), out.size());
            lock.lock();
            if (frame) {
                ++stats_.frames_written;
                budget_.spent(seconds(), out.size());
            }
            stats_.bytes_written += out.size();
            if (last && text_.empty() && !frame_) return;
        }
    }

    void suspend_now() {
        // The emulated PC's clock and sound stop first: it takes a retrace at most.
        machine_.hold(true);
        for (int i = 0; i < 100 && !machine_.held(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        session_.suspend();
        signals::stop_program();
        session_.resume();
        machine_.hold(false);
    }

    double seconds() const { return std::chrono::duration<double>(clock::now() - start_).count(); }

    void draw(const emu::Screen& s, bool resized, std::string& out) {
        drawn_ = s;
        if (!session_.in_alternate_screen()) {
            session_.entering_alternate_screen();
            out += ENTER_ALTERNATE_SCREEN;
            resized = true;
        }
        if (resized) {
            if (!terminal_size(fd_, cols_, rows_)) cols_ = MIN_COLS, rows_ = MIN_ROWS;
            encoder_.invalidate();
        }
        encoder_.encode(compose_screen(s, cols_, rows_, abilities_.colours, abilities_.utf8), out);
    }

    int fd_;
    FrameEncoder encoder_;
    TerminalAbilities abilities_;
    TerminalSession& session_;
    emu::Machine& machine_;
    int cols_ = MIN_COLS, rows_ = MIN_ROWS;
    std::optional<emu::Screen> drawn_;  // the last frame drawn, for a redraw
    std::mutex mutex_;
    std::condition_variable wake_;
    std::string text_;
    std::optional<emu::Screen> frame_;
    bool resized_ = false;
    clock::time_point start_ = clock::now();
    OutputBudget budget_;
    bool stopping_ = false, suspend_ = false;
    TerminalStats stats_;
    std::thread thread_;  // last: starts once everything above is ready
};

// Reads the keys into a queue the emulation thread empties. From a terminal,
// Ctrl-C and Ctrl-\ end the run from here, without waiting for the program,
// and Ctrl-Z suspends it; SIGTSTP (Ctrl-Z when the keys come from elsewhere)
// arrives here too.
class Reader {
public:
    Reader(int fd, emu::Machine& machine, Writer& writer)
        : fd_(fd), from_terminal_(isatty(fd) == 1), machine_(machine), writer_(writer) {
        if (pipe(wake_) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
        g_suspend_fd.store(wake_[1]);
        thread_ = std::thread([this] { loop(); });
    }
    ~Reader() {
        g_suspend_fd.store(-1);
        (void)!::write(wake_[1], &WAKE_END, 1);
        thread_.join();
        close(wake_[0]);
        close(wake_[1]);
    }
    // The keys read since the last call that fit in `room` bytes of the
    // keyboard; `ended` once the input is at its end and all are taken.
    std::vector<shared::Key> take(size_t room, bool& ended) {
        std::lock_guard lock(mutex_);
        size_t n = 0;
        for (size_t bytes = 0; n < keys_.size(); ++n) {
            bytes += keys_[n].extended ? 2 : 1;
            if (bytes > room) break;
        }
        std::vector<shared::Key> keys(keys_.begin(), keys_.begin() + std::ptrdiff_t(n));
        keys_.erase(keys_.begin(), keys_.begin() + std::ptrdiff_t(n));
        ended = ended_ && keys_.empty();
        return keys;
    }

private:
    bool full() {
        std::lock_guard lock(mutex_);
        return keys_.size() >= READ_LIMIT;
    }

    void loop() {
        shared::KeyParser parser;
        std::vector<shared::Key> keys;
        bool input_over = false;
        for (;;) {
            // A file or pipe waits while the queue is full: the wake pipe alone,
            // a while. At the input's end the wake pipe alone, for good: Ctrl-Z
            // in the terminal still suspends the run.
            bool wait = !from_terminal_ && full();
            bool input = !wait && !input_over;
            pollfd fds[2] = {{input ? fd_ : -1, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            int timeout = wait ? 10 : input && parser.pending() ? shared::ESCAPE_TIMEOUT_MS : -1;
            int ready = poll(fds, 2, timeout);
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) return;
            if (fds[1].revents & POLLIN) {
                char b = WAKE_END;
                if (::read(wake_[0], &b, 1) != 1 || b != WAKE_SUSPEND) return;
                writer_.suspend();
                continue;
            }
            if (!input) continue;
            if (ready == 0) {
                parser.timeout(keys);
            } else {
                uint8_t buf[256];
                ssize_t n = ::read(fd_, buf, sizeof buf);
                if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
                if (n <= 0)  // no more input: a program waiting for a key now waits in vain
                    input_over = true;
                else
                    parser.feed(buf, size_t(n), keys);
            }
            std::lock_guard lock(mutex_);
            ended_ = input_over;
            for (const shared::Key& k : keys) {
                bool control = from_terminal_ && !k.extended;
                if (control && k.code == CTRL_C) machine_.request_stop(128 + SIGINT);
                else if (control && k.code == CTRL_BACKSLASH) machine_.request_stop(128 + SIGQUIT);
                else if (control && k.code == CTRL_Z) writer_.suspend();
                else if (keys_.size() < READ_LIMIT) keys_.push_back(k);
            }
            keys.clear();
        }
    }

    // The keys a terminal in raw mode no longer turns into signals.
    static constexpr uint8_t CTRL_C = 3, CTRL_Z = 26, CTRL_BACKSLASH = 28;

    int fd_;
    bool from_terminal_;
    emu::Machine& machine_;
    Writer& writer_;
    int wake_[2];  // a byte here ends the thread
    std::mutex mutex_;
    std::vector<shared::Key> keys_;
    bool ended_ = false;
    std::thread thread_;
};

// The machine's side: console bytes and frames to the writer, keys from the
// reader into the keyboard, at every retrace.
class View : public emu::Observer {
public:
    View(emu::Machine& machine, Writer& writer, Reader& reader)
        : machine_(machine), writer_(writer), reader_(reader) {}

    void console(emu::nanos, const uint8_t* bytes, size_t n) override {
        if (machine_.screen_taken()) return;  // the frames show it from now on
        std::string text;
        append_console(bytes, n, col_, text);
        writer_.post_text(text);
    }
    void console_clear(emu::nanos) override {
        if (machine_.screen_taken()) return;
        writer_.post_text("\x1b[H\x1b[2J");
        col_ = 0;
    }
    void retrace(emu::nanos, emu::Machine& m) override {
        bool ended = false;
        for (const shared::Key& k : reader_.take(m.keyboard().room(), ended))
            shared::push_key(m.keyboard(), k);
        if (ended) m.keyboard().live = false;
        if (!m.screen_taken()) return;
        bool resized = TerminalSession::take_resized();
        emu::Screen s = m.screen();
        if (resized || !last_ || !same_picture(*last_, s)) writer_.post_frame(s, resized);
        last_ = s;
    }
    // The console's column, for the line end the shell prompt needs after it.
    int console_column() const { return col_; }

private:
    emu::Machine& machine_;
    Writer& writer_;
    Reader& reader_;
    int col_ = 0;
    std::optional<emu::Screen> last_;
};

}  // namespace

int run_terminal_view(emu::Machine& machine, const std::function<int()>& program, int out_fd,
                      int in_fd, TerminalStats* stats) {
    machine.keyboard().live = true;
    signals::StopRun stop(machine);
    TerminalSession session(out_fd, isatty(in_fd) == 1, suspend_on_signal);
    const TerminalAbilities abilities = terminal_abilities(TerminalEnvironment::of_process());
    int code = 0, column = 0;
    std::exception_ptr error;
    {
        Writer writer(out_fd, abilities, session, machine);
        Reader reader(in_fd, machine, writer);
        View view(machine, writer, reader);
        machine.add_observer(&view);
        try {
            code = machine.run(program);
        } catch (...) {
            error = std::current_exception();
        }
        machine.remove_observer(&view);
        column = view.console_column();
        writer.stop();
        if (stats != nullptr) *stats = writer.stats();
    }
    // Like a DOS prompt after the program: its last screen's text stays.
    std::string tail = column != 0 ? "\r\n" : "";
    if (machine.screen_taken()) {
        std::string closing = shared::closing_text(machine.screen());
        tail += abilities.utf8 ? closing : ascii_only(closing);
    }
    session.restore(tail);
    if (error) std::rethrow_exception(error);
    return code;
}

}  // namespace host
