// The interrupt controller, and how the machine delivers timer interrupts.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "emu/machine.h"
#include "emu_events.h"
#include "platform/pc.h"

using emu::Machine;
using emu::nanos;

namespace {

constexpr nanos MS = 1'000'000;

// Whole microseconds of `counts` periods of the 1 193 182 Hz timer clock.
uint64_t micros_of_clocks(uint64_t counts) { return counts * 1'000'000 / 1'193'182; }

// The handler is a plain function with no object to write to, so it leaves its results in these
// globals for the test bodies to read.
std::vector<nanos> irq_times;
bool acknowledge = true;
pc::irq_shared<uint16_t> handled;

// Notes the machine's clock on entry, counts the call, then sends the EOI. With acknowledge off,
// IRQ 0 stays in service and no further timer interrupt gets in until someone else writes the EOI.
void timer_handler() {
    irq_times.push_back(Machine::current()->now());
    handled += 1;
    if (acknowledge) pc::out(0x20, 0x20);
}

// Interrupts stay off while the vector changes, so no timer interrupt can be delivered in the
// middle of the change.
void hook_timer() {
    pc::cli();
    pc::dos_set_vector(0x08, pc::vector_of(timer_handler));
    pc::sti();
}

// Waits in DOS for a key typed at `at`.
void wait_until(Machine& m, nanos at) {
    // The key is queued with its arrival time, so the DOS read has to wait for it. The machine's
    // clock moves on to that time and delivers whatever falls due on the way.
    m.keyboard().push('k', at);
    pc::dos_read_key();
}

class Interrupts : public testing::Test {
protected:
    // The globals outlive each test, so times, count and EOI switch must be reset here or one
    // test's interrupts would count in the next.
    void SetUp() override {
        irq_times.clear();
        acknowledge = true;
        handled = 0;
    }
};

}  // namespace

TEST(Pic, CommandsOnItsPorts) {
    struct Case {
        uint16_t port;
        uint8_t value;
        bool is_eoi;
        bool still_in_service;
    } cases[] = {
        {0x20, 0x20, true, false},   // non-specific EOI
        {0x20, 0x60, true, false},   // specific EOI, level 0
        {0x20, 0x61, true, true},    // specific EOI of another level
        {0x20, 0x0B, false, true},   // OCW3
        {0x20, 0x11, false, true},   // ICW1
        {0x21, 0x20, false, true},   // the mask
        {0x40, 0x20, false, true},   // not the PIC's port
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.port << " " << int(c.value));
        emu::Pic pic;
        // Each case starts from a fresh controller with IRQ 0 in service, so an EOI has something
        // to clear.
        pic.raise_irq0();
        pic.acknowledge();
        // The return value tells whether the write was an EOI command, not whether it ended
        // anything: 61h returns true, yet level 0 stays in service.
        EXPECT_EQ(pic.write(c.port, c.value), c.is_eoi);
        EXPECT_EQ(pic.in_service, c.still_in_service);
    }
}

TEST(Pic, ReadsRequestOrInServiceRegister) {
    emu::Pic pic;
    pic.raise_irq0();
    EXPECT_EQ(pic.read(0x20), 1) << "request register by default";
    pic.acknowledge();
    EXPECT_EQ(pic.read(0x20), 0);
    pic.write(0x20, 0x0B);
    EXPECT_EQ(pic.read(0x20), 1) << "in service after OCW3 0Bh";
    pic.write(0x20, 0x20);
    EXPECT_EQ(pic.read(0x20), 0);
    pic.write(0x21, 0xFF);
    EXPECT_EQ(pic.read(0x21), 0xFF);
    pic.raise_irq0();
    EXPECT_FALSE(pic.irq0_ready()) << "masked";
    // The request raised under the mask is still held, so clearing bit 0 makes it ready without a
    // second raise.
    pic.write(0x21, 0xFE);
    EXPECT_TRUE(pic.irq0_ready()) << "only bit 0 masks the timer";
}

TEST_F(Interrupts, EveryPulseGetsOneHandlerCallAtItsTime) {
    Machine m;
    m.run([&] {
        hook_timer();
        wait_until(m, 1000 * MS);
        return 0;
    });
    // A period of 65536 clocks is 54.925 ms: pulse 18 comes at 988.7 ms, and pulse 19 at 1043.6 ms
    // is past the key.
    ASSERT_EQ(irq_times.size(), 18u);  // 1 s at 18.2 Hz
    for (size_t k = 0; k < irq_times.size(); ++k)
        EXPECT_EQ(irq_times[k] / 1000, micros_of_clocks((k + 1) * 65536)) << k;
}

TEST_F(Interrupts, ReprogrammedTimerPulsesAtTheNewRate) {
    Machine m;
    nanos loaded = 0;
    m.run([&] {
        hook_timer();
        // 30 ms is before the first pulse of the power-on rate at 54.9 ms, so every recorded time
        // belongs to the new rate.
        wait_until(m, 30 * MS);
        pc::cli();
        pc::out(0x43, 0x36);
        pc::out(0x40, 0x00);
        pc::out(0x40, 0x40);
        // Read straight after the high byte, because the new period counts from there. 4000h is
        // 16384 clocks or 13.731 ms, which puts the fifth pulse 68.7 ms after loading and the
        // sixth beyond the key.
        loaded = m.now();
        pc::sti();
        wait_until(m, 100 * MS);
        return 0;
    });
    ASSERT_EQ(irq_times.size(), 5u);  // 70 ms at 72.8 Hz
    for (size_t k = 0; k < irq_times.size(); ++k)
        EXPECT_EQ((irq_times[k] - loaded) / 1000, micros_of_clocks((k + 1) * 16384)) << k;
}

TEST_F(Interrupts, SpinningOnASharedValueSkipsToTheNextInterrupt) {
    Machine m;
    int reads = 0;
    nanos woke = 0;
    m.run([&] {
        hook_timer();
        while (handled < 1) ++reads;
        woke = m.now();
        return 0;
    });
    ASSERT_EQ(irq_times.size(), 1u);
    EXPECT_LE(reads, 3) << "the third read of the same value is the wait";
    EXPECT_LT(woke - irq_times[0], 10'000u) << "the loop sees the new value right after the handler";
}

TEST_F(Interrupts, ReadingAValueTwiceInARowIsNoWait) {
    // A sample followed by a test of the same value, as the timeline does at the
    // top of every pass: no time may be skipped for it.
    Machine m;
    nanos before = 0, after = 0;
    m.run([&] {
        hook_timer();
        before = m.now();
        // Two equal reads stay below the third one that counts as waiting, so the clock moves by
        // their own cost alone, under 1 µs.
        uint16_t first = handled;
        uint16_t second = handled;
        after = m.now();
        return first == second ? 0 : 1;
    });
    EXPECT_TRUE(irq_times.empty());
    EXPECT_LT(after - before, 1'000u);
}

TEST_F(Interrupts, NoEndOfInterruptStopsTheClockAndEndsAFileRun) {
    acknowledge = false;
    Machine m;
    int code = m.run([&] {
        hook_timer();
        // The first call leaves IRQ 0 in service, so handled stays at 1 and nothing can end this
        // loop. The machine ends the run itself with code 4, and the return below is not reached.
        while (handled < 3) {
        }
        return 0;
    });
    EXPECT_EQ(irq_times.size(), 1u) << "IRQ 0 stays in service";
    EXPECT_EQ(code, 4);
    EXPECT_NE(m.message().find("never acknowledged"), std::string::npos) << m.message();
    EXPECT_TRUE(m.pic().in_service);
}

TEST_F(Interrupts, SpinningWithTheTimerMaskedEndsAFileRun) {
    Machine m;
    int code = m.run([&] {
        hook_timer();
        // Bit 0 of the mask holds IRQ 0 back, so the spin has no interrupt to wait for and the run
        // ends with code 4, as with a missing EOI.
        pc::out(0x21, 0x01);
        while (handled < 1) {
        }
        return 0;
    });
    EXPECT_EQ(code, 4);
    EXPECT_TRUE(irq_times.empty());
}

TEST_F(Interrupts, DisabledInterruptsLatchOneRequestTakenAtSti) {
    Machine m;
    nanos sti_at = 0;
    m.run([&] {
        hook_timer();
        pc::cli();
        wait_until(m, 200 * MS);  // three pulses come and go meanwhile
        sti_at = m.now();
        pc::sti();
        wait_until(m, 300 * MS);
        return 0;
    });
    // Pulses at 54.9, 109.9 and 164.8 ms share one latched request, taken at the sti. Those at
    // 219.7 and 274.6 ms arrive normally, which makes three calls.
    ASSERT_EQ(irq_times.size(), 3u);
    EXPECT_EQ(irq_times[0], sti_at) << "the latched request is taken at once, the others are lost";
    EXPECT_EQ(irq_times[1] / 1000, micros_of_clocks(4 * 65536)) << "the timer's own rhythm is kept";
    EXPECT_EQ(irq_times[2] / 1000, micros_of_clocks(5 * 65536));
}

TEST_F(Interrupts, UnmaskingLetsTheWaitingRequestIn) {
    Machine m;
    nanos before = 0;
    m.run([&] {
        hook_timer();
        pc::out(0x21, 0x01);
        wait_until(m, 100 * MS);
        EXPECT_TRUE(irq_times.empty());
        before = m.now();
        pc::out(0x21, 0x00);
        return 0;
    });
    ASSERT_EQ(irq_times.size(), 1u);
    // The port write takes 1 µs, and the request held since 54.9 ms is taken as it completes.
    EXPECT_EQ(irq_times[0], before + 1000) << "taken right after the port write";
}

TEST_F(Interrupts, EndOfInterruptFromTheMainFlowLetsTheWaitingRequestIn) {
    acknowledge = false;
    Machine m;
    nanos before = 0;
    m.run([&] {
        hook_timer();
        wait_until(m, 150 * MS);  // the first pulse is served, the second waits
        EXPECT_EQ(irq_times.size(), 1u);
        before = m.now();
        pc::out(0x20, 0x20);
        // With interrupts off from here, a request not taken at the EOI could not get in before
        // the run ends, so the second call proves when it was let in.
        pc::cli();
        wait_until(m, 160 * MS);
        return 0;
    });
    ASSERT_EQ(irq_times.size(), 2u);
    EXPECT_EQ(irq_times[1], before + 1000) << "taken right after the EOI, before the cli";
    // Retraces come every 14.268 ms. The eleventh is at 156.9 ms, before the key at 160 ms, and
    // the twelfth at 171.2 ms.
    EXPECT_EQ(m.frames(), 11u) << "no retrace out of its time";
}

TEST_F(Interrupts, RetracesAndInterruptsArriveInTimeOrder) {
    Machine m;
    testing_support::EventLog log;
    m.add_observer(&log);
    m.run([&] {
        hook_timer();
        wait_until(m, 1000 * MS);
        return 0;
    });
    // The log holds interrupts, EOIs and frames together, so sorted times show that the two
    // independent clocks are merged in order.
    EXPECT_TRUE(std::is_sorted(log.times.begin(), log.times.end()));
    auto count = [&](const std::string& what) {
        return std::count_if(log.lines.begin(), log.lines.end(),
                             [&](const std::string& l) { return l.find(what) != std::string::npos; });
    };
    EXPECT_EQ(count(" irq 0"), 18);
    EXPECT_EQ(count(" eoi"), 18);
    EXPECT_EQ(count(" frame "), 70);  // 70.086 Hz
}

TEST_F(Interrupts, StopRequestEndsTheRunAtTheNextPoint) {
    Machine m;
    int code = m.run([&] {
        hook_timer();
        while (handled < 5) {
        }
        // The request alone does not leave the body. The next port write is where the run ends, so
        // the failure line after it must not execute.
        m.request_stop(9);
        pc::out(0x80, 0);
        ADD_FAILURE() << "the run went on after the stop";
        return 0;
    });
    EXPECT_EQ(code, 9);
    EXPECT_EQ(irq_times.size(), 5u);
}
