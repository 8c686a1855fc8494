// DOS services, the keyboard queue, the BIOS timer and the ports nothing answers.
#include <gtest/gtest.h>

#include <vector>

#include "emu/machine.h"
#include "platform/pc.h"

using emu::Machine;
using emu::nanos;

namespace {

// Each test runs a small program inside an emulated Machine and checks the DOS calls, BIOS data
// and ports it used. Results are mostly captured by reference in the program's lambda and compared
// once run returns. Time is the machine's own: a key pushed with a time arrives at that emulated
// moment, so a blocking read doubles as a way to let the clock advance.
constexpr nanos MS = 1'000'000;

// Exists only for its address; no test here lets it run as an interrupt handler.
void noop_handler() {}

// Joins the BIOS tick count at 0040:006C, low byte first: AF 00 18 00 gives 1800AFh.
uint32_t time_of_day(const Machine& m) {
    uint32_t t = 0;
    for (int i = 0; i < 4; ++i) t |= uint32_t(m.read8(0x46C + i)) << (8 * i);
    return t;
}

}  // namespace

TEST(Dos, VectorsReadBackAsSet) {
    Machine m;
    pc::far_ptr power_on{}, installed{}, restored{}, ours{};
    m.run([&] {
        power_on = pc::dos_get_vector(0x08);
        ours = pc::vector_of(noop_handler);
        pc::dos_set_vector(0x08, ours);
        installed = pc::dos_get_vector(0x08);
        // The power-on vector goes back before the program ends, so the table bytes checked after
        // the run are its own.
        pc::dos_set_vector(0x08, power_on);
        restored = pc::dos_get_vector(0x08);
        return 0;
    });
    EXPECT_EQ(power_on.segment, 0xF000);
    EXPECT_EQ(power_on.offset, 0xFEA5);
    EXPECT_EQ(installed.segment, ours.segment);
    EXPECT_EQ(installed.offset, ours.offset);
    EXPECT_EQ(restored.segment, 0xF000);
    EXPECT_EQ(restored.offset, 0xFEA5);
    // The table itself, at 0000:0020: offset then segment, low bytes first.
    EXPECT_EQ(m.read8(0x20), 0xA5);
    EXPECT_EQ(m.read8(0x21), 0xFE);
    EXPECT_EQ(m.read8(0x22), 0x00);
    EXPECT_EQ(m.read8(0x23), 0xF0);
}

TEST(Dos, EachRoutineHasOneAddress) {
    Machine m;
    m.run([&] {
        pc::far_ptr a = pc::vector_of(noop_handler);
        pc::far_ptr b = pc::vector_of(noop_handler);
        // A lambda without captures converts to a plain function pointer, which makes it a second
        // routine with its own address.
        pc::far_ptr c = pc::vector_of([] {});
        EXPECT_EQ(a.offset, b.offset);
        EXPECT_NE(a.offset, c.offset);
        return 0;
    });
}

TEST(Dos, KeyTestNeverWaitsAndReadWaitsForATimedKey) {
    Machine m;
    // Both keys arrive at the same moment, so after the first is read the second is already
    // waiting.
    m.keyboard().push('a', 2000 * MS);
    m.keyboard().push(27, 2000 * MS);
    bool early = true, late = false;
    uint8_t first = 0, second = 0;
    nanos first_at = 0, second_at = 0;
    m.run([&] {
        early = pc::dos_key_waiting();
        first = pc::dos_read_key();
        first_at = m.now();
        late = pc::dos_key_waiting();
        second = pc::dos_read_key();
        second_at = m.now();
        return 0;
    });
    EXPECT_FALSE(early);
    EXPECT_EQ(first, 'a');
    EXPECT_EQ(first_at, 2000 * MS) << "the read returns when the key arrives";
    EXPECT_TRUE(late);
    EXPECT_EQ(second, 27);
    EXPECT_LT(second_at - first_at, 1 * MS) << "a key already typed is read at once";
}

// The waiting test has to stay true between the two halves of an extended key, or the loop would
// stop after the 00h.
TEST(Dos, ExtendedKeysArriveAsZeroThenScanCode) {
    Machine m;
    m.keyboard().push_extended(0x48);
    std::vector<uint8_t> got;
    m.run([&] {
        while (pc::dos_key_waiting()) got.push_back(pc::dos_read_key());
        return 0;
    });
    EXPECT_EQ(got, (std::vector<uint8_t>{0x00, 0x48}));
}

TEST(Dos, ReadingWithNoKeysLeftEndsAFileRun) {
    Machine m;
    m.keyboard().push('1');
    bool after = false;
    int code = m.run([&] {
        pc::dos_read_key();
        // The second read never returns: the run ends inside it with code 3, so the assignment
        // below isn't reached.
        pc::dos_read_key();
        after = true;
        return 0;
    });
    EXPECT_EQ(code, 3);
    EXPECT_FALSE(after);
    EXPECT_NE(m.message().find("no keys are left"), std::string::npos);
}

TEST(Dos, LiveKeyboardWaitsUntilTheHostStopsTheRun) {
    // With a live keyboard the read waits for keys from the host; here an
    // observer plays the host that stops the run after one emulated second.
    struct Stopper : emu::Observer {
        void retrace(nanos t, Machine& m) override {
            if (t >= 1000 * MS) m.request_stop(130);
        }
    } stopper;
    Machine m;
    m.add_observer(&stopper);
    // Without this the read would end the run with code 3, as in the test before. The stopper is
    // declared ahead of the machine and so outlives it.
    m.keyboard().live = true;
    int code = m.run([&] {
        pc::dos_read_key();
        return 0;
    });
    EXPECT_EQ(code, 130);
    EXPECT_EQ(m.message(), "");
    EXPECT_GE(m.now(), 1000 * MS);
}

TEST(Dos, ExitEndsTheProgramWithItsCode) {
    Machine m;
    // The return type is spelled out because the body has no return statement to deduce int from.
    int code = m.run([&]() -> int {
        pc::dos_exit(42);
    });
    EXPECT_EQ(code, 42);
    EXPECT_EQ(m.message(), "");
}

TEST(BiosTimer, CountsTheTimeOfDayAt18Hz) {
    Machine m;
    m.run([&] {
        // The key at ten seconds keeps the program waiting while the timer interrupts arrive.
        m.keyboard().push('k', 10'000 * MS);
        pc::dos_read_key();
        return 0;
    });
    EXPECT_EQ(time_of_day(m), 182u);  // 10 s × 18.2065 Hz
    EXPECT_FALSE(m.pic().in_service) << "it acknowledges the PIC";
}

TEST(BiosTimer, WrapsAtMidnight) {
    Machine m;
    const uint32_t last = 0x1800AF;  // the final tick of a day
    for (int i = 0; i < 4; ++i) m.write8(0x46C + i, uint8_t(last >> (8 * i)));
    m.run([&] {
        // A tick comes about every 55 ms, so 60 ms holds one: enough to pass the day's last count,
        // and too short for a second.
        m.keyboard().push('k', 60 * MS);
        pc::dos_read_key();
        return 0;
    });
    EXPECT_EQ(time_of_day(m), 0u);
    EXPECT_EQ(m.read8(0x470), 1) << "the midnight flag";
}

TEST(Ports, UnmappedPortsReadFFAndIgnoreWrites) {
    Machine m;
    const uint16_t ports[] = {0x00, 0x60, 0x80, 0x201, 0x2F8, 0x3F8, 0xFFFF};
    m.run([&] {
        for (uint16_t p : ports) {
            SCOPED_TRACE(p);
            EXPECT_EQ(pc::in(p), 0xFF);
            pc::out(p, 0x00);
            EXPECT_EQ(pc::in(p), 0xFF);
        }
        return 0;
    });
    // The writes of 00h to the unmapped ports left the timer's divisor and the interrupt flag
    // alone.
    EXPECT_EQ(m.pit().channel(0).divisor, 65536u);
    EXPECT_TRUE(m.interrupts_enabled());
}

TEST(Ports, SystemPortGatesTheSpeaker) {
    Machine m;
    struct Case {
        uint8_t value;
        // True only when bits 0 and 1 are both set: 03h and FFh pass, while FCh has neither.
        bool speaker;
    } cases[] = {{0x00, false}, {0x01, false}, {0x02, false}, {0x03, true}, {0xFF, true}, {0xFC, false}};
    m.run([&] {
        pc::out(0x43, 0xB6);
        // Low byte, then high byte: 04A9h is 1193, and 1193182 / 1193 gives the 1000.15 Hz checked
        // at the end.
        pc::out(0x42, 0xA9);
        pc::out(0x42, 0x04);  // 1193: 1 kHz
        for (const Case& c : cases) {
            SCOPED_TRACE(int(c.value));
            pc::out(0x61, c.value);
            EXPECT_EQ(m.system_port().speaker_on(), c.speaker);
            // The mask leaves out bit 4, which changes by itself with time, as the next test
            // shows.
            EXPECT_EQ(pc::in(0x61) & 0x0F, c.value & 0x0F) << "the low bits read back";
            EXPECT_EQ(m.pit().channel(2).gate, (c.value & 1) != 0);
        }
        return 0;
    });
    EXPECT_NEAR(m.pit().tone_hz(), 1000.15, 0.01);
}

TEST(Ports, SystemPortShowsTheRefreshToggle) {
    Machine m;
    int toggles = 0;
    m.run([&] {
        // Bit 4 toggles every 15 µs: 60 reads 1 µs apart see it change about four times.
        uint8_t last = pc::in(0x61) & 0x10;
        for (int i = 0; i < 60; ++i) {
            uint8_t now = pc::in(0x61) & 0x10;
            toggles += now != last;
            last = now;
        }
        return 0;
    });
    // 60 µs holds four periods of 15 µs; one either way allows for where in a period the reads
    // begin and what they cost.
    EXPECT_GE(toggles, 3);
    EXPECT_LE(toggles, 5);
}
