// Caption composition in caption_buffer: typing, showing, clearing, the font.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "data/small_font.h"
#include "text_fx/text_fx.h"

using korvand::caption_buffer;
using korvand::caption_cursor;

namespace {

// Returns a copy, so a test can keep it and compare it with the buffer after further calls.
std::vector<uint8_t> buffer() { return {caption_buffer, caption_buffer + korvand::BAND_SIZE}; }

// The 5x3 cells of caption character c, row by row.
std::vector<uint8_t> cell(int c) {
    // Characters sit 4 columns apart, 3 drawn and 1 gap, on rows 1 to 5. Character 19 is the last
    // that fits, at columns 76 to 78.
    std::vector<uint8_t> v;
    for (int r = 1; r <= 5; ++r)
        for (int j = 0; j < 3; ++j) v.push_back(caption_buffer[r * 80 + 4 * c + j]);
    return v;
}

// The font begins at "@", the blank, so "A" is glyph 1 at byte 15. A code below "@" would point
// before the font.
std::vector<uint8_t> glyph(char ch) {
    const uint8_t* g = korvand::small_font + 15 * (ch - '@');
    return {g, g + 15};
}

class Captions : public ::testing::Test {
protected:
    // The buffer and the cursor are globals that outlive a test. Without this clear, typing would
    // go on from wherever the previous test stopped.
    void SetUp() override { korvand::caption_clear(); }
};

}  // namespace

TEST_F(Captions, FontHoldsTheTranscribedGlyphs) {
    struct Row {
        char ch;
        int row;
        uint8_t b[3];
    } rows[] = {
        {'A', 0, {0xA2, 0xAE, 0xA2}}, {'B', 4, {0xAE, 0xAE, 0x02}}, {'G', 2, {0xAE, 0x02, 0xAE}},
        {'I', 1, {0x00, 0x00, 0x00}}, {'M', 3, {0xAE, 0x02, 0xAE}}, {'Q', 2, {0xA2, 0xAE, 0xAE}},
        {'U', 4, {0x02, 0xAE, 0x02}}, {'W', 4, {0xAE, 0x02, 0xAE}}, {'Z', 2, {0xA2, 0xAE, 0xA2}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(1, r.ch) + " row " + std::to_string(r.row));
        const std::vector<uint8_t> g = glyph(r.ch);
        EXPECT_EQ(std::vector<uint8_t>(g.begin() + 3 * r.row, g.begin() + 3 * r.row + 3),
                  std::vector<uint8_t>(r.b, r.b + 3));
    }
    EXPECT_EQ(glyph('@'), std::vector<uint8_t>(15, 0));
    // Set equality works both ways: no other attribute occurs in the font, and each of these four
    // is used at least once.
    std::set<uint8_t> values(korvand::small_font, korvand::small_font + korvand::SMALL_FONT_SIZE);
    EXPECT_EQ(values, (std::set<uint8_t>{0x00, 0x02, 0xA2, 0xAE}));
}

TEST_F(Captions, EveryGlyphHasItsShape) {
    // Each glyph as a picture, top row first: '#' bright (AEh), '+' rounded edge
    // (A2h), '.' dim tip (02h), ' ' black.
    struct Shape {
        char ch;
        const char* rows[5];
    } shapes[] = {
        {'@', {"   ", "   ", "   ", "   ", "   "}},
        {'A', {"+#+", "# #", "###", "# #", "# #"}},
        {'B', {"##.", "# #", "##.", "# #", "##."}},
        {'C', {"###", "# #", "#  ", "# #", "###"}},
        {'D', {"##.", "# #", "# #", "# #", "###"}},
        {'E', {"###", "#  ", "## ", "#  ", "###"}},
        {'F', {"###", "#  ", "## ", "#  ", "#  "}},
        {'G', {"###", "#  ", "#.#", "# #", "###"}},
        {'H', {"# #", "# #", "###", "# #", "# #"}},
        {'I', {" # ", "   ", " # ", " # ", " # "}},
        {'J', {"  #", "  #", "  #", "# #", "###"}},
        {'K', {"# #", "# #", "##.", "# #", "# #"}},
        {'L', {"#  ", "#  ", "#  ", "#  ", "###"}},
        {'M', {"# #", "###", "###", "#.#", "# #"}},
        {'N', {"##+", "# #", "# #", "# #", "# #"}},
        {'O', {"+#+", "# #", "# #", "# #", "+#+"}},
        {'P', {"##+", "# #", "##+", "#  ", "#  "}},
        {'Q', {"+##", "# #", "+##", "  #", "  #"}},
        {'R', {"##+", "# #", "##+", "## ", "# #"}},
        {'S', {"+##", "#  ", "+#+", "  #", "##+"}},
        {'T', {"###", " # ", " # ", " # ", " # "}},
        {'U', {"# #", "# #", "# #", "# #", ".#."}},
        {'V', {"# #", "# #", "# #", "# #", " # "}},
        {'W', {"# #", "# #", "###", "###", "#.#"}},
        {'X', {"# #", "# #", ".#.", "# #", "# #"}},
        {'Y', {"# #", "# #", "+#+", " # ", " # "}},
        {'Z', {"###", "  #", "+#+", "#  ", "###"}},
    };
    // Turns a picture character into its attribute byte. Anything but the three marks counts as
    // black, so a mistyped mark shows up as a mismatch with the font.
    auto attribute = [](char c) -> uint8_t {
        switch (c) {
            case '#': return 0xAE;
            case '+': return 0xA2;
            case '.': return 0x02;
            default: return 0x00;
        }
    };
    ASSERT_EQ(std::size(shapes), 27u);
    for (size_t g = 0; g < std::size(shapes); ++g) {
        const Shape& s = shapes[g];
        SCOPED_TRACE(std::string(1, s.ch));
        // Together with the count of 27 this proves the table runs from "@" to "Z" with no glyph
        // missing or listed twice, since the lookup below goes by s.ch and not by position.
        ASSERT_EQ(s.ch, '@' + static_cast<int>(g));
        std::vector<uint8_t> want;
        for (const char* row : s.rows)
            for (int j = 0; j < 3; ++j) want.push_back(attribute(row[j]));
        EXPECT_EQ(glyph(s.ch), want);
    }
}

TEST_F(Captions, TypingDrawsOneLetterACallAndStopsAtTheEnd) {
    const char* text = "CODE@BY@QUORAX";
    for (int i = 0; i < 14; ++i) {
        korvand::caption_type(text);
        EXPECT_EQ(caption_cursor, i + 1);
        EXPECT_EQ(cell(i), glyph(text[i])) << "character " << i;
        // The next cell must still be dark, which shows that a call draws one letter and no more.
        // After the last letter there is no next one to check.
        if (i < 13) {
            EXPECT_EQ(cell(i + 1), std::vector<uint8_t>(15, 0));
        }
    }
    // Once the cursor stands at the end of the text, further calls must change neither it nor the
    // buffer, so a caller may go on calling at every step.
    const std::vector<uint8_t> done = buffer();
    for (int extra = 0; extra < 5; ++extra) korvand::caption_type(text);
    EXPECT_EQ(caption_cursor, 14);
    EXPECT_EQ(buffer(), done);

    // Three words: the blanks at 4 and 7 are empty cells, every letter has a bright cell.
    for (int i = 0; i < 14; ++i) {
        const std::vector<uint8_t> c = cell(i);
        // Every letter has at least one 0xAE cell and the blank has none, so this tells letters
        // from blanks without comparing shapes.
        const bool lit = std::count(c.begin(), c.end(), 0xAE) > 0;
        EXPECT_EQ(lit, i != 4 && i != 7) << "character " << i;
    }
    // Rows 0 and 6 and every gap column stay black.
    for (int x = 0; x < 80; ++x) {
        EXPECT_EQ(caption_buffer[x], 0);
        EXPECT_EQ(caption_buffer[480 + x], 0);
        if (x % 4 != 3) continue;
        for (int r = 1; r <= 5; ++r) EXPECT_EQ(caption_buffer[r * 80 + x], 0);
    }
}

TEST_F(Captions, TypingTheEmptyTextChangesNothing) {
    // The cursor is already at the terminating zero, so nothing is drawn and it does not advance.
    korvand::caption_type("");
    EXPECT_EQ(caption_cursor, 0);
    EXPECT_EQ(buffer(), std::vector<uint8_t>(korvand::BAND_SIZE, 0));
}

TEST_F(Captions, TypingAnotherTextWithoutAClearContinuesAtTheCursor) {
    korvand::caption_type("AB");
    korvand::caption_type("AB");
    // The cursor indexes whatever text is passed in. At 2 it picks "Z" from "XYZW" and draws it in
    // cell 2, beside the "A" and "B" of the earlier text. A new caption therefore needs a clear
    // first.
    korvand::caption_type("XYZW");
    EXPECT_EQ(caption_cursor, 3);
    EXPECT_EQ(cell(0), glyph('A'));
    EXPECT_EQ(cell(1), glyph('B'));
    EXPECT_EQ(cell(2), glyph('Z'));
}

TEST_F(Captions, BlankGlyphClearsItsThreeColumnsOnly) {
    // The fill leaves the cursor at 0 from SetUp, so the blank lands in cell 0. It writes zeros to
    // its 15 cells, while the gap column and rows 0 and 6 keep 0x77.
    std::memset(caption_buffer, 0x77, korvand::BAND_SIZE);
    korvand::caption_type("@");
    std::vector<uint8_t> want(korvand::BAND_SIZE, 0x77);
    for (int r = 1; r <= 5; ++r)
        for (int j = 0; j < 3; ++j) want[r * 80 + j] = 0;
    EXPECT_EQ(buffer(), want);
}

TEST_F(Captions, ShowDrawsAtOnceAndAFollowingShowStartsAfresh) {
    korvand::caption_show("BEEPS@BY@QUORAX");
    EXPECT_EQ(caption_cursor, 15);
    EXPECT_EQ(cell(14), glyph('X'));
    // The shorter caption must leave nothing of the longer one: cells 2 to 19 are dark again, and
    // the cursor counts from 0 to 2, not on from 15.
    korvand::caption_show("HI");
    EXPECT_EQ(caption_cursor, 2);
    EXPECT_EQ(cell(0), glyph('H'));
    EXPECT_EQ(cell(1), glyph('I'));
    for (int c = 2; c < 20; ++c) EXPECT_EQ(cell(c), std::vector<uint8_t>(15, 0)) << c;
    // An empty caption still clears, unlike typing an empty text, which leaves the buffer as it
    // was.
    korvand::caption_show("");
    EXPECT_EQ(caption_cursor, 0);
    EXPECT_EQ(buffer(), std::vector<uint8_t>(korvand::BAND_SIZE, 0));
}

TEST_F(Captions, TwentyCharactersEndAtColumn78) {
    korvand::caption_show("WWWWWWWWWWWWWWWWWWWW");
    EXPECT_EQ(caption_cursor, 20);
    for (int r = 1; r <= 5; ++r) {
        // The twentieth letter starts at column 19 * 4 = 76, so its third column is 78 and its gap
        // is 79, the last column of the row. In the glyph, that third column is byte 2 of each
        // 3-byte row.
        EXPECT_EQ(caption_buffer[r * 80 + 78], glyph('W')[3 * (r - 1) + 2]);
        EXPECT_EQ(caption_buffer[r * 80 + 79], 0);
    }
}

TEST_F(Captions, ClearEmptiesBufferAndCursor) {
    std::memset(caption_buffer, 0xAE, korvand::BAND_SIZE);
    // Both are set to something other than zero first, so the test fails if the clear resets just
    // one of them.
    caption_cursor = 9;
    korvand::caption_clear();
    EXPECT_EQ(caption_cursor, 0);
    EXPECT_EQ(buffer(), std::vector<uint8_t>(korvand::BAND_SIZE, 0));
}

TEST_F(Captions, GlyphGoesToAnyPosition) {
    // The position is the buffer offset of the glyph's top left cell, here row 2, column 41, or
    // byte 201. Neither the one-row margin nor the 4-column spacing of typed captions is applied.
    korvand::put_small_glyph(80 * 2 + 41, 'K');
    std::vector<uint8_t> want(korvand::BAND_SIZE, 0);
    const std::vector<uint8_t> g = glyph('K');
    for (int r = 0; r < 5; ++r)
        for (int j = 0; j < 3; ++j) want[(2 + r) * 80 + 41 + j] = g[3 * r + j];
    EXPECT_EQ(buffer(), want);
}
