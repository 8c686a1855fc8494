// The scroller band: feed timing, the ring's wrap, umlauts and the painted band.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "data/big_font.h"
#include "display/display.h"
#include "shell/shell.h"
#include "show_run.h"
#include "text_fx/text_fx.h"
#include "text_fx_bands.h"

using korvand::scroll_ring;
using testing_support::on_pc;
using testing_support::scroll_band;
using testing_support::scroll_band_after;

namespace {

// The ring is 7 rows of 128 columns, stored row by row. Masking with 127 folds a column past the
// end back to the start, so 128 reads column 0 and callers can count on across the wrap.
uint8_t ring_at(int row, int column) { return scroll_ring[row * 128 + (column & 127)]; }

// Compares 5 rows of 4 cells with the glyph's 20 font bytes, starting at ring row 1 because row 0
// holds the umlaut dots. Row 0, row 6 and the gap column after the glyph are left to the caller.
bool ring_glyph_is(int column, int glyph) {
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 4; ++c)
            if (ring_at(r + 1, column + c) != korvand::big_font[glyph * 20 + r * 4 + c]) return false;
    return true;
}

bool ring_is_empty() {
    for (uint8_t b : scroll_ring)
        if (b != 0) return false;
    return true;
}

// The ring and both positions are globals that outlive a test, so a test that counts feeds from
// zero has to call this first.
void reset_scroller() {
    korvand::scroll_clear();
    korvand::scroll_pos = 0;
    korvand::scroll_text_pos = 0;
}

}  // namespace

TEST(Scroller, FirstCharacterOnTheFifthStep) {
    // With junk in the ring beforehand, finding it empty proves that scroll_clear wrote it.
    std::memset(scroll_ring, 0x5A, sizeof scroll_ring);
    reset_scroller();
    EXPECT_TRUE(ring_is_empty());
    for (int step = 1; step <= 4; ++step) {
        korvand::scroll_feed("ok");
        EXPECT_EQ(korvand::scroll_pos, step);
        EXPECT_EQ(korvand::scroll_text_pos, 0);
        EXPECT_TRUE(ring_is_empty());
    }
    // A character takes five steps: four glyph columns and a gap. Step 5 draws 'o' (6Fh & 1Fh =
    // glyph 15) at column 80 + 5 = 85, just right of the window, which then shows columns 5 to 84.
    korvand::scroll_feed("ok");
    EXPECT_EQ(korvand::scroll_text_pos, 1);
    EXPECT_TRUE(ring_glyph_is(85, 15));
    for (int r = 0; r < 7; ++r) EXPECT_EQ(ring_at(r, 89), 0);
}

TEST(Scroller, FeedsBlanksPastTheEnd) {
    reset_scroller();
    // Steps 5 and 10 draw 'a' and 'b' at columns 85 and 90. After 14 steps the next draw is one
    // step away, due at column 95.
    for (int i = 0; i < 14; ++i) korvand::scroll_feed("ab");
    EXPECT_EQ(korvand::scroll_text_pos, 2);
    // Junk where the next character goes: the blank fed next must clear it.
    for (int r = 0; r < 6; ++r)
        for (int c = 95; c < 99; ++c) scroll_ring[r * 128 + c] = 0x5A;
    korvand::scroll_feed("ab");
    // The text position stays on the terminating zero, which is drawn as glyph 0, the blank.
    EXPECT_EQ(korvand::scroll_text_pos, 2);
    EXPECT_TRUE(ring_glyph_is(85, 1));
    EXPECT_TRUE(ring_glyph_is(90, 2));
    EXPECT_TRUE(ring_glyph_is(95, 0));
    for (int c = 95; c < 99; ++c) EXPECT_EQ(ring_at(0, c), 0);
}

TEST(Scroller, GlyphWrapsRoundTheRing) {
    std::memset(scroll_ring, 0x5A, sizeof scroll_ring);
    // From column 126 the glyph covers 126, 127, 0 and 1, and its gap falls on column 2. 'A' is
    // 41h: glyph 1, with dots because 41h & 60h is 40h.
    korvand::put_scroll_glyph(126, 'A');
    EXPECT_TRUE(ring_glyph_is(126, 1));
    for (int r = 1; r <= 5; ++r) EXPECT_EQ(ring_at(r, 2), 0) << r;  // the gap
    // Dots over glyph columns 0 and 2; the rest of the glyph's row 0 cleared.
    EXPECT_EQ(ring_at(0, 126), 0xFF);
    EXPECT_EQ(ring_at(0, 127), 0x00);
    EXPECT_EQ(ring_at(0, 0), 0xFF);
    EXPECT_EQ(ring_at(0, 1), 0x00);
    // Not written: row 0 over the gap, row 6, the neighbours.
    EXPECT_EQ(ring_at(0, 2), 0x5A);
    for (int c : {126, 127, 0, 1, 2}) EXPECT_EQ(ring_at(6, c), 0x5A);
    for (int r = 0; r < 7; ++r) {
        EXPECT_EQ(ring_at(r, 125), 0x5A);
        EXPECT_EQ(ring_at(r, 3), 0x5A);
    }
}

TEST(Scroller, MarksAndUmlautsAsFed) {
    // The low five bits of a code pick the glyph, and dots appear only when code & 60h is 40h. So
    // '|' (7Ch) gives 28 without dots, 'Y' (59h) gives 25 with them.
    struct Case {
        const char* text;
        int glyph;
        bool dots;
    } cases[] = {{"kyllA", 1, true}, {"|", 28, false}, {"{", 27, false}, {"`", 0, false}, {"Y", 25, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        reset_scroller();
        int n = static_cast<int>(std::strlen(c.text));
        // Stops on the step that draws the last character. For "kyllA" that is step 25, at column
        // 80 + 25 = 105.
        for (int i = 0; i < 5 * n; ++i) korvand::scroll_feed(c.text);
        int column = 80 + 5 * n;
        EXPECT_TRUE(ring_glyph_is(column, c.glyph));
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ(ring_at(0, column + k), c.dots && (k == 0 || k == 2) ? 0xFF : 0x00) << k;
    }
}

TEST(Scroller, BandMatchesTheTextStepByStep) {
    // Far enough for the ring to wrap several times and the text to scroll out.
    const char* text = "eliteitA`|{kyllA";
    korvand::screen_segment = 0xB800;
    emu::Machine m;
    // The fill differs from black, so cells the painter should blank but skips show up as a
    // mismatch.
    for (uint32_t i = 0; i < 4000; ++i) m.write8(0xB8000 + i, 0xDF);
    reset_scroller();
    on_pc(m, [&] { korvand::paint_scroll_band(); });
    EXPECT_EQ(scroll_band(m.screen()), scroll_band_after(text, 0));
    // 768 steps are six turns of the ring. The 16th and last character has left the window by step
    // 164, so the later steps check that fed blanks wipe old glyphs before they come round again.
    for (int step = 1; step <= 768; ++step) {
        korvand::scroll_feed(text);
        on_pc(m, [&] { korvand::paint_scroll_band(); });
        ASSERT_EQ(scroll_band(m.screen()), scroll_band_after(text, step)) << "step " << step;
    }
    EXPECT_EQ(scroll_band(m.screen()), (std::array<uint8_t, 560>{}));
    // Character bytes and the rows below the band stay as they were.
    for (uint32_t i = 0; i < 4000; ++i)
        if ((i & 1) == 0 || i >= 1120) {
            ASSERT_EQ(m.read8(0xB8000 + i), 0xDF) << i;
        }
}

TEST(Scroller, WindowRepeatsEvery128Steps) {
    korvand::screen_segment = 0xB000;
    // Neighbouring cells in a row differ by 37 and neighbouring rows by 128, modulo 256, so a
    // window shifted by one column or one row gives other attributes.
    for (int i = 0; i < 7 * 128; ++i) scroll_ring[i] = static_cast<uint8_t>(i * 37 + 1);
    std::array<uint8_t, 560> at0{}, at128{}, at100{};
    emu::Machine m;
    auto paint = [&](uint16_t pos, std::array<uint8_t, 560>& out) {
        korvand::scroll_pos = pos;
        on_pc(m, [&] { korvand::paint_scroll_band(); });
        for (int i = 0; i < 560; ++i) out[i] = m.read8(0xB0000 + 2 * i + 1);
    };
    paint(0, at0);
    paint(128, at128);
    paint(100, at100);
    EXPECT_EQ(at0, at128);
    for (int r = 0; r < 7; ++r) {
        EXPECT_EQ(at0[r * 80 + 5], ring_at(r, 5) & 0xEE);
        // At position 100, screen column 27 shows ring column 127 and column 28 wraps to ring
        // column 0. The painter clears bits 0 and 4 of each attribute, hence the mask EEh.
        EXPECT_EQ(at100[r * 80 + 27], ring_at(r, 127) & 0xEE);
        EXPECT_EQ(at100[r * 80 + 28], ring_at(r, 0) & 0xEE);
    }
}

TEST(BandPainters, PickTheirScreenByBitElevenOfTheSegment) {
    // The layouts write at screen_segment itself; the two band painters only ever
    // write to one of the two adapters.
    struct Case {
        uint16_t screen_segment;
        uint32_t painted;  // linear address of the screen the bands go to
    } const cases[] = {{0xB800, 0xB8000}, {0xB000, 0xB0000}, {0xB900, 0xB8000}, {0xA000, 0xB0000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.screen_segment);
        korvand::screen_segment = c.screen_segment;
        std::memset(korvand::word_buffer, 0xFF, sizeof korvand::word_buffer);
        std::memset(scroll_ring, 0xFF, sizeof scroll_ring);
        korvand::scroll_pos = 0;
        for (bool words : {true, false}) {
            SCOPED_TRACE(words ? "word band" : "scroller band");
            // A new machine for each band keeps one painter's output from passing for the other's.
            emu::Machine m;
            for (uint32_t screen : {0xB0000u, 0xB8000u})
                for (uint32_t i = 0; i < 4000; ++i) m.write8(screen + i, 0x00);
            on_pc(m, [&] {
                if (words)
                    korvand::paint_word_band(0);
                else
                    korvand::paint_scroll_band();
            });
            // The word band starts at row 6, so its first attribute is byte 6 * 160 + 1 = 961.
            // Both screens are read back, which also catches a write to the wrong one.
            const uint32_t first = words ? 961 : 1;
            const uint8_t lit = words ? 0xFF : 0xEE;
            for (uint32_t screen : {0xB0000u, 0xB8000u})
                for (uint32_t i = 0; i < 560; ++i)
                    ASSERT_EQ(m.read8(screen + first + 2 * i), screen == c.painted ? lit : 0x00)
                        << std::hex << screen << " cell " << std::dec << i;
        }
    }
    // The segment is a global, so the colour screen is put back for the tests that run later.
    korvand::screen_segment = 0xB800;
}
