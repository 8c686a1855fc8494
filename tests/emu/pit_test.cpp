// The 8253/8254 timer on its own: divisors, pulse times, latches, channel 2's gate.
#include <gtest/gtest.h>

#include <vector>

#include "emu/devices.h"

using emu::nanos;
using emu::Pit;

namespace {

constexpr nanos MS = 1'000'000;

// Nanoseconds of `counts` input clocks, rounded down (long double is exact for
// the magnitudes used here).
nanos clocks(long double counts) { return static_cast<nanos>(counts * 1e9L / 1193182.0L); }

}  // namespace

TEST(Pit, CountWritesByAccessMode) {
    // Bits 4 and 5 of the control byte choose which count bytes follow: 16h takes the low one, 26h
    // the high one, 36h and 34h both, low first. A byte that is not sent counts as 0, so 40h alone
    // gives 0040h or 4000h.
    struct Case {
        uint8_t control;
        std::vector<uint8_t> bytes;
        uint32_t divisor;
    } cases[] = {
        {0x36, {0x00, 0x40}, 0x4000},  // low then high
        {0x36, {0x34, 0x12}, 0x1234},
        {0x36, {0x00, 0x00}, 65536},   // 0 counts as 65536
        {0x16, {0x40}, 0x0040},        // low byte only
        {0x26, {0x40}, 0x4000},        // high byte only
        {0x26, {0x00}, 65536},
        {0x34, {0xFF, 0xFF}, 0xFFFF},  // mode 2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.control));
        Pit pit;
        pit.write(0, 0x43, c.control);
        for (size_t i = 0; i < c.bytes.size(); ++i) {
            EXPECT_FALSE(pit.channel(0).counting) << "no count before its last byte";
            pit.write(0, 0x40, c.bytes[i]);
        }
        EXPECT_TRUE(pit.channel(0).counting);
        EXPECT_EQ(pit.channel(0).divisor, c.divisor);
    }
}

TEST(Pit, LowThenHighPairsEveryTwoWrites) {
    Pit pit;
    pit.write(0, 0x43, 0x36);
    // One control word serves any number of pairs: after a high byte the next write is a low byte
    // again. The divisors become 16384, 8192 and 65536.
    for (uint8_t high : {0x40, 0x20, 0x00}) {
        pit.write(0, 0x40, 0x00);
        pit.write(0, 0x40, high);
        EXPECT_EQ(pit.channel(0).divisor, high == 0 ? 65536u : high * 256u);
    }
}

TEST(Pit, ChannelZeroPulsesEveryDivisor) {
    struct Case {
        uint8_t high;
        // For high byte 40h: 16384 / 1193182 s is 13731.35 µs, so 13731. For 01h: 256 clocks are
        // 214.55 µs, so 214.
        nanos first_us;  // the first pulse after loading, in whole µs
    } cases[] = {{0x40, 13731}, {0x00, 54925}, {0x01, 214}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.high));
        Pit pit;
        const nanos load = 5 * MS;
        pit.write(load, 0x43, 0x36);
        pit.write(load, 0x40, 0x00);
        pit.write(load, 0x40, c.high);
        const double divisor = c.high == 0 ? 65536 : c.high * 256;
        nanos t = pit.next_irq0(load);
        EXPECT_EQ((t - load) / 1000, c.first_us);
        // Given the time of a pulse, next_irq0 returns the one after it, so feeding the result
        // back walks through all pulses.
        for (int k = 2; k <= 4608; ++k) t = pit.next_irq0(t);
        // Pulse times must be worked out from the load time. Adding a period rounded to
        // nanoseconds could lose up to 1 ns a pulse, which would show after 4608 of them.
        EXPECT_EQ(t, load + clocks(4608 * divisor)) << "pulses do not drift";
    }
}

TEST(Pit, FastTimerFinishesTheShowIn63Seconds) {
    Pit pit;
    pit.write(0, 0x43, 0x36);
    pit.write(0, 0x40, 0x00);
    pit.write(0, 0x40, 0x40);
    nanos t = 0;
    for (int k = 0; k < 4608; ++k) t = pit.next_irq0(t);
    // 4608 periods of 16384 clocks are 75497472 clocks, or 63.274 s. Dividing by 10 ms gives 6327
    // whole hundredths.
    EXPECT_EQ(t / (10 * MS), 6327u);  // 63.27 s
}

TEST(Pit, ReprogrammingRestartsTheCount) {
    Pit pit;  // power-on: 65536, counting from 0
    EXPECT_EQ(pit.next_irq0(0), clocks(65536));
    const nanos at = 40 * MS;
    pit.write(at, 0x43, 0x36);
    // The largest nanos value stands for no pulse to come. The mode word stops the channel and the
    // low byte alone does not start it again.
    EXPECT_EQ(pit.next_irq0(at), ~nanos{0}) << "stopped between the mode word and the count";
    pit.write(at + 1000, 0x40, 0x00);
    EXPECT_EQ(pit.next_irq0(at + 1000), ~nanos{0});
    pit.write(at + 2000, 0x40, 0x40);
    EXPECT_EQ(pit.next_irq0(at + 2000), at + 2000 + clocks(16384))
        << "the new period counts from the last byte, not from power-on";
}

TEST(Pit, CounterLatchHoldsTheCountUntilBothBytesAreRead) {
    Pit pit;
    pit.write(0, 0x43, 0x34);  // mode 2: counts down by one
    pit.write(0, 0x40, 0xE8);
    pit.write(0, 0x40, 0x03);  // 1000
    // The half clock keeps the sample away from the edge between two counts, so rounding to
    // nanoseconds cannot change it: after 300 whole clocks 1000 has become 700.
    const nanos t = clocks(300.5);
    pit.write(t, 0x43, 0x00);  // latch channel 0
    // Read much later: the latched value, low byte first.
    uint8_t low = pit.read(t + 5 * MS, 0x40);
    uint8_t high = pit.read(t + 5 * MS, 0x40);
    EXPECT_EQ(low | high << 8, 700);
    // The latch is gone: the next pair reads the running count.
    const nanos later = clocks(900.5);
    low = pit.read(later, 0x40);
    high = pit.read(later, 0x40);
    EXPECT_EQ(low | high << 8, 100);
}

TEST(Pit, SquareWaveCountsDownByTwoEachHalfPeriod) {
    Pit pit;
    pit.write(0, 0x43, 0x36);
    pit.write(0, 0x40, 0xE8);
    pit.write(0, 0x40, 0x03);  // 1000
    // Mode 3 runs through the count twice in a period, two at a time. After 100 clocks it is at
    // 1000 - 200 = 800, after 499 at 2, at 500 it reloads, and after 750 it is at 500.
    struct Case {
        double counts;
        int value;
    } cases[] = {{0.5, 1000}, {100.5, 800}, {499.5, 2}, {500.5, 1000}, {750.5, 500}, {1000.5, 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.counts);
        pit.write(clocks(c.counts), 0x43, 0x00);
        // The reads are stamped 0, not the latch's time: they return the latched count, so their
        // own time does not matter.
        uint8_t low = pit.read(0, 0x40);
        uint8_t high = pit.read(0, 0x40);
        EXPECT_EQ(low | high << 8, c.value);
    }
}

TEST(Pit, ChannelTwoCountsOnlyWithItsGateOpen) {
    Pit pit;
    EXPECT_FALSE(pit.channel(2).gate) << "port 61h starts at 0";
    pit.write(0, 0x43, 0xB4);  // channel 2, low then high, mode 2
    pit.write(0, 0x42, 0xE8);
    pit.write(0, 0x42, 0x03);  // 1000: 1193 Hz
    // The tone frequency is 1193182 / 1000 whether or not the gate is open.
    EXPECT_NEAR(pit.tone_hz(), 1193.182, 0.001);
    auto count_at = [&](nanos t) {
        pit.write(t, 0x43, 0x80);  // latch channel 2
        // The low byte is read in a statement of its own, because C++ does not fix which side of
        // the | below runs first and the chip hands out low before high.
        uint8_t low = pit.read(t, 0x42);
        return low | pit.read(t, 0x42) << 8;
    };
    EXPECT_EQ(count_at(clocks(300.5)), 1000) << "held while the gate is low";
    const nanos on = clocks(2000);
    pit.set_gate2(on, true);
    EXPECT_EQ(count_at(on + clocks(250.5)), 750) << "the rising edge restarted the count";
    // The gate is already open, so this is no edge. A restart here would leave 1000 - 200 = 800 at
    // the next sample instead of 400.
    pit.set_gate2(on + clocks(400), true);
    EXPECT_EQ(count_at(on + clocks(600.5)), 400) << "only an edge restarts";
}

TEST(Pit, ChannelsAreIndependent) {
    Pit pit;
    pit.write(0, 0x43, 0xB6);
    pit.write(0, 0x42, 0x10);
    pit.write(0, 0x42, 0x00);
    EXPECT_EQ(pit.channel(2).divisor, 0x10u);
    // Channel 0 still has its power-on divisor, since B6h and the port 42h writes address channel
    // 2 alone.
    EXPECT_EQ(pit.channel(0).divisor, 65536u);
    EXPECT_EQ(pit.next_irq0(0), clocks(65536)) << "channel 2 leaves IRQ 0 alone";
}
