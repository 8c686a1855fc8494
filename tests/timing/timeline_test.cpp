// The timeline driver and the frame dispatch, on the emulated PC with
// recording stand-ins for the scene scripts and the render functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "display/display.h"
#include "fakes.h"
#include "platform/pc.h"
#include "shell/shell.h"
#include "timing/timing.h"

using emu::Machine;
using emu::nanos;
using timing_fakes::calls;
using timing_fakes::MachineLog;
using timing_fakes::scene_ticks;

namespace {

// The keyboard and the clock count in nanoseconds, so `2000 * MS` is two seconds of emulated time.
constexpr nanos MS = 1'000'000;
// A marker that play() puts into the log between the end of run_timeline and the removal of the
// clock. Searches stop at it, so nothing logged by the removal counts as the show's. It must not
// begin like a scene line or a machine line, or the filters below would take it for one.
const std::string RETURNED = "timeline returned";

class Timeline : public testing::Test {
protected:
    // Runs once per test. The tests that loop over cases call reset again for each case, or the
    // log of one case would run into the next.
    void SetUp() override { timing_fakes::reset(); }
};

// The show's middle: the clock, the timeline, the clock removed.
int play(Machine& m) {
    // The clock goes in first because the timeline is driven by the tick count, and it comes out
    // after the marker. The 0 returned here is what the tests compare play() with.
    return m.run([] {
        korvand::install_tick_clock();
        korvand::run_timeline();
        calls.push_back(RETURNED);
        korvand::remove_tick_clock();
        return 0;
    });
}

// Both ends are included: 0 to 4607 gives 4608 numbers. A `last` of first - 1 gives an empty
// vector; anything lower would turn the size into a huge unsigned number.
std::vector<int> ticks_from(int first, int last) {
    std::vector<int> v(static_cast<size_t>(last - first + 1));
    std::iota(v.begin(), v.end(), first);
    return v;
}

// rfind with position 0 can match at the start of the line and nowhere else, so this is a
// starts-with test.
bool is_scene(const std::string& line) { return line.rfind("scene ", 0) == 0; }
// Skips the six characters of "scene ". std::stoi throws when no number follows, so call this on
// lines that passed is_scene.
int scene_tick(const std::string& line) { return std::stoi(line.substr(6)); }

// One pass of the main loop as the log shows it: the scene calls of its
// catch-up, then the calls of its frame.
struct Pass {
    // The tick numbers handed to the scene scripts, in call order. Empty when a frame was drawn
    // with no scene call before it.
    std::vector<int> scenes;
    std::vector<std::string> frame;
};

// The machine's own lines in the log: port writes, interrupts, DOS and BIOS calls.
bool is_machine(const std::string& line) {
    // "key " covers both "key test" and "key read", so keyboard polls drop out of the passes as
    // well. Tests that count polls therefore search the raw log.
    for (const char* prefix : {"key ", "out ", "irq", "eoi", "int "})
        if (line.rfind(prefix, 0) == 0) return true;
    return false;
}

// Splits the timeline's part of the log into passes; a frame starts with
// `frame_start` (the first call every frame of the mode makes).
std::vector<Pass> passes_of(const std::string& frame_start) {
    // Starting with one empty pass keeps back() valid from the first line on. It also means the
    // result has at least one pass, even for an empty log.
    std::vector<Pass> passes(1);
    for (const std::string& line : calls) {
        if (line == RETURNED) break;
        if (is_machine(line)) continue;
        // A scene call opens a new pass once the current one has frame lines. A frame start does
        // the same, which separates two frames with no scene call between them. The log scene 0,
        // scene 1, frame A, frame B gives two passes: scenes {0, 1} with A, and no scenes with B.
        bool starts_pass = is_scene(line) ? !passes.back().frame.empty()
                                          : line.rfind(frame_start, 0) == 0 && !passes.back().frame.empty();
        if (starts_pass) passes.emplace_back();
        if (is_scene(line))
            passes.back().scenes.push_back(scene_tick(line));
        else
            passes.back().frame.push_back(line);
    }
    return passes;
}

// The speed at which one frame of `pokes` screen writes takes `ticks` ticks.
double speed_for(int pokes, int ticks) {
    // The price of a single screen write is measured on a machine with the default configuration,
    // inside run(), rather than written down here, so the tests keep their timing if the emulated
    // cost changes.
    Machine m;
    nanos cost = 0;
    m.run([&] {
        nanos t = m.now();
        pc::poke(0xB800, 1, 0);
        cost = m.now() - t;
        return 0;
    });
    // The length of one tick in nanoseconds: 16384 periods of the PC timer's 1193182 Hz input,
    // about 13.7 ms, or roughly 73 ticks a second.
    const double tick = 16384 * 1e9 / 1193182;
    // The wanted time divided by the measured time, so a larger result means a slower machine. For
    // 500 writes in 10 ticks the wanted time is about 137 ms, or 275 microseconds a write, and
    // that is divided by the measured cost.
    return ticks * tick / (pokes * static_cast<double>(cost));
}

}  // namespace

TEST_F(Timeline, EveryTickNumberGetsOneSceneCallInOrderThenTheShowEnds) {
    timing_fakes::on_scene = [](int tick) {
        if (tick == 0) korvand::effect_mode = korvand::MODE_WORDS;
    };
    Machine m;
    // The log supplies the "key test" lines searched for below and the interrupt times. Without it
    // as an observer the search for the last poll would find nothing.
    MachineLog log(m);
    m.add_observer(&log);
    ASSERT_EQ(play(m), 0);
    EXPECT_EQ(scene_ticks, ticks_from(0, 4607)) << "each script got its slot-relative ticks";
    // The pass that reaches tick number 4608 ends the show after its one frame.
    auto returned = std::find(calls.begin(), calls.end(), RETURNED);
    // Searches backwards from the marker. base() of a reverse iterator points one past the element
    // found, so `last_poll` is the line after the last "key test" and the tail holds what came
    // after the final poll.
    auto last_poll = std::find(std::make_reverse_iterator(returned), calls.rend(), "key test").base();
    std::vector<std::string> tail;
    std::copy_if(last_poll, returned, std::back_inserter(tail), [](const std::string& l) { return !is_machine(l); });
    EXPECT_EQ(tail, (std::vector<std::string>{"wait_retrace", "paint_word_band 4608"}))
        << "one frame for the tick that ended the show, then the end";
    // The tick count has to climb from 0 to 4608, one interrupt for each step.
    EXPECT_GE(log.irq_times.size(), 4608u);
}

TEST_F(Timeline, ASlowFrameIsFollowedByAllTheTicksItMissedThenOneFrame) {
    // Must agree with the 500 given to speed_for below, since together they make a frame last ten
    // ticks.
    timing_fakes::frame_pokes = 500;
    timing_fakes::on_scene = [](int tick) {
        if (tick == 0) korvand::effect_mode = korvand::MODE_PANEL;
    };
    Machine m(emu::Config{speed_for(500, 10), false});
    ASSERT_EQ(play(m), 0);
    EXPECT_EQ(scene_ticks, ticks_from(0, 4607));

    std::vector<Pass> passes = passes_of("draw_panel_frame");
    // At ten ticks a frame, 4608 ticks make about 460 passes at the most. The lower bound keeps
    // the loop below from succeeding on a log with hardly any passes in it.
    ASSERT_GT(passes.size(), 100u);
    // The tick number with which the next catch-up has to begin; it carries the no-gap, no-repeat
    // check from one pass to the next.
    int next = 0;
    for (size_t p = 0; p < passes.size(); ++p) {
        SCOPED_TRACE(p);
        const Pass& pass = passes[p];
        ASSERT_EQ(pass.frame.size(), 3u) << "one frame a pass";
        // 17 is the length of "draw_panel_frame " with its space; the rest of the line is the tick
        // the frame was given.
        int frame_tick = std::stoi(pass.frame[0].substr(17));
        EXPECT_EQ(pass.frame[1], "wait_retrace");
        EXPECT_EQ(pass.frame[2], "present_canvas canvas b800 4000");
        // The first and last passes are left out: no slow frame has come before the first, and the
        // last may meet the end of the scene calls.
        if (p > 0 && p + 1 < passes.size()) {
            EXPECT_GE(pass.scenes.size(), 10u) << "ten ticks a frame";
        }
        // The catch-up continues the last one and reaches past the tick the
        // frame was sampled at.
        ASSERT_FALSE(pass.scenes.empty() && p + 1 < passes.size());
        if (!pass.scenes.empty()) {
            EXPECT_EQ(pass.scenes.front(), next);
            EXPECT_LE(pass.scenes.front(), frame_tick);
            // The frame's tick can lie past the last scene call near the end of the show. With
            // frame tick 4610 the catch-up is asked to reach 4607, not 4610.
            EXPECT_GE(pass.scenes.back(), std::min(frame_tick, 4607));
            next = pass.scenes.back() + 1;
        }
    }
}

TEST_F(Timeline, TickNumbersPastTheEndArePolledButGetNoCall) {
    timing_fakes::frame_pokes = 500;
    timing_fakes::on_scene = [](int tick) {
        if (tick == 0) korvand::effect_mode = korvand::MODE_LANDSCAPE;
    };
    Machine m(emu::Config{speed_for(500, 10), false});
    MachineLog log(m);
    m.add_observer(&log);
    ASSERT_EQ(play(m), 0);
    EXPECT_EQ(scene_ticks.back(), 4607);
    auto last_scene = std::find(calls.begin(), calls.end(), "scene 4607");
    auto returned = std::find(calls.begin(), calls.end(), RETURNED);
    // The polls after the call for 4607: its own, then one per tick number
    // from 4608 up to the tick count of the last pass.
    long polls = std::count(last_scene, returned, "key test");
    EXPECT_GE(polls, 2);
    // The reversed range runs from the marker back to the last scene call, so the hit is the final
    // frame. Reaching the end of the range would mean that no frame followed that call.
    auto last_frame = std::find_if(std::make_reverse_iterator(returned), std::make_reverse_iterator(last_scene),
                                   [](const std::string& l) { return l.rfind("draw_landscape_frame", 0) == 0; });
    ASSERT_NE(last_frame, std::make_reverse_iterator(last_scene));
    EXPECT_EQ(std::count(last_frame.base(), returned, "key test"), 0) << "the frame comes after all the polls";
}

TEST_F(Timeline, EscapeEndsTheShowAfterThePassAndOneMoreFrame) {
    timing_fakes::frame_pokes = 500;
    timing_fakes::on_scene = [](int tick) {
        if (tick == 0) korvand::effect_mode = korvand::MODE_ORBIT;
    };
    Machine m(emu::Config{speed_for(500, 10), false});
    MachineLog log(m);
    m.add_observer(&log);
    // 27 is the ASCII code of Escape; the key becomes available two seconds into the run.
    m.keyboard().push(27, 2000 * MS);
    ASSERT_EQ(play(m), 0);
    auto read = std::find(calls.begin(), calls.end(), "key read");
    auto returned = std::find(calls.begin(), calls.end(), RETURNED);
    ASSERT_LT(read, returned);
    std::vector<std::string> after;
    std::copy_if(read + 1, returned, std::back_inserter(after), [](const std::string& l) { return !is_machine(l); });
    // The rest of the catch-up, then one frame.
    ASSERT_GE(after.size(), 3u);
    // An orbit frame with beam_sync set logs three lines, so the last three entries are the frame
    // and whatever stands before them must be scene calls.
    const std::vector<std::string> frame(after.end() - 3, after.end());
    EXPECT_EQ(frame, (std::vector<std::string>{"draw_orbit_frame", "wait_retrace", "present_canvas canvas b800 4000"}));
    std::vector<int> rest;
    for (auto it = after.begin(); it != after.end() - 3; ++it) {
        ASSERT_TRUE(is_scene(*it)) << *it;
        rest.push_back(scene_tick(*it));
    }
    EXPECT_GE(rest.size(), 5u) << "the catch-up is not cut short";
    // Leaving early must not lose or repeat a tick number either, up to wherever the show stopped.
    EXPECT_EQ(scene_ticks, ticks_from(0, scene_ticks.back()));
    // Two seconds are about 146 ticks; 300 leaves room for the slow passes around the key.
    EXPECT_LT(scene_ticks.back(), 300) << "about two seconds in";
}

TEST_F(Timeline, OtherKeysAreSwallowedOnePerPoll) {
    timing_fakes::on_scene = [](int tick) {
        if (tick == 0) korvand::effect_mode = korvand::MODE_WORDS;
    };
    Machine m;
    MachineLog log(m);
    m.add_observer(&log);
    // Three keys become available at the same moment, so a poll that emptied the whole buffer
    // would show up as several reads after one scene call.
    for (uint8_t k : {'a', 'b', '\r'}) m.keyboard().push(k, 1000 * MS);
    m.keyboard().push(' ', 3000 * MS);
    ASSERT_EQ(play(m), 0);
    EXPECT_EQ(scene_ticks, ticks_from(0, 4607)) << "no key but Escape ends the show";
    // Each key read is made by the poll after one scene call, one key per poll.
    std::vector<int> read_after;
    // Stays -1 until a scene call has been seen, which no valid tick number can be confused with.
    int last_scene = -1;
    for (size_t i = 0; i < calls.size(); ++i) {
        if (is_scene(calls[i])) last_scene = scene_tick(calls[i]);
        if (calls[i] == "key read") {
            EXPECT_EQ(calls[i - 1], "key test");
            read_after.push_back(last_scene);
        }
    }
    ASSERT_EQ(read_after.size(), 4u);
    EXPECT_EQ(read_after[1], read_after[0] + 1);
    EXPECT_EQ(read_after[2], read_after[0] + 2);
    // The space comes two seconds after the others, about 146 ticks later, so it must be read well
    // over 100 ticks after the third key.
    EXPECT_GT(read_after[3], read_after[2] + 100);
    EXPECT_FALSE(m.keyboard().waiting(m.now()));
}

TEST_F(Timeline, PollEscapeNeverWaits) {
    Machine m;
    // Two keys are waiting from the start and a second Escape comes half a second later. The four
    // polls swallow 'x' (0), find Escape (1), then find nothing twice (0, 0).
    m.keyboard().push('x');
    m.keyboard().push(27);
    m.keyboard().push(27, 500 * MS);
    std::vector<int> got;
    int code = m.run([&] {
        for (int i = 0; i < 4; ++i) got.push_back(korvand::poll_escape());
        return 0;
    });
    EXPECT_EQ(code, 0) << "no poll waited for a key";
    EXPECT_EQ(got, (std::vector<int>{0, 1, 0, 0}));
    // A poll that waited would have carried the clock on to the Escape at 500 ms.
    EXPECT_LT(m.now(), 1 * MS);
}

TEST_F(Timeline, OnlyTheLowByteOfTheModeSelectsTheFrame) {
    // The low bytes are 4, 3, 0 and 6. The first two select the scroll and landscape frames; 0 and
    // 6 select none, though 0x0100 as a whole word is not zero.
    struct Case {
        uint16_t effect_mode;
        const char* frame_start;  // nullptr: no frame is ever drawn
    } const cases[] = {
        {0x0104, "wait_retrace"}, {0x0203, "draw_landscape_frame"}, {0x0100, nullptr}, {0x0006, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.effect_mode);
        timing_fakes::reset();
        timing_fakes::on_scene = [&](int tick) {
            if (tick == 0) korvand::effect_mode = c.effect_mode;
        };
        Machine m;
        // Escape after 300 ms, about 22 ticks, keeps each case short and still lets frames be
        // drawn.
        m.keyboard().push(27, 300 * MS);
        ASSERT_EQ(play(m), 0);
        if (c.frame_start == nullptr) {
            EXPECT_TRUE(std::none_of(calls.begin(), calls.end(), [](const std::string& l) {
                return l == "wait_retrace" || l.find("frame") != std::string::npos || l.find("band") != std::string::npos;
            }));
        } else {
            EXPECT_TRUE(std::any_of(calls.begin(), calls.end(),
                                    [&](const std::string& l) { return l.rfind(c.frame_start, 0) == 0; }));
        }
    }
}

TEST_F(Timeline, RenderFrameDispatch) {
    using V = std::vector<std::string>;
    // mode_start_tick matters to mode 1, where the band gets the frame tick minus it in 16 bits:
    // 40 - 30 is 10, and 40 - 41 wraps to 65535. In the modes that present the canvas, tall_mode
    // chooses between 4000 and 2000 and the segment is passed on. Modes 0, 6 and 255 make no call,
    // not even the retrace wait that beam_sync asks for.
    struct Case {
        uint8_t mode;
        uint8_t beam_sync, tall_mode;
        uint16_t segment;
        uint16_t frame_tick, mode_start_tick;
        V want;
    } const cases[] = {
        {0, 1, 1, 0xB800, 40, 0, {}},
        {6, 1, 1, 0xB800, 40, 0, {}},
        {255, 1, 1, 0xB800, 40, 0, {}},
        {1, 1, 1, 0xB800, 40, 30, {"wait_retrace", "paint_word_band 10"}},
        {1, 0, 1, 0xB800, 40, 30, {"paint_word_band 10"}},
        {1, 0, 0, 0xB800, 40, 41, {"paint_word_band 65535"}},  // the layout came after the sample
        {2, 1, 1, 0xB800, 40, 0, {"draw_panel_frame 40", "wait_retrace", "present_canvas canvas b800 4000"}},
        {2, 0, 0, 0xB000, 41, 0, {"draw_panel_frame 41", "present_canvas canvas b000 2000"}},
        {3, 1, 0, 0xB800, 65535, 0, {"draw_landscape_frame 65535", "wait_retrace", "present_canvas canvas b800 2000"}},
        {3, 0, 1, 0xB000, 7, 0, {"draw_landscape_frame 7", "present_canvas canvas b000 4000"}},
        {4, 1, 1, 0xB800, 40, 0, {"wait_retrace", "paint_scroll_band"}},
        {4, 0, 1, 0xB800, 40, 0, {"wait_retrace", "paint_scroll_band"}},  // waits whatever beam_sync says
        {5, 1, 1, 0xB800, 40, 0, {"draw_orbit_frame", "wait_retrace", "present_canvas canvas b800 4000"}},
        {5, 0, 0, 0xB000, 40, 0, {"draw_orbit_frame", "present_canvas canvas b000 2000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " sync " << int(c.beam_sync) << " tall "
                                        << int(c.tall_mode));
        timing_fakes::reset();
        korvand::beam_sync = c.beam_sync;
        korvand::tall_mode = c.tall_mode;
        korvand::screen_segment = c.segment;
        korvand::mode_start_tick = c.mode_start_tick;
        // Called directly, with no machine running and no timeline, so the log holds the calls of
        // this one frame and can be compared whole.
        korvand::render_frame(c.mode, c.frame_tick);
        EXPECT_EQ(calls, c.want);
    }
}

TEST_F(Timeline, TicksThatArriveDuringTheCatchUpAreTakenUpInTheSamePass) {
    // One scene call that lasts until tick `until`: the catch-up rereads the
    // tick count before every step, so the same pass goes on to `until` before
    // its frame, whose tick was sampled before the catch-up. Near the end the
    // tick numbers past 4607 get their polls but no calls, and that frame is
    // the last.
    struct Case {
        int slow, until;
    } const cases[] = {{3, 9}, {4607, 4612}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slow);
        timing_fakes::reset();
        timing_fakes::on_scene = [&](int tick) {
            if (tick == 0) korvand::effect_mode = korvand::MODE_PANEL;
            // The scene call holds the catch-up here while the clock's interrupt goes on raising
            // tick_count. For {3, 9} the call for tick 3 returns once the count has reached 9.
            if (tick == c.slow)
                while (korvand::tick_count < c.until) {
                }
        };
        Machine m;
        MachineLog log(m);
        m.add_observer(&log);
        ASSERT_EQ(play(m), 0);
        EXPECT_EQ(scene_ticks, ticks_from(0, 4607));

        auto slow = std::find(calls.begin(), calls.end(), "scene " + std::to_string(c.slow));
        auto frame = std::find_if(slow, calls.end(), [](const std::string& l) { return l.rfind("draw_panel_frame", 0) == 0; });
        ASSERT_NE(frame, calls.end());
        EXPECT_LT(std::stoi(frame->substr(17)), c.until) << "sampled before the catch-up";
        std::vector<int> rest;
        for (auto it = slow + 1; it != frame; ++it)
            if (is_scene(*it)) rest.push_back(scene_tick(*it));
        const int last_call = std::min(c.until, 4607);
        // For {3, 9} the calls left before the frame are 4 to 9. For {4607, 4612} there are none,
        // as 4607 is the last tick number that gets a call.
        EXPECT_EQ(rest, c.slow < last_call ? ticks_from(c.slow + 1, last_call) : std::vector<int>{});
        // Both ends count: ticks 3 to 9 make seven polls, and 4607 to 4612 make six, five of them
        // without a scene call.
        EXPECT_EQ(std::count(slow, frame, std::string("key test")), c.until - c.slow + 1)
            << "one poll for every tick number up to the tick count";
        if (c.until > 4607) {
            const std::vector<std::string> end(frame, std::find(frame, calls.end(), RETURNED));
            std::vector<std::string> own;
            std::copy_if(end.begin(), end.end(), std::back_inserter(own), [](const std::string& l) { return !is_machine(l); });
            EXPECT_EQ(own, (std::vector<std::string>{"draw_panel_frame " + frame->substr(17), "wait_retrace",
                                                     "present_canvas canvas b800 4000"}))
                << "one more frame, then the timeline returns";
        }
    }
}
