// The machine's one clock over a whole run of the show: idle loops skip ahead,
// and file runs repeat exactly.
#include <gtest/gtest.h>

#include <algorithm>

#include "emu_events.h"
#include "platform/pc.h"
#include "show_run.h"

using emu::nanos;
using testing_support::EventLog;
using testing_support::run_show;

namespace {

constexpr nanos MS = 1'000'000;

pc::irq_shared<uint16_t> ticks;
pc::far_ptr saved_vector;

void fast_handler() {
    ticks += 1;
    if ((ticks & 3) == 0)
        pc::chain(saved_vector);
    else
        pc::out(0x20, 0x20);
    pc::out(0x388, 0xA0);
    pc::out(0x389, static_cast<uint8_t>(ticks));
}

int busy_program() {
    pc::cli();
    saved_vector = pc::dos_get_vector(0x08);
    pc::dos_set_vector(0x08, pc::vector_of(fast_handler));
    pc::out(0x43, 0x36);
    pc::out(0x40, 0x00);
    pc::out(0x40, 0x40);
    pc::sti();
    while (ticks < 200) {
        uint16_t t = ticks;
        while ((pc::in(0x3DA) & 8) == 0) {
        }
        for (uint16_t k = 0; k < 400; ++k) pc::poke(0xB800, static_cast<uint16_t>(2 * k + 1), static_cast<uint8_t>(t + k));
        if (pc::dos_key_waiting()) pc::out(0x61, pc::dos_read_key() & 3);
    }
    pc::cli();
    pc::dos_set_vector(0x08, saved_vector);
    pc::out(0x43, 0x36);
    pc::out(0x40, 0x00);
    pc::out(0x40, 0x00);
    pc::sti();
    return 0;
}

// Twenty retraces with the timer at 72.8 Hz, the BIOS's handler counting.
int retraces_program() {
    pc::out(0x43, 0x36);
    pc::out(0x40, 0x00);
    pc::out(0x40, 0x40);
    for (int frame = 0; frame < 20; ++frame) {
        while ((pc::in(0x3DA) & 8) != 0) {
        }
        while ((pc::in(0x3DA) & 8) == 0) {
        }
    }
    pc::out(0x43, 0x36);
    pc::out(0x40, 0x00);
    pc::out(0x40, 0x00);
    return 0;
}

// The wall time since `start` at which each event reached the observer.
struct WallLog : EventLog {
    int64_t start = emu::wall_ns();
    std::vector<std::pair<emu::nanos, int64_t>> shown;
    void retrace(emu::nanos t, emu::Machine& m) override {
        EventLog::retrace(t, m);
        shown.push_back({t, emu::wall_ns() - start});
    }
    void irq(emu::nanos t) override {
        EventLog::irq(t);
        shown.push_back({t, emu::wall_ns() - start});
    }
};

size_t count_of(const EventLog& log, const std::string& what) {
    return static_cast<size_t>(std::count_if(log.lines.begin(), log.lines.end(), [&](const std::string& l) {
        return l.find(what) != std::string::npos;
    }));
}

}  // namespace

TEST(Clock, SilentShowEndsAfterItsTicksOfEmulatedTime) {
    EventLog log;
    auto r = run_show("", "0", {}, &log);
    ASSERT_EQ(r.exit_code, 0) << r.message;
    // 4608 ticks of 16384 timer clocks are 63.27 s; the dialogue before and the
    // farewell after take a moment more.
    EXPECT_GE(r.end_time, 63'270 * MS);
    EXPECT_LT(r.end_time, 63'500 * MS);
    // Every one of those ticks was a delivered interrupt, one handler call each.
    EXPECT_GE(count_of(log, " irq 0"), 4608u);
    EXPECT_LT(count_of(log, " irq 0"), 4608u + 8);
    EXPECT_EQ(count_of(log, " irq 0"), count_of(log, " eoi"));
    EXPECT_TRUE(std::is_sorted(log.times.begin(), log.times.end()));
}

TEST(Clock, FileRunsRepeatEventForEvent) {
    // A program that uses everything at once: a fast timer whose handler
    // chains every fourth tick, retrace waits, screen writes, timed keys.
    for (double speed : {1.0, 300.0}) {
        SCOPED_TRACE(speed);
        EventLog runs[2];
        for (EventLog& log : runs) {
            ticks = 0;
            emu::Machine m(emu::Config{speed, false});
            m.add_observer(&log);
            for (int k = 0; k < 6; ++k) m.keyboard().push(static_cast<uint8_t>('a' + k), (300 + 450 * k) * MS);
            ASSERT_EQ(m.run(busy_program), 0);
        }
        EXPECT_GT(runs[0].lines.size(), 1000u);
        EXPECT_TRUE(runs[0].lines == runs[1].lines);
    }
}

TEST(Clock, LiveRunsKeepToTheWallClock) {
    EventLog file;
    {
        emu::Machine m(emu::Config{1.0, false});
        m.add_observer(&file);
        ASSERT_EQ(m.run(retraces_program), 0);
    }
    WallLog live;
    emu::Machine m(emu::Config{1.0, true});
    m.add_observer(&live);
    ASSERT_EQ(m.run(retraces_program), 0);
    // The wall clock changes when things happen, never what happens.
    EXPECT_TRUE(live.lines == file.lines);
    ASSERT_GE(live.shown.size(), 20u + 19u);
    // Nothing comes before its time (the sleep is left out when less than a
    // millisecond ahead).
    for (auto [t, wall] : live.shown) EXPECT_GE(wall, static_cast<int64_t>(t - 1 * MS)) << t;
}
