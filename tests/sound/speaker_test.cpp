// The speaker output: frequencies of note bytes, the tone and gate port
// writes, and the two voices taking turns through the real tick handler.
#include <gtest/gtest.h>

#include <algorithm>

#include "shell/shell.h"
#include "sound/sound.h"
#include "sound_ports.h"
#include "timing/timing.h"

using namespace korvand;
using sound_testing::PortLog;
using sound_testing::PortWrite;
using sound_testing::run_on_pc;

namespace {

TEST(Speaker, NoteFrequencyByOctaveNibble) {
    struct Case {
        uint8_t n;
        uint16_t hz;
    } cases[] = {
        {0x50, 0}, {0x5B, 0}, {0x40, 0},    // shifts right would be: silent instead
        {0x60, 343}, {0x6B, 647},           // the table's Hz
        {0x70, 686}, {0x7A, 1222},          // doubled
        {0x8B, 2588},                       // four times
        {0x90, 2744}, {0xF0, static_cast<uint16_t>(343u << 9)},  // counts 3 and 9
        {0x00, static_cast<uint16_t>(343u << 10)},  // count 10, kept to 16 bits
        {0x3B, static_cast<uint16_t>(647u << 13)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.n));
        for (uint8_t ch = 0; ch < 2; ++ch) {
            speaker_freq[ch] = 77;
            speaker_note(ch, c.n, note_table[c.n & 0x0F]);
            EXPECT_EQ(speaker_freq[ch], c.hz);
        }
        speaker_rest(0);
        EXPECT_EQ(speaker_freq[0], 0);
        EXPECT_EQ(speaker_freq[1], c.hz);
    }
    speaker_freq[0] = speaker_freq[1] = 0;
}

TEST(Speaker, ToneWritesGateAndControlWordOnlyWhenOff) {
    struct Case {
        uint8_t port61;  // before the tone
        uint16_t hz;
        std::vector<std::pair<uint16_t, uint8_t>> writes;
    } cases[] = {
        {0x00, 19, {{0x61, 0x03}, {0x43, 0xB6}, {0x42, 0x4F}, {0x42, 0xF5}}},  // 62799
        {0x0C, 686, {{0x61, 0x0F}, {0x43, 0xB6}, {0x42, 0xCB}, {0x42, 0x06}}},  // 1739
        {0x03, 686, {{0x42, 0xCB}, {0x42, 0x06}}},  // already on: divisor only
        {0x01, 2588, {{0x42, 0xCD}, {0x42, 0x01}}},  // one bit set counts as on: 461
        {0x02, 343, {{0x42, 0x96}, {0x42, 0x0D}}},   // 3478
        {0x00, 18, {}},                              // too low: nothing at all
        {0x03, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.port61) << " " << std::dec << c.hz);
        PortLog log;
        emu::nanos before = 0, after = 0;
        run_on_pc(log, [&] {
            pc::out(0x61, c.port61);
            log.writes.clear();
            before = emu::Machine::current()->now();
            speaker_tone(c.hz);
            after = emu::Machine::current()->now();
        });
        std::vector<std::pair<uint16_t, uint8_t>> got;
        for (const PortWrite& w : log.writes) got.emplace_back(w.port, w.value & (w.port == 0x61 ? 0xEF : 0xFF));
        EXPECT_EQ(got, c.writes);
        if (c.writes.empty()) {
            EXPECT_EQ(after, before) << "no port was touched";
        }
    }
}

TEST(Speaker, OffClearsOnlyTheGateBits) {
    for (uint8_t v : {0x03, 0x0F, 0x0E, 0x00}) {
        PortLog log;
        run_on_pc(log, [&] {
            pc::out(0x61, v);
            speaker_off();
        });
        ASSERT_EQ(log.writes.size(), 2u);
        EXPECT_EQ(log.writes[1].value & 0xEF, v & 0x0C) << int(v);
    }
}

// What the speaker did on each tick: the divisor it was set to (0 for none),
// whether the control word went out, whether port 61h was written with the
// gate bits clear.
struct TickSound {
    std::vector<uint16_t> divisor;
    std::vector<bool> control_word;
    std::vector<bool> off;
};

TickSound speaker_per_tick(uint8_t adlib, int ticks) {
    sound_on = 1;
    use_adlib = adlib;
    song_order_pos = 0;
    song_pattern = 2;
    song_row = 0;
    speaker_freq[0] = speaker_freq[1] = 0;
    PortLog log;
    emu::nanos removed = 0;
    run_on_pc(log, [&] {
        install_tick_clock();
        while (tick_count < ticks) {
        }
        removed = emu::Machine::current()->now();
        remove_tick_clock();
    }, true);
    TickSound s;
    // Group the writes by the timer interrupt that made them.
    size_t w = 0;
    for (size_t k = 0; k < log.irqs.size() && int(k) < ticks; ++k) {
        emu::nanos end = std::min(k + 1 < log.irqs.size() ? log.irqs[k + 1] : removed, removed);
        uint16_t divisor = 0;
        bool control = false, low = true, off = false;
        for (; w < log.writes.size() && log.writes[w].t < end; ++w) {
            const PortWrite& p = log.writes[w];
            if (p.t < log.irqs[k]) continue;
            if (p.port == 0x43 && p.value == 0xB6) control = true;
            if (p.port == 0x61 && (p.value & 3) == 0) off = true;
            if (p.port == 0x42) {
                divisor = low ? p.value : static_cast<uint16_t>(divisor | p.value << 8);
                low = !low;
            }
        }
        s.divisor.push_back(divisor);
        s.control_word.push_back(control);
        s.off.push_back(off);
    }
    sound_on = 0;
    use_adlib = 0;
    return s;
}

TEST(Speaker, VoicesTakeTurnsZeroOneOneZeroOverARow) {
    TickSound s = speaker_per_tick(0, 24);
    ASSERT_EQ(s.divisor.size(), 24u);
    // Pattern 2 rows 0..5 (ch0/ch1): C-7/C-7 both 686 Hz, rests, C-5/hold
    // silent, rest/hold, C-6/C-7 343/686 Hz, rests.
    const uint16_t expected[24] = {1739, 1739, 1739, 1739, 0, 0, 0, 0, 0, 0, 0, 0,
                                   0,    0,    0,    0,    3478, 1739, 1739, 3478, 0, 0, 0, 0};
    for (int k = 0; k < 24; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(s.divisor[k], expected[k]);
        // The control word goes out only when the tone starts from off.
        EXPECT_EQ(s.control_word[k], expected[k] != 0 && (k == 0 || expected[k - 1] == 0));
        // A silent voice's tick switches the speaker off, even when it already is.
        EXPECT_EQ(s.off[k], expected[k] == 0);
    }
}

TEST(Speaker, UntouchedWhenTheAdlibPlays) {
    TickSound s = speaker_per_tick(1, 12);
    ASSERT_EQ(s.divisor.size(), 12u);
    for (size_t k = 0; k < s.divisor.size(); ++k) {
        EXPECT_EQ(s.divisor[k], 0) << k;
        EXPECT_FALSE(s.off[k]) << k;
    }
    EXPECT_EQ(speaker_voice, 0);
}

}  // namespace
