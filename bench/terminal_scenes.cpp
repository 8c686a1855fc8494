// The terminal view's dropped frames, scene by scene, at 100x30 and 200x60 in
// 24-bit and 16 colours.
//
//   build/release/bench/terminal_scenes [SETTINGS]
//
// The show runs as a file run, the sound question answered with 0, and every
// changed frame goes through the terminal view's own encoder and output budget
// as if the terminal read everything at once, emulated time standing for the
// wall clock: the same figures every time, the budget being the only limit.
// Per scene: the frames posted, and for each terminal the share of them
// dropped and the bytes a second written.
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "emu/machine.h"
#include "host/terminal/cells.h"
#include "host/terminal/encoder.h"
#include "host/terminal/view.h"
#include "shell/shell.h"

namespace {

// The timeline's scenes, 512 ticks each from the tick clock's start; before it,
// the console dialogue and the show's first screen.
constexpr const char* SCENES[] = {"before the ticks", "intro words", "panel",  "scanning", "scroller",
                                  "detected",         "pictures",    "outro words", "credits"};
constexpr int SCENE_COUNT = int(std::size(SCENES));
constexpr int SCENE_TICKS = 512;

struct SceneStats {
    uint64_t dropped = 0, bytes = 0;
};

// One terminal: the writer's single frame slot, drawn as soon as the budget allows.
class Terminal {
public:
    Terminal(int cols, int rows, host::ColourMode mode) : cols_(cols), rows_(rows), mode_(mode), encoder_(mode) {}

    void post(double t, const emu::Screen& s, int scene) {
        settle(t);
        if (pending_) ++scenes_[pending_scene_].dropped;
        pending_ = s;
        pending_t_ = t;
        pending_scene_ = scene;
    }
    void finish() { settle(1e300); }
    const SceneStats& scene(int i) const { return scenes_[i]; }
    std::string name() const {
        return std::to_string(cols_) + "x" + std::to_string(rows_) +
               (mode_ == host::ColourMode::truecolor ? " 24-bit" : " 16 col");
    }

private:
    // Draws the waiting frame if the budget let it out before `t`.
    void settle(double t) {
        if (!pending_ || budget_.ready_at() > t) return;
        out_.clear();
        encoder_.encode(host::compose_screen(*pending_, cols_, rows_, mode_), out_);
        budget_.spent(std::max(pending_t_, budget_.ready_at()), out_.size());
        scenes_[pending_scene_].bytes += out_.size();
        pending_.reset();
    }

    int cols_, rows_;
    host::ColourMode mode_;
    host::FrameEncoder encoder_;
    host::OutputBudget budget_;
    std::optional<emu::Screen> pending_;
    double pending_t_ = 0;
    int pending_scene_ = 0;
    std::string out_;
    SceneStats scenes_[SCENE_COUNT];
};

// Posts changed frames as the terminal view does, and tells the scenes apart
// by counting timer interrupts from the tick clock's installation on.
class Feed : public emu::Observer {
public:
    explicit Feed(std::vector<Terminal>& terminals) : terminals_(terminals) { std::fill_n(first_, SCENE_COUNT, -1.0); }

    void interrupt_call(emu::nanos, uint8_t number, uint16_t ax) override {
        if (number == 0x21 && ax == 0x2508) ticking_ = true;
    }
    void irq(emu::nanos) override {
        if (ticking_) ++ticks_;
    }
    void retrace(emu::nanos t, emu::Machine& m) override {
        if (!m.screen_taken()) return;
        int scene = ticking_ ? std::min(1 + ticks_ / SCENE_TICKS, SCENE_COUNT - 1) : 0;
        double seconds = double(t) * 1e-9;
        if (first_[scene] < 0) first_[scene] = seconds;
        last_[scene] = seconds;
        emu::Screen s = m.screen();
        if (last_screen_ && host::same_picture(*last_screen_, s)) return;
        last_screen_ = s;
        ++posted_[scene];
        for (Terminal& terminal : terminals_) terminal.post(seconds, s, scene);
    }

    uint64_t posted(int scene) const { return posted_[scene]; }
    double seconds(int scene) const { return first_[scene] < 0 ? 0 : last_[scene] - first_[scene]; }

private:
    std::vector<Terminal>& terminals_;
    bool ticking_ = false;
    int ticks_ = 0;
    std::optional<emu::Screen> last_screen_;
    uint64_t posted_[SCENE_COUNT] = {};
    double first_[SCENE_COUNT], last_[SCENE_COUNT] = {};  // first_ -1: the scene not seen yet
};

}  // namespace

int main(int argc, char** argv) {
    std::string settings = argc > 1 ? argv[1] : "";
    std::vector<Terminal> terminals;
    for (host::ColourMode mode : {host::ColourMode::truecolor, host::ColourMode::ansi16})
        for (auto [cols, rows] : {std::pair{100, 30}, {200, 60}}) terminals.emplace_back(cols, rows, mode);

    Feed feed(terminals);
    emu::Machine machine;
    machine.keyboard().push('0');
    machine.add_observer(&feed);
    std::vector<const char*> args{"korvand2"};
    if (!settings.empty()) args.push_back(settings.c_str());
    int code = machine.run([&] { return korvand::main(int(args.size()), args.data()); });
    for (Terminal& terminal : terminals) terminal.finish();
    if (code != 0) {
        std::fprintf(stderr, "terminal_scenes: the show ended with %d %s\n", code, machine.message().c_str());
        return 1;
    }

    std::printf("the show '%s' in the terminal view: frames dropped and bytes a second, per scene\n"
                "(budget %.0f KB/s, bursts of %.2f s)\n",
                settings.c_str(), host::OutputBudget::BYTES_PER_SECOND / 1000, host::OutputBudget::BURST_SECONDS);
    std::printf("%-17s %6s", "scene", "frames");
    for (const Terminal& terminal : terminals) std::printf(" | %-18s", terminal.name().c_str());
    std::printf("\n");
    auto row = [&](const char* name, uint64_t posted, double seconds, auto stats_of) {
        std::printf("%-17s %6llu", name, (unsigned long long)posted);
        for (const Terminal& terminal : terminals) {
            SceneStats s = stats_of(terminal);
            std::printf(" | %5.1f %% %5.0f KB/s", posted ? 100.0 * double(s.dropped) / double(posted) : 0.0,
                        seconds > 0 ? double(s.bytes) / seconds / 1000 : 0.0);
        }
        std::printf("\n");
    };
    uint64_t all_posted = 0;
    double all_seconds = 0;
    for (int i = 0; i < SCENE_COUNT; ++i) {
        if (feed.posted(i) == 0) continue;
        row(SCENES[i], feed.posted(i), feed.seconds(i), [&](const Terminal& t) { return t.scene(i); });
        all_posted += feed.posted(i);
        all_seconds += feed.seconds(i);
    }
    row("whole show", all_posted, all_seconds, [&](const Terminal& t) {
        SceneStats sum;
        for (int i = 0; i < SCENE_COUNT; ++i) {
            sum.dropped += t.scene(i).dropped;
            sum.bytes += t.scene(i).bytes;
        }
        return sum;
    });
    return 0;
}
