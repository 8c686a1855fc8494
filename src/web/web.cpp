// The browser's host: the show on the emulated PC inside a web page. The page
// script (page.js) calls korvand_run once; the run then blocks the way the
// show does, and every wait of the emulated PC (a live run's pacing) yields to
// the browser through Asyncify. Keys, frames and sound cross to the page
// through the few functions of page.js's `page` object.
#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "emu/machine.h"
#include "shared/audio.h"
#include "shared/dos_keys.h"
#include "shared/key_notation.h"
#include "shared/render.h"
#include "shell/shell.h"

// --- the page's side ----------------------------------------------------------------

EM_JS(double, page_clock_ms, (), { return Module.page.clockMs(); });
// A retrace at emulated time `seconds`: the keyboard holds `waiting` bytes,
// and the program has or has not taken the screen from the console yet.
EM_JS(void, page_retrace, (double seconds, int waiting, int screen_taken), {
    Module.page.retrace(seconds, waiting, screen_taken !== 0);
});
// The keys typed since the last call, one byte a call (-1: none).
EM_JS(int, page_take_key, (), { return Module.page.takeKey(); });
// The emulated moment, in ms, whose picture should reach the screen now: the
// clock less what the sound needs to be heard.
EM_JS(double, page_picture_moment_ms, (), { return Module.page.pictureMomentMs(); });
// The picture has changed: paint it now? If not, the page asks for an
// animation frame, and says yes at the first call after it.
EM_JS(int, page_frame_wanted, (), { return Module.page.frameWanted() ? 1 : 0; });
// The rectangle at x, y, width × height of the picture of emulated time `seconds` has changed.
EM_JS(void, page_paint, (const uint32_t* pixels, int x, int y, int width, int height, const uint8_t* cells, int rows,
                         double seconds), {
    Module.page.paint(pixels, x, y, width, height, cells, rows, seconds);
});
EM_JS(void, page_sound, (const int16_t* samples, int count), { Module.page.sound(samples, count); });
EM_JS(void, page_dump, (double seconds, const uint8_t* cells, int bytes), {
    Module.page.dump(seconds, cells, bytes);
});
EM_JS(int, page_stop_requested, (), { return Module.page.stopRequested() ? 1 : 0; });
// Why the run could not start or go on, in the page's terms.
EM_JS(void, page_fail, (const char* text), { Module.page.fail(UTF8ToString(text)); });

namespace {

constexpr double YIELD_EVERY_MS = 30;  // a run behind the clock still lets the page breathe
// Events this close ahead of the clock are taken at once: the next sleep
// covers two of them (a retrace and a timer tick come about 7 ms apart).
constexpr double SLEEP_AHEAD_MS = 8;
// The address's test parameters: a file run takes at most this many keys (as
// many as a live keyboard holds) and screen dumps.
constexpr size_t MAX_ADDRESS_KEYS = emu::Keyboard::LIVE_LIMIT;
constexpr size_t MAX_DUMPS = 100;
// The longest the picture waits for its sound.
constexpr emu::nanos MAX_PICTURE_DELAY = 500'000'000;

// Paints the canvas at the display's pace: a changed picture at the first
// retrace after an animation frame, asked for only when the picture changed,
// as every animation frame costs the browser a whole frame's work. A live run
// shows each retrace's screen as late as the page says its sound is heard.
// Takes the page's keys at every retrace.
class PageView : public shared::Output {
public:
    explicit PageView(bool live) : live_(live) {}
    void retrace(emu::nanos t, emu::Machine& m) override {
        page_retrace(double(t) / 1e9, int(emu::Keyboard::LIVE_LIMIT - m.keyboard().room()), m.screen_taken());
        for (int key; (key = page_take_key()) >= 0;)
            if (m.keyboard().room() > 0) m.keyboard().push(static_cast<uint8_t>(key), m.now());
        if (page_stop_requested()) m.request_stop(0);
        recent_.push_back({t, m.screen()});
        if (!live_) {
            recent_.erase(recent_.begin(), recent_.end() - 1);
        } else {
            // The screen nearest the moment the page asks for, none older kept.
            double wanted = page_picture_moment_ms() * 1e6;
            while (recent_.size() > 1 &&
                   (std::abs(double(recent_[1].at) - wanted) <= std::abs(double(recent_[0].at) - wanted) ||
                    t - recent_[0].at > MAX_PICTURE_DELAY))
                recent_.pop_front();
        }
        paint(recent_.front().screen, recent_.front().at);
    }
    // The last screen, at once: the run has ended.
    void finish(emu::Machine& m) override { paint(m.screen(), m.now(), true); }
    // Paints what changed since the last paint, at once when `now`, else at
    // the page's next animation frame.
    void paint(const emu::Screen& s, emu::nanos at, bool now = false) {
        const int height = shared::cell_height(s);
        const int rows = std::min(int(s.rows), shared::SCREEN_HEIGHT / height);
        const bool whole = !shown_ || !shared::same_layout(*shown_, s);
        auto cell_differs = [&](int col, int row) { return shared::cell_changed(*shown_, s, col, row); };
        bool changed = whole;
        for (int i = 0; !changed && i < rows * 80; ++i) changed = cell_differs(i % 80, i / 80);
        if (!changed || (!now && !page_frame_wanted())) return;

        // The cells that changed, rendered over the picture as painted last,
        // and the rectangle of text cells around them.
        shared::CellRect r = shared::render_changes(shown_ ? &*shown_ : nullptr, s, pixels_.data(),
                                                    shared::RGBA_BYTE_COLOURS);
        if (r.empty()) r = {};  // a blink or cursor phase that shows nothing: nothing to put
        shown_ = s;
        page_paint(pixels_.data(), r.left * shared::CELL_WIDTH, r.top * height, (r.right - r.left) * shared::CELL_WIDTH,
                   (r.bottom - r.top) * height, s.cells.data(), s.rows, double(at) / 1e9);
    }

private:
    // A retrace's screen, waiting to be shown.
    struct Moment {
        emu::nanos at;
        emu::Screen screen;
    };
    bool live_;
    std::deque<Moment> recent_;  // oldest first; the front is the one shown
    std::optional<emu::Screen> shown_;  // as painted last
    std::vector<uint32_t> pixels_ = std::vector<uint32_t>(shared::SCREEN_WIDTH * shared::SCREEN_HEIGHT);
};

// The run's sound, block by block, to the page's audio worklet; silent blocks
// are left out (the worklet plays a gap after a quiet sample as silence).
class PageSound : public shared::AudioSink {
public:
    void samples(const int16_t* data, size_t count) override {
        bool silent = std::all_of(data, data + count, [](int16_t v) { return v == 0; });
        page_sound(silent ? nullptr : data, static_cast<int>(count));
    }
};

// A file run's screen dumps, taken like --screendump's: at the first retrace at
// or after each time, or of the last screen when the run ends before it. The
// canvas is painted with each, for the page to compare too.
class PageDumps : public shared::Output {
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
        emu::Screen s = m.screen();
        view_.paint(s, m.now(), true);
        page_dump(double(times_[next_++]) / 1e9, s.cells.data(), s.bytes());
    }
    std::vector<emu::nanos> times_;  // ascending
    size_t next_ = 0;
    PageView& view_;
};

// A live run's clock is the page's (the sound card's once sound plays): sleep
// until it reaches the emulated time, and yield now and then even when behind.
// The page's clock stands still while it is hidden without sound, and so does
// the run.
class PageClock {
public:
    void wait_until(emu::nanos t) {
        double ahead = double(t) / 1e6 - page_clock_ms();
        if (ahead >= SLEEP_AHEAD_MS) {
            for (; ahead >= SLEEP_AHEAD_MS && !page_stop_requested(); ahead = double(t) / 1e6 - page_clock_ms())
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

// The file run's keys= and dumps= from the address; throws UsageError.
std::vector<shared::TimedKey> address_keys(const char* text) {
    std::vector<shared::TimedKey> keys = shared::parse_keys(text);
    if (keys.size() > MAX_ADDRESS_KEYS)
        throw shared::UsageError("more than " + std::to_string(MAX_ADDRESS_KEYS) + " keys");
    return keys;
}
std::vector<emu::nanos> address_dumps(const std::string& text) {
    std::vector<emu::nanos> times;
    for (size_t from = 0; from < text.size() || times.empty();) {
        if (times.size() == MAX_DUMPS) throw shared::UsageError("more than " + std::to_string(MAX_DUMPS) + " times");
        size_t comma = std::min(text.find(',', from), text.size());
        times.push_back(shared::parse_seconds(text.substr(from, comma - from)));
        from = comma + 1;
    }
    std::sort(times.begin(), times.end());
    return times;
}

}  // namespace

extern "C" {

// The scan codes of the keys without a character, by the browser's name of
// each key, as a JSON object for the page's key table.
EMSCRIPTEN_KEEPALIVE const char* korvand_extended_keys() {
    using namespace shared;
    static const std::pair<const char*, uint8_t> KEYS[] = {
        {"F1", SCAN_F1}, {"F2", SCAN_F1 + 1}, {"F3", SCAN_F1 + 2}, {"F4", SCAN_F1 + 3},
        {"F5", SCAN_F1 + 4}, {"F6", SCAN_F1 + 5}, {"F7", SCAN_F1 + 6}, {"F8", SCAN_F1 + 7},
        {"F9", SCAN_F1 + 8}, {"F10", SCAN_F1 + 9}, {"Home", SCAN_HOME}, {"ArrowUp", SCAN_UP},
        {"PageUp", SCAN_PGUP}, {"ArrowLeft", SCAN_LEFT}, {"ArrowRight", SCAN_RIGHT}, {"End", SCAN_END},
        {"ArrowDown", SCAN_DOWN}, {"PageDown", SCAN_PGDN}, {"Insert", SCAN_INSERT}, {"Delete", SCAN_DELETE}};
    static const std::string json = [] {
        std::string j;
        for (const auto& [name, scan] : KEYS)
            j += (j.empty() ? "{\"" : ",\"") + std::string(name) + "\":" + std::to_string(scan);
        return j + "}";
    }();
    return json.c_str();
}

// Runs the show once. `settings`: the show's settings word. `live`: paced by
// the page's clock with its keys, else a file run as fast as it goes, with the
// keys of `keys` (the --keys notation) and screen dumps at the seconds listed
// in `dumps` (comma-separated; none when null). Returns the exit code; the page
// is told of frames, sound and dumps while it runs, and of what went wrong.
EMSCRIPTEN_KEEPALIVE int korvand_run(const char* settings, int live, const char* keys, const char* dumps) {
    emu::Machine machine(emu::Config{1.0, live != 0});
    PageClock clock;
    if (live) machine.set_clock([&](emu::nanos t) { clock.wait_until(t); });
    machine.keyboard().live = live != 0;
    std::vector<emu::nanos> dump_times;
    const char* part = "keys";
    try {
        for (const shared::TimedKey& k : address_keys(keys)) machine.keyboard().push(k.byte, k.at);
        part = "dumps";
        if (dumps) dump_times = address_dumps(dumps);
    } catch (const shared::UsageError& e) {
        page_fail((std::string(part) + "=: " + e.what()).c_str());
        return 2;
    }

    // A file run's sound goes nowhere: it is not made.
    PageSound sound;
    std::optional<shared::Audio> audio;
    if (live) {
        audio.emplace(emu::OplCore::dosbox);
        audio->add_sink(&sound);
        machine.add_observer(&*audio);  // first, so the sound is there at each retrace
    }
    PageView view(live != 0);
    PageDumps dumps_taken(dump_times, view);
    machine.add_observer(&view);
    machine.add_observer(&dumps_taken);

    std::vector<const char*> args{"korvand2"};
    if (settings[0] != 0) args.push_back(settings);
    int code = machine.run([&] { return korvand::main(static_cast<int>(args.size()), args.data()); });
    if (audio) audio->finish(machine);
    view.finish(machine);
    dumps_taken.finish(machine);
    if (!live && machine.keyboard().empty() && code == 3)
        page_fail("the show waits for a key and keys= has no more (keys=2 answers the question)");
    else if (!machine.message().empty())
        page_fail(machine.message().c_str());
    return code;
}
}
