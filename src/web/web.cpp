// The browser's host: the show on the emulated PC inside a web page. The page
// script (page.js) calls korvand_run once; the run then blocks the way the
// show does, and every wait of the emulated PC (a live run's pacing) yields to
// the browser through Asyncify. Keys, frames and sound cross to the page
// through the few functions of page.js's `page` object.
#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "host/audio.h"
#include "host/options.h"
#include "host/render.h"
#include "pc/machine.h"
#include "shell/shell.h"

// --- the page's side ----------------------------------------------------------------

EM_JS(double, page_clock_ms, (), { return Module.page.clockMs(); });
EM_JS(int, page_take_key, (), { return Module.page.takeKey(); });
// The picture has changed: paint it now? If not, the page asks for an
// animation frame, and says yes at the first call after it.
EM_JS(int, page_frame_wanted, (), { return Module.page.frameWanted() ? 1 : 0; });
// Pixel lines top..top+lines of the picture have changed.
EM_JS(void, page_paint, (const uint32_t* pixels, int top, int lines, const uint8_t* cells, int rows), {
    Module.page.paint(pixels, top, lines, cells, rows);
});
EM_JS(void, page_sound, (const int16_t* samples, int count), { Module.page.sound(samples, count); });
EM_JS(void, page_dump, (double seconds, const uint8_t* cells, int bytes), {
    Module.page.dump(seconds, cells, bytes);
});
EM_JS(int, page_stop_requested, (), { return Module.page.stopRequested() ? 1 : 0; });

namespace {

constexpr double YIELD_EVERY_MS = 30;  // a run behind the clock still lets the page breathe
// Events this close ahead of the clock are taken at once: the next sleep
// covers two of them (a retrace and a timer tick come about 7 ms apart).
constexpr double SLEEP_AHEAD_MS = 8;

// Paints the canvas at the display's pace: a changed picture at the first
// retrace after an animation frame, asked for only when the picture changed,
// as every animation frame costs the browser a whole frame's work. Takes the
// page's keys at every retrace.
class PageView : public host::Output {
public:
    void retrace(emu::nanos, emu::Machine& m) override {
        for (int key; (key = page_take_key()) >= 0;) m.keyboard().push(static_cast<uint8_t>(key), m.now());
        if (page_stop_requested()) m.request_stop(0);
        paint(m);
    }
    void finish(emu::Machine& m) override { paint(m, true); }
    void paint(emu::Machine& m, bool always = false) {
        emu::Screen s = m.screen();
        // Blink and cursor phases change the picture only every 8 or 16 frames.
        bool cursor_on = (s.frame & 8) != 0, blink_on = (s.frame & 16) != 0;
        const int row_height = s.char_height == 8 ? 8 : 16;
        int first = 0, end = host::SCREEN_HEIGHT / row_height;  // the text rows to paint again
        if (!always && shown_.valid && same_but_cells(shown_.screen, s) && blink_on == shown_.blink_on) {
            auto row_differs = [&](int row) {
                return std::memcmp(&s.cells[row * 160], &shown_.screen.cells[row * 160], 160) != 0 ||
                       (row == s.cursor_row && cursor_on != shown_.cursor_on);
            };
            while (first < end && !row_differs(first)) ++first;
            while (end > first && !row_differs(end - 1)) --end;
            if (first == end) return;
        }
        if (!always && !page_frame_wanted()) return;
        shown_ = {s, true, cursor_on, blink_on};
        host::render_screen(s, pixels_.data());
        const int top = first * row_height, lines = (end - first) * row_height;
        for (size_t i = size_t(top) * host::SCREEN_WIDTH; i < size_t(top + lines) * host::SCREEN_WIDTH; ++i) {
            uint32_t& p = pixels_[i];  // 0xFFRRGGBB to the canvas's bytes R, G, B, A
            p = (p & 0xFF00FF00u) | (p >> 16 & 0xFF) | (p & 0xFF) << 16;
        }
        page_paint(pixels_.data(), top, lines, s.cells.data(), s.rows);
    }

private:
    // The screen as painted last: a frame only differs from it when the picture does.
    struct Shown {
        emu::Screen screen;
        bool valid = false;
        bool cursor_on = false, blink_on = false;
    };
    static bool same_but_cells(const emu::Screen& a, const emu::Screen& b) {
        return a.segment == b.segment && a.rows == b.rows && a.char_height == b.char_height &&
               a.blink == b.blink && a.cursor_col == b.cursor_col && a.cursor_row == b.cursor_row &&
               a.cursor_start == b.cursor_start && a.cursor_end == b.cursor_end;
    }
    Shown shown_;
    std::vector<uint32_t> pixels_ = std::vector<uint32_t>(host::SCREEN_WIDTH * host::SCREEN_HEIGHT);
};

// The run's sound, block by block, to the page's audio worklet; silent blocks
// are left out (the worklet plays a gap after a quiet sample as silence).
class PageSound : public host::AudioSink {
public:
    void samples(const int16_t* data, size_t count) override {
        bool silent = std::all_of(data, data + count, [](int16_t v) { return v == 0; });
        page_sound(silent ? nullptr : data, static_cast<int>(count));
    }
};

// A file run's screen dumps, taken like --screendump's: at the first retrace at
// or after each time, or of the last screen when the run ends before it. The
// canvas is painted with each, for the page to compare too.
class PageDumps : public host::Output {
public:
    PageDumps(std::vector<emu::nanos> times, PageView& view) : times_(std::move(times)), view_(view) {}
    void retrace(emu::nanos t, emu::Machine& m) override {
        while (next_ < times_.size() && times_[next_] <= t) take(m);
    }
    void finish(emu::Machine& m) override {
        while (next_ < times_.size()) take(m);
    }

private:
    void take(emu::Machine& m) {
        view_.paint(m, true);
        emu::Screen s = m.screen();
        page_dump(double(times_[next_++]) / 1e9, s.cells.data(), s.bytes());
    }
    std::vector<emu::nanos> times_;  // ascending
    size_t next_ = 0;
    PageView& view_;
};

// A live run's clock is the page's (the sound card's once sound plays): sleep
// until it reaches the emulated time, and yield now and then even when behind.
class PageClock {
public:
    void wait_until(emu::nanos t) {
        double ahead = double(t) / 1e6 - page_clock_ms();
        if (ahead >= SLEEP_AHEAD_MS) {
            emscripten_sleep(static_cast<unsigned>(ahead));
            last_yield_ = page_clock_ms();
        } else if (double now = page_clock_ms(); now - last_yield_ >= YIELD_EVERY_MS) {
            emscripten_sleep(0);
            last_yield_ = now;
        }
    }

private:
    double last_yield_ = 0;
};

}  // namespace

extern "C" {

// Runs the show once. `settings`: the show's settings word. `live`: paced by
// the page's clock with its keys, else a file run as fast as it goes, with the
// keys of `keys` (the --keys notation) and screen dumps at the seconds listed
// in `dumps` (ascending, comma-separated). Returns the exit code; the page is
// told of frames, sound and dumps while it runs.
EMSCRIPTEN_KEEPALIVE int korvand_run(const char* settings, int live, const char* keys, const char* dumps) {
    emu::Machine machine(emu::Config{1.0, live != 0});
    PageClock clock;
    if (live) machine.set_clock([&](emu::nanos t) { clock.wait_until(t); });
    machine.keyboard().live = live != 0;
    std::vector<emu::nanos> dump_times;
    try {
        for (const host::TimedKey& k : host::parse_keys(keys)) machine.keyboard().push(k.byte, k.at);
        for (std::string rest = dumps; !rest.empty();) {
            size_t comma = rest.find(',');
            dump_times.push_back(host::parse_seconds(rest.substr(0, comma)));
            rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
        }
    } catch (const host::UsageError& e) {
        EM_ASM({ console.error("korvand2: " + UTF8ToString($0)); }, e.what());
        return 2;
    }

    // A file run's sound goes nowhere: it is not made.
    PageSound sound;
    std::optional<host::Audio> audio;
    if (live) {
        audio.emplace(emu::OplCore::dosbox);
        audio->add_sink(&sound);
        machine.add_observer(&*audio);  // first, so the sound is there at each retrace
    }
    PageView view;
    PageDumps dumps_taken(dump_times, view);
    machine.add_observer(&view);
    machine.add_observer(&dumps_taken);

    std::vector<const char*> args{"korvand2"};
    if (settings[0] != 0) args.push_back(settings);
    int code = machine.run([&] { return korvand::main(static_cast<int>(args.size()), args.data()); });
    if (audio) audio->finish(machine);
    view.finish(machine);
    dumps_taken.finish(machine);
    if (!machine.message().empty())
        EM_ASM({ console.error("korvand2: " + UTF8ToString($0)); }, machine.message().c_str());
    return code;
}
}
