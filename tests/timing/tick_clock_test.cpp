// The tick handler and the installation of the tick clock, on the emulated PC
// with recording stand-ins for the sound routines.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fakes.h"
#include "platform/pc.h"
#include "shell/shell.h"
#include "timing/timing.h"

using emu::Machine;
using emu::nanos;
using timing_fakes::calls;
using timing_fakes::MachineLog;

namespace {

constexpr nanos MS = 1'000'000;

// Nanoseconds of `counts` periods of the 1 193 182 Hz timer clock.
nanos clocks(uint64_t counts) { return counts * 1'000'000'000 / 1'193'182; }

// The log and the show's globals outlive a test, so each test starts from a reset. Tests that loop
// over cases reset again themselves.
class TickClock : public testing::Test {
protected:
    void SetUp() override { timing_fakes::reset(); }
};

// Installs the clock and waits until `ticks` ticks have been counted.
void run_ticks(Machine& m, uint16_t ticks) {
    // The clock is still installed when this returns, so the caller sees the state left by the
    // last tick, without the effects of a removal.
    m.run([&] {
        korvand::install_tick_clock();
        while (korvand::tick_count < ticks) {
        }
        return 0;
    });
}

// The log split at each "irq": element k holds what tick k + 1 did.
std::vector<std::vector<std::string>> by_tick(const std::vector<std::string>& log) {
    std::vector<std::vector<std::string>> ticks;
    for (const std::string& line : log) {
        // Lines logged before the first interrupt belong to the installation and are dropped. The
        // "irq" line itself stays as the first element of its tick.
        if (line == "irq") ticks.emplace_back();
        if (!ticks.empty()) ticks.back().push_back(line);
    }
    return ticks;
}

uint16_t ticks_counted() { return korvand::tick_count; }

// Gives the first match, or calls.size() when the line is absent.
size_t index_of(const std::string& line) {
    return static_cast<size_t>(std::find(calls.begin(), calls.end(), line) - calls.begin());
}

// Counted inside an interrupt handler and read by the main program, hence the shared type.
pc::irq_shared<uint16_t> previous_calls;

// A previous timer handler of the program's own, to see where chained ticks go.
void previous_handler() {
    previous_calls += 1;
    // The tick handler leaves the EOI to the handler it chains to. Without it the PIC would hold
    // back further timer interrupts.
    pc::out(0x20, 0x20);
}

}  // namespace

TEST_F(TickClock, EachTickCountsAcknowledgesOrChainsThenPlaysItsDevice) {
    // What the ticks of two song rows do: the previous handler takes every
    // fourth (it steps the time of day and sends the EOI itself), the song
    // steps on the tick that finds tick_phase at 0, and the speaker voices take
    // turns two ticks each.
    struct Tick {
        bool chained;
        bool music;
        int voice;
    } const row[] = {
        {false, true, 0}, {false, false, 1}, {false, false, 1}, {true, false, 0},
        {false, true, 0}, {false, false, 1}, {false, false, 1}, {true, false, 0},
    };
    struct Device {
        const char* name;
        uint8_t sound_on, use_adlib;
    } const devices[] = {{"none", 0, 0}, {"speaker", 1, 0}, {"adlib", 1, 1}};
    for (const Device& d : devices) {
        SCOPED_TRACE(d.name);
        timing_fakes::reset();
        korvand::sound_on = d.sound_on;
        korvand::use_adlib = d.use_adlib;
        Machine m;
        MachineLog log(m);
        m.add_observer(&log);
        run_ticks(m, 8);
        auto ticks = by_tick(calls);
        ASSERT_EQ(ticks.size(), 8u);
        uint32_t tod = 0;
        // The EOI comes before any sound work. A chained tick logs the same port write as the
        // others, so only the time of day, which steps on ticks 4 and 8, tells them apart.
        for (size_t k = 0; k < 8; ++k) {
            SCOPED_TRACE(k + 1);
            if (row[k].chained) ++tod;
            std::vector<std::string> want{"irq", "out 20 20", "eoi tod=" + std::to_string(tod)};
            if (d.sound_on && row[k].music) want.push_back("music_step");
            if (d.sound_on && !d.use_adlib) want.push_back("speaker_update voice=" + std::to_string(row[k].voice));
            EXPECT_EQ(ticks[k], want);
        }
        EXPECT_EQ(ticks_counted(), 8);
        EXPECT_EQ(korvand::tick_phase, 0) << "two whole rows, or never moved";
        EXPECT_EQ(korvand::speaker_voice, 0);
    }
}

// Stops inside a row, because after a whole number of rows phase and voice are back at 0. Six
// ticks leave phase 6 mod 4 = 2 and seven leave 3; both are in the two-tick turn of voice 1.
TEST_F(TickClock, PhaseAndVoiceMidRow) {
    struct Case {
        uint8_t sound_on, use_adlib;
        uint16_t ticks;
        uint8_t phase, voice;
    } const cases[] = {
        {0, 0, 6, 0, 0},  // no sound: the phase never moves
        {1, 0, 6, 2, 1},
        {1, 0, 7, 3, 1},
        {1, 1, 6, 2, 0},  // AdLib: no voice is ever chosen
        {1, 1, 7, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.sound_on) << int(c.use_adlib) << " " << c.ticks);
        timing_fakes::reset();
        korvand::sound_on = c.sound_on;
        korvand::use_adlib = c.use_adlib;
        Machine m;
        run_ticks(m, c.ticks);
        EXPECT_EQ(korvand::tick_phase, c.phase);
        EXPECT_EQ(korvand::speaker_voice, c.voice);
    }
}

TEST_F(TickClock, TimeOfDayKeepsItsPaceThroughTheShow) {
    Machine m;
    MachineLog log(m);
    m.add_observer(&log);
    run_ticks(m, korvand::SHOW_TICKS);
    // One interrupt per counted tick: none is lost or left uncounted over the whole show.
    ASSERT_EQ(log.irq_times.size(), korvand::SHOW_TICKS);
    EXPECT_EQ(timing_fakes::time_of_day(m), korvand::SHOW_TICKS / 4u);
    ASSERT_EQ(log.chained_times.size(), korvand::SHOW_TICKS / 4u);
    // Chained ticks come four fast periods apart: the standard 18.2 Hz.
    for (size_t k = 1; k < log.chained_times.size(); ++k) {
        // Four periods of 16384 clocks make 65536, the BIOS's own period. The 1 ns tolerance
        // covers the rounding down to whole nanoseconds.
        nanos gap = log.chained_times[k] - log.chained_times[k - 1];
        ASSERT_NEAR(static_cast<double>(gap), static_cast<double>(clocks(65536)), 1.0) << k;
    }
    // The fast ticks themselves: 16384 clocks apart from the last divisor write.
    nanos first = log.irq_times.front();
    nanos last = log.irq_times.back();
    // 4608 ticks have 4607 gaps between them. Measuring the whole span shows up a small drift that
    // a single gap would hide.
    EXPECT_NEAR(static_cast<double>(last - first), static_cast<double>(clocks(16384ull * 4607)), 1.0);
}

TEST_F(TickClock, InstallResetsSoundThenHooksThenSpeedsUp) {
    // The starting values are all nonzero, so the zeros checked after the installation can only
    // come from its reset.
    korvand::sound_on = 1;
    korvand::tick_phase = 3;
    korvand::speaker_voice = 1;
    Machine m;
    MachineLog log(m);
    m.add_observer(&log);
    m.run([&] {
        korvand::tick_count = 77;
        korvand::install_tick_clock();
        // Still 0 because the first tick is a full period away, about 13.7 ms of emulated time.
        EXPECT_EQ(ticks_counted(), 0);
        EXPECT_EQ(korvand::tick_phase, 0);
        EXPECT_EQ(korvand::speaker_voice, 0);
        return 0;
    });
    // The sound is reset before the hook, since from then on a tick may call music_step. The rate
    // rises last, so the BIOS handler never runs at four times its speed. Control byte 36h selects
    // channel 0, low byte then high byte, mode 3; the bytes 00h and 40h make 4000h = 16384.
    const std::vector<std::string> want{"sound_init", "int 21 ax=3508", "int 21 ax=2508",
                                        "out 43 36",  "out 40 00",      "out 40 40"};
    EXPECT_EQ(calls, want);
    EXPECT_EQ(m.pit().channel(0).divisor, 16384u);
}

TEST_F(TickClock, WithoutSoundInstallAndRemoveTouchNoDevice) {
    Machine m;
    MachineLog log(m);
    m.add_observer(&log);
    m.run([&] {
        korvand::install_tick_clock();
        korvand::remove_tick_clock();
        return 0;
    });
    // The fixture's reset leaves sound_on at 0, and both calls have to respect that.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "sound_init"), 0);
}

TEST_F(TickClock, RemovalRestoresTheSavedVectorAndTheStandardRate) {
    // The first pass saves the BIOS handler, the second a handler of the test's own. This shows
    // that the saved vector is used, not a fixed BIOS address.
    for (bool own_previous : {false, true}) {
        SCOPED_TRACE(own_previous);
        timing_fakes::reset();
        previous_calls = 0;
        korvand::sound_on = 1;
        Machine m;
        MachineLog log(m);
        m.add_observer(&log);
        pc::far_ptr before{}, after{};
        size_t irqs_while_installed = 0;
        uint16_t previous_while_installed = 0;
        nanos removed_at = 0;
        m.run([&] {
            // Has to come before the installation, which saves whatever vector it finds.
            if (own_previous) pc::dos_set_vector(0x08, pc::vector_of(previous_handler));
            before = pc::dos_get_vector(0x08);
            korvand::install_tick_clock();
            // 20 ticks make five chained ones, the numbers checked below.
            while (korvand::tick_count < 20) {
            }
            korvand::remove_tick_clock();
            removed_at = m.now();
            irqs_while_installed = log.irq_times.size();
            previous_while_installed = previous_calls;
            after = pc::dos_get_vector(0x08);
            // The key arrives a second after the removal and the read blocks until then, so the
            // machine keeps running at the standard rate. At 54.9 ms a period that second holds 18
            // interrupts.
            m.keyboard().push(27, removed_at + 1000 * MS);
            pc::dos_read_key();
            return 0;
        });
        EXPECT_EQ(after.segment, before.segment);
        EXPECT_EQ(after.offset, before.offset);
        EXPECT_EQ(korvand::old_timer_vector.segment, before.segment);
        EXPECT_EQ(korvand::old_timer_vector.offset, before.offset);
        if (!own_previous) {
            EXPECT_EQ(before.segment, emu::Machine::BIOS_TIMER.segment);
            EXPECT_EQ(before.offset, emu::Machine::BIOS_TIMER.offset);
        } else {
            EXPECT_EQ(previous_while_installed, 5) << "ticks 4, 8, ..., 20 went to the saved handler";
        }
        EXPECT_EQ(ticks_counted(), 20) << "kept after removal, and no longer counted";
        // A divisor written as 0 counts as 65536 in the timer chip.
        EXPECT_EQ(m.pit().channel(0).divisor, 65536u);

        // Removal: vector first, then the standard rate, then the sound reset.
        size_t set_vector = index_of("int 21 ax=2508");
        size_t restore = calls.size();
        // Searches backwards for the last vector call, which is the removal's. Earlier ones come
        // from the installation and, in the second pass, from the test's own hook. Testing i
        // before the decrement ends the loop at 0 without wrapping the unsigned index.
        for (size_t i = calls.size(); i-- > 0;)
            if (calls[i] == "int 21 ax=2508") {
                restore = i;
                break;
            }
        // Equal indices would mean a single vector call in the log, so no separate one for the
        // removal.
        ASSERT_LT(set_vector, restore);
        // Five lines cover the removal exactly; the key read that follows is left out.
        const std::vector<std::string> tail(calls.begin() + static_cast<long>(restore), calls.begin() + static_cast<long>(restore) + 5);
        EXPECT_EQ(tail, (std::vector<std::string>{"int 21 ax=2508", "out 43 36", "out 40 00", "out 40 00", "sound_init"}));

        // Afterwards the timer runs at 18.2 Hz again, every tick to the saved handler.
        std::vector<nanos> later(log.irq_times.begin() + static_cast<long>(irqs_while_installed), log.irq_times.end());
        ASSERT_EQ(later.size(), 18u);
        // Starts at the second interrupt, since each gap needs the one before it.
        for (size_t k = 1; k < later.size(); ++k)
            EXPECT_NEAR(static_cast<double>(later[k] - later[k - 1]), static_cast<double>(clocks(65536)), 1.0);
        if (own_previous) {
            // The test's handler does not step the time of day, so its own counter is checked: 5
            // chained ticks and 18 direct ones make 23.
            EXPECT_EQ(static_cast<uint16_t>(previous_calls), 5 + 18);
        } else {
            EXPECT_EQ(timing_fakes::time_of_day(m), 5u + 18u);
        }
    }
}

// The divisor goes out as two bytes through one port, so an interrupt between them could find it
// half written.
TEST_F(TickClock, TimerDivisorIsWrittenWithInterruptsDisabled) {
    struct Write {
        uint16_t port;
        uint8_t value;
        bool interrupts;
        // EXPECT_EQ compares the vectors element by element and needs this operator.
        bool operator==(const Write&) const = default;
    };
    struct Writes : emu::Observer {
        Machine* m = nullptr;
        std::vector<Write> seen;
        void port_write(nanos, uint16_t port, uint8_t value) override {
            // The interrupt flag is sampled at the moment of the write; read after the run it
            // would say nothing about the sequence.
            seen.push_back({port, value, m->interrupts_enabled()});
        }
    };
    struct Case {
        uint8_t high;
        // The low byte is written as 0, so the divisor is 256 times the high byte: 9Ch gives
        // 39936, and 0 stands for 65536.
        uint32_t divisor;
    } const cases[] = {{0x40, 16384}, {0x00, 65536}, {0x9C, 0x9C00}, {0x01, 256}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.high));
        Machine m;
        Writes w;
        w.m = &m;
        m.add_observer(&w);
        bool enabled_after = false;
        m.run([&] {
            korvand::set_timer_divisor(c.high);
            enabled_after = m.interrupts_enabled();
            return 0;
        });
        EXPECT_EQ(w.seen, (std::vector<Write>{{0x43, 0x36, false}, {0x40, 0x00, false}, {0x40, c.high, false}}));
        EXPECT_TRUE(enabled_after);
        EXPECT_EQ(m.pit().channel(0).divisor, c.divisor);
        EXPECT_EQ(m.pit().channel(0).mode, 3);
    }
}

TEST_F(TickClock, VectorIsSwappedWithInterruptsDisabled) {
    // No tick may find vector 08h half-written, at install or at removal.
    struct VectorCalls : emu::Observer {
        Machine* m = nullptr;
        std::vector<std::pair<uint16_t, bool>> seen;  // AX, interrupts enabled
        void interrupt_call(nanos, uint8_t number, uint16_t ax) override {
            // AH 35h reads a vector and 25h sets one; other DOS calls are ignored.
            if (number == 0x21 && (ax >> 8 == 0x25 || ax >> 8 == 0x35)) seen.emplace_back(ax, m->interrupts_enabled());
        }
    };
    Machine m;
    VectorCalls v;
    v.m = &m;
    m.add_observer(&v);
    bool enabled_after_install = false, enabled_after_removal = false;
    m.run([&] {
        korvand::install_tick_clock();
        enabled_after_install = m.interrupts_enabled();
        // These ticks also prove that interrupts really arrive after the installation, as the loop
        // could not end without them.
        while (korvand::tick_count < 3) {
        }
        korvand::remove_tick_clock();
        enabled_after_removal = m.interrupts_enabled();
        return 0;
    });
    using Call = std::pair<uint16_t, bool>;
    // The installation reads the old vector and sets the new one; the removal only sets, using the
    // saved copy. The flag is false for the read too, so reading and replacing form one
    // uninterrupted step.
    EXPECT_EQ(v.seen, (std::vector<Call>{{0x3508, false}, {0x2508, false}, {0x2508, false}}));
    EXPECT_TRUE(enabled_after_install);
    EXPECT_TRUE(enabled_after_removal);
}
