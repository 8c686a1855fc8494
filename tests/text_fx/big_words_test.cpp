// The big-letter word band: font, centring, umlaut dots, fade masks.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "data/big_font.h"
#include "shell/shell.h"
#include "show_run.h"
#include "text_fx/text_fx.h"

using korvand::word_buffer;
using testing_support::on_pc;

namespace {

using Glyph = std::array<uint8_t, 20>;

// Copies the 5x4 block starting at this column from buffer rows 1 to 5. Row 0 is left out because
// the umlaut dots go there, so a dotted capital compares equal to the plain glyph. A column above
// 76 would run into the next row.
Glyph glyph_in_buffer(int column) {
    Glyph g{};
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 4; ++c) g[r * 4 + c] = word_buffer[(r + 1) * 80 + column + c];
    return g;
}

// The font is a flat run of 20-byte glyphs, five rows of 4 bytes, in the order glyph_in_buffer
// collects them, so the two results compare directly. The index is not checked.
Glyph font_glyph(int index) {
    Glyph g{};
    std::memcpy(g.data(), korvand::big_font + index * 20, 20);
    return g;
}

// Lowest and highest column lit in any row, -1 when the band is empty.
std::pair<int, int> lit_columns() {
    // Columns run left to right in the outer loop, so the first hit fixes lo and later hits move
    // hi.
    int lo = -1, hi = -1;
    for (int col = 0; col < 80; ++col)
        for (int row = 0; row < 7; ++row)
            if (word_buffer[row * 80 + col] != 0) {
                if (lo < 0) lo = col;
                hi = col;
            }
    return {lo, hi};
}

}  // namespace

TEST(BigFont, GlyphsAsDrawn) {
    // Row by row, as the letters were designed.
    EXPECT_EQ(font_glyph(0), Glyph{});
    // A glyph's index is the low five bits of its character code: 1 is A, 11 is K, 24 is X, and 27
    // and 28 belong to "{" and "|".
    EXPECT_EQ(font_glyph(1), (Glyph{0xF0, 0xFF, 0xFF, 0xF0, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0xFF,
                                    0xFF, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0xFF}));
    EXPECT_EQ(font_glyph(11), (Glyph{0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0xF0, 0x0F, 0xFF, 0x0F,
                                     0xF0, 0x00, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0xFF}));
    EXPECT_EQ(font_glyph(24), (Glyph{0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xF0, 0x0F, 0x00, 0xFF,
                                     0xFF, 0xF0, 0x0F, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(font_glyph(27), (Glyph{0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF,
                                     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0xFF}));
    EXPECT_EQ(font_glyph(28), (Glyph{0xFF, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0xFF, 0xFF,
                                     0x00, 0x00, 0x0F, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00}));
    // Only the four half-block attributes occur.
    for (int i = 0; i < korvand::BIG_FONT_GLYPHS * 20; ++i) {
        uint8_t b = korvand::big_font[i];
        ASSERT_TRUE(b == 0x00 || b == 0x0F || b == 0xF0 || b == 0xFF) << i;
    }
}

TEST(BigWords, CentredWords) {
    // A letter takes 5 columns, 4 drawn and 1 gap, so n letters start at 40 - 5n/2, the half
    // rounded down, and end at start + 5n - 2. For the 9 letters of "robotteja" that is 40 - 22 =
    // 18 and 18 + 45 - 2 = 61. Sixteen letters start at 0 and leave no room for more.
    struct Case {
        std::string word;
        int first, last;  // columns of the first letter's left and the last letter's right edge
    } cases[] = {
        {"or", 35, 43},
        {"robotteja", 18, 61},
        {"pelastamaan", 13, 66},
        {"x", 38, 41},
        {"tulevaisuudesta", 3, 76},
        {"abcdefghijklmnop", 0, 78},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        korvand::draw_big_word(c.word.c_str());
        EXPECT_EQ(glyph_in_buffer(c.first), font_glyph(c.word.front() & 0x1F));
        EXPECT_EQ(glyph_in_buffer(c.last - 3), font_glyph(c.word.back() & 0x1F));
        auto [lo, hi] = lit_columns();
        // Bounds, not equality: first and last are the edges of the 4-column letter boxes, and a
        // glyph need not light its outer columns.
        EXPECT_GE(lo, c.first);
        EXPECT_LE(hi, c.last);
        // Every gap column after a letter stays dark.
        for (int col = c.first + 4; col < c.last; col += 5)
            for (int row = 0; row < 7; ++row) ASSERT_EQ(word_buffer[row * 80 + col], 0) << col;
        for (int col = 0; col < 80; ++col) ASSERT_EQ(word_buffer[6 * 80 + col], 0);
    }
}

TEST(BigWords, UmlautDotsAndBlanks) {
    korvand::draw_big_word("hAneen");  // starts at column 25
    // The capital is the second letter, at 25 + 5 = 30. Its case adds the dots above the box's
    // outer columns, 30 and 33, but the glyph itself is still number 1.
    EXPECT_EQ(glyph_in_buffer(30), font_glyph(1));
    for (int col = 0; col < 80; ++col)
        EXPECT_EQ(word_buffer[col], col == 30 || col == 33 ? 0xFF : 0x00) << col;

    // "a" and "A" share a glyph; "`" and the space are letter-wide blanks without dots.
    for (const char* word : {"a`a", "a a", "A`A"}) {
        SCOPED_TRACE(word);
        korvand::draw_big_word(word);  // starts at column 33
        EXPECT_EQ(glyph_in_buffer(33), font_glyph(1));
        EXPECT_EQ(glyph_in_buffer(43), font_glyph(1));
        // Columns 37 to 42 are a gap, the blank's four columns and the next gap. Row 0 is
        // included, so dots over the blank would fail here too.
        for (int row = 0; row < 7; ++row)
            for (int col = 37; col < 43; ++col) ASSERT_EQ(word_buffer[row * 80 + col], 0) << col;
    }
    // These checks see the last word of the loop, "A`A", so the order of that list matters. The
    // right-hand dot is at 43 + 3 = 46.
    EXPECT_EQ(word_buffer[33], 0xFF);
    EXPECT_EQ(word_buffer[46], 0xFF);
    EXPECT_EQ(word_buffer[38], 0x00);

    // "{" and "|" are the exclamation and question marks.
    korvand::draw_big_word("{|");
    EXPECT_EQ(glyph_in_buffer(35), font_glyph(27));
    EXPECT_EQ(glyph_in_buffer(40), font_glyph(28));
}

TEST(BigWords, GlyphWritesOnlyItsOwnCells) {
    std::memset(word_buffer, 0x11, sizeof word_buffer);
    korvand::put_big_glyph(10, 'K');
    for (int row = 0; row < 7; ++row)
        for (int col = 0; col < 80; ++col) {
            bool glyph = row >= 1 && row <= 5 && col >= 10 && col <= 13;
            // Columns 11 and 12 of row 0 keep the fill: a glyph's dots are set without clearing
            // the cells between them.
            bool dot = row == 0 && (col == 10 || col == 13);
            if (glyph) continue;
            ASSERT_EQ(word_buffer[row * 80 + col], dot ? 0xFF : 0x11) << col << "," << row;
        }
    EXPECT_EQ(glyph_in_buffer(10), font_glyph(11));
}

TEST(BigWords, CodesOutsideTheFontDrawBlank) {
    // The low five bits give 29, 30, 31 and 29, all past the last mark at 28. The 0x11 fill shows
    // that a blank is written as zeros over old contents, not skipped.
    for (uint8_t ch : {0x7D, 0x7E, 0x7F, 0x3D}) {
        SCOPED_TRACE(int(ch));
        std::memset(word_buffer, 0x11, sizeof word_buffer);
        korvand::put_big_glyph(20, ch);
        EXPECT_EQ(glyph_in_buffer(20), Glyph{});
    }
}

TEST(BigWords, EachWordReplacesTheLast) {
    korvand::draw_big_word("or");
    std::array<uint8_t, 560> alone;
    std::memcpy(alone.data(), word_buffer, 560);
    // The long word covers columns 3 to 76, far beyond the 35 to 43 of "or", so letters not wiped
    // before the redraw would show in the comparison.
    korvand::draw_big_word("tulevaisuudesta");
    korvand::draw_big_word("or");
    EXPECT_EQ(std::memcmp(alone.data(), word_buffer, 560), 0);
    korvand::draw_big_word("");
    EXPECT_EQ(lit_columns().first, -1);
}

TEST(BigWords, FadeMaskByPhase) {
    // A lit cell of each kind at the band's first and last bytes.
    struct Case {
        // Expectations repeat every 16 phases: 26 matches 10, 0xFFFF matches 15 and 0xFFF2 matches
        // 2.
        uint16_t phase;
        // Each value is the buffer byte ANDed with the phase's mask. At phase 10 the mask is 0x78,
        // so 0xFF gives 0x78, 0x0F gives 0x08 and 0xF0 gives 0x70.
        uint8_t full, upper, lower;
    } cases[] = {
        {0, 0xFF, 0x0F, 0xF0},      {1, 0xFF, 0x0F, 0xF0},      {2, 0x77, 0x07, 0x70},
        {9, 0x77, 0x07, 0x70},      {10, 0x78, 0x08, 0x70},     {11, 0x88, 0x08, 0x80},
        {12, 0x88, 0x08, 0x80},     {13, 0x00, 0x00, 0x00},     {15, 0x00, 0x00, 0x00},
        {16, 0xFF, 0x0F, 0xF0},     {26, 0x78, 0x08, 0x70},     {0xFFFF, 0x00, 0x00, 0x00},
        {0xFFF2, 0x77, 0x07, 0x70},
    };
    for (uint16_t segment : {0xB800, 0xB000}) {
        korvand::screen_segment = segment;
        uint32_t base = uint32_t(segment) << 4;
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "phase " << c.phase << " segment " << std::hex << segment);
            emu::Machine m;
            // Filling characters and attributes alike makes a stray write to either visible. As a
            // character, 0xDF is the upper half block, so the attribute's low nibble colours the
            // top half of a cell.
            for (uint32_t i = 0; i < 4000; ++i) m.write8(base + i, 0xDF);
            std::memset(word_buffer, 0, sizeof word_buffer);
            word_buffer[0] = 0xFF;
            word_buffer[1] = 0x0F;
            word_buffer[2] = 0xF0;
            word_buffer[559] = 0xFF;
            on_pc(m, [&] { korvand::paint_word_band(c.phase); });
            // 961 is 6 * 160 + 1, the attribute of the first cell in row 6. Adding 2 * 559 reaches
            // the last cell of row 12.
            EXPECT_EQ(m.read8(base + 961), c.full);
            EXPECT_EQ(m.read8(base + 963), c.upper);
            EXPECT_EQ(m.read8(base + 965), c.lower);
            EXPECT_EQ(m.read8(base + 961 + 2 * 559), c.full);
            // Only the attribute bytes of rows 6 to 12 change.
            for (uint32_t i = 0; i < 4000; ++i) {
                bool band_attr = i >= 960 && i < 960 + 1120 && (i & 1) == 1;
                if (band_attr && (i <= 965 || i == 961 + 2 * 559)) continue;
                ASSERT_EQ(m.read8(base + i), band_attr ? 0x00 : 0xDF) << i;
            }
        }
    }
}
