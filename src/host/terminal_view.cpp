#include "host/terminal_view.h"

#include <poll.h>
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

#include "host/terminal_frame.h"
#include "host/terminal_keys.h"
#include "host/terminal_tty.h"

namespace host {

namespace {

std::atomic<emu::Machine*> g_machine{nullptr};

void stop_on_signal(int sig) {
    if (emu::Machine* m = g_machine.load()) m->request_stop(128 + sig);
}

ColourMode colour_mode_from_environment() {
    const char* c = std::getenv("COLORTERM");
    if (c != nullptr && (std::strstr(c, "truecolor") != nullptr || std::strstr(c, "24bit") != nullptr))
        return ColourMode::truecolor;
    return ColourMode::ansi16;
}

// What the frames may write on average, and how much of it may come at once:
// enough for every frame of most scenes, and a terminal over a slow link, or a
// slow terminal, is never flooded.
constexpr double OUTPUT_BYTES_PER_SECOND = 200'000;
constexpr std::chrono::milliseconds OUTPUT_BURST{250};

// The one thread that writes to the terminal. Console text queues up in full;
// frames wait in a single slot, where a newer one replaces one not drawn yet.
class Writer {
    using clock = std::chrono::steady_clock;

public:
    Writer(int fd, ColourMode mode, TerminalSession& session)
        : fd_(fd), encoder_(mode), mode_(mode), session_(session), thread_([this] { loop(); }) {}
    ~Writer() { stop(); }

    void post_text(std::string text) {
        std::lock_guard lock(mutex_);
        text_ += text;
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
            auto frame_due = [&] { return frame_ && (stopping_ || clock::now() >= ready_at_); };
            while (!stopping_ && text_.empty() && !frame_due()) {
                if (frame_)
                    wake_.wait_until(lock, ready_at_);
                else
                    wake_.wait(lock);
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
                auto now = clock::now();
                ready_at_ = std::max(ready_at_, now - OUTPUT_BURST) +
                            std::chrono::duration_cast<clock::duration>(
                                std::chrono::duration<double>(out.size() / OUTPUT_BYTES_PER_SECOND));
            }
            stats_.bytes_written += out.size();
            if (last && text_.empty() && !frame_) return;
        }
    }

    void draw(const emu::Screen& s, bool resized, std::string& out) {
        if (!session_.in_alternate_screen()) {
            session_.entering_alternate_screen();
            out += ENTER_ALTERNATE_SCREEN;
            resized = true;
        }
        if (resized) {
            if (!terminal_size(fd_, cols_, rows_)) cols_ = MIN_COLS, rows_ = MIN_ROWS;
            encoder_.invalidate();
        }
        encoder_.encode(compose_screen(s, cols_, rows_, mode_), out);
    }

    int fd_;
    FrameEncoder encoder_;
    ColourMode mode_;
    TerminalSession& session_;
    int cols_ = MIN_COLS, rows_ = MIN_ROWS;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::string text_;
    std::optional<emu::Screen> frame_;
    bool resized_ = false;
    clock::time_point ready_at_{};  // when the output budget allows the next frame
    bool stopping_ = false;
    TerminalStats stats_;
    std::thread thread_;  // last: starts once everything above is ready
};

// Reads the terminal's keys into a queue the emulation thread empties. Ctrl-C
// ends the run from here, without waiting for the program.
class Reader {
public:
    Reader(int fd, emu::Machine& machine) : fd_(fd), machine_(machine) {
        if (pipe(wake_) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
        thread_ = std::thread([this] { loop(); });
    }
    ~Reader() {
        char b = 0;
        (void)!::write(wake_[1], &b, 1);
        thread_.join();
        close(wake_[0]);
        close(wake_[1]);
    }
    // The keys read since the last call; `ended` once the input is at its end.
    std::vector<Key> take(bool& ended) {
        std::lock_guard lock(mutex_);
        std::vector<Key> keys;
        keys.swap(keys_);
        ended = ended_;
        return keys;
    }

private:
    void loop() {
        KeyParser parser;
        std::vector<Key> keys;
        for (;;) {
            pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            int ready = poll(fds, 2, parser.pending() ? ESCAPE_TIMEOUT_MS : -1);
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0 || (fds[1].revents & POLLIN)) return;
            if (ready == 0) {
                parser.timeout(keys);
            } else {
                uint8_t buf[256];
                ssize_t n = ::read(fd_, buf, sizeof buf);
                if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
                if (n <= 0) {  // no more input: a program waiting for a key now waits in vain
                    std::lock_guard lock(mutex_);
                    ended_ = true;
                    return;
                }
                parser.feed(buf, size_t(n), keys);
            }
            for (const Key& k : keys)
                if (!k.extended && k.code == 3) machine_.request_stop(130);
            std::lock_guard lock(mutex_);
            keys_.insert(keys_.end(), keys.begin(), keys.end());
            keys.clear();
        }
    }

    int fd_;
    emu::Machine& machine_;
    int wake_[2];  // a byte here ends the thread
    std::mutex mutex_;
    std::vector<Key> keys_;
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
        writer_.post_text(std::move(text));
    }
    void console_clear(emu::nanos) override {
        if (machine_.screen_taken()) return;
        writer_.post_text("\x1b[H\x1b[2J");
        col_ = 0;
    }
    void retrace(emu::nanos, emu::Machine& m) override {
        bool ended = false;
        for (const Key& k : reader_.take(ended)) {
            if (k.extended)
                m.keyboard().push_extended(k.code);
            else
                m.keyboard().push(k.code);
        }
        if (ended) m.keyboard().live = false;
        if (!m.screen_taken()) return;
        bool resized = TerminalSession::take_resized();
        emu::Screen s = m.screen();
        if (resized || !same_picture(s)) writer_.post_frame(s, resized);
        last_ = s;
    }
    // The console's column, for the line end the shell prompt needs after it.
    int console_column() const { return col_; }

private:
    bool same_picture(const emu::Screen& s) const {
        if (!last_) return false;
        const emu::Screen& l = *last_;
        if (l.rows != s.rows || l.blink != s.blink || l.segment != s.segment) return false;
        if (s.blink && blink_visible(l.frame) != blink_visible(s.frame)) return false;
        return std::memcmp(l.cells.data(), s.cells.data(), s.bytes()) == 0;
    }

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
    TerminalSession session(out_fd, stop_on_signal, isatty(in_fd) == 1);
    g_machine.store(&machine);
    int code = 0, column = 0;
    std::exception_ptr error;
    {
        Writer writer(out_fd, colour_mode_from_environment(), session);
        Reader reader(in_fd, machine);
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
    g_machine.store(nullptr);
    // Like a DOS prompt after the program: its last screen's text stays.
    std::string tail = column != 0 ? "\r\n" : "";
    if (machine.screen_taken()) tail += closing_text(machine.screen());
    session.restore(tail);
    if (error) std::rethrow_exception(error);
    return code;
}

}  // namespace host
