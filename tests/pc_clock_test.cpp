// The machine's one clock over a whole run of the show: idle loops skip ahead,
// and file runs repeat exactly.
#include <gtest/gtest.h>

#include <algorithm>

#include "pc_events.h"
#include "show_run.h"

using emu::nanos;
using testing_support::EventLog;
using testing_support::run_show;

namespace {

constexpr nanos MS = 1'000'000;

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
    for (const char* keys : {"0", "1", "2"}) {
        SCOPED_TRACE(keys);
        EventLog first, second;
        run_show("", keys, {}, &first);
        run_show("", keys, {}, &second);
        ASSERT_GT(first.lines.size(), 4608u);
        EXPECT_TRUE(first.lines == second.lines);
    }
}
