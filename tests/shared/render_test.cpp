/*
 * Checks the text screen renderer and its two fonts pixel by pixel. Most tests fill a blank
 * emu::Screen with a few cells, render it through Picture and compare pixels with colours or with
 * patterns built from the font's own bytes. The tests of partial rendering paint changes over an
 * older picture and demand the same pixels as a fresh rendering of the new screen. Frame numbers
 * are set by hand, so the blink and cursor phases do not depend on time. The last test turns a
 * screen into plain text instead.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "shared/render.h"

namespace {

using shared::FONT_8X16;
using shared::FONT_8X8;
using shared::SCREEN_HEIGHT;
using shared::SCREEN_WIDTH;

// Pixels are alpha, red, green, blue from the top byte down, with alpha full, so 0xFFAA0000 is
// red.
constexpr uint32_t BLACK = 0xFF000000, BLUE = 0xFF0000AA, RED = 0xFFAA0000, GREY = 0xFFAAAAAA,
                   DARK_GREY = 0xFF555555, BRIGHT_RED = 0xFFFF5555, YELLOW = 0xFFFFFF55, WHITE = 0xFFFFFFFF;

// Both heights make the same 400 scan lines: 25 rows of 16 or 50 rows of 8. The whole cell buffer
// is filled, whatever the number of rows in use.
emu::Screen blank_screen(int rows = 25) {
    emu::Screen s;
    s.rows = static_cast<uint8_t>(rows);
    s.char_height = rows == 50 ? 8 : 16;
    s.cursor_start = 0x20;  // hidden unless a test wants it
    for (size_t i = 0; i < s.cells.size(); i += 2) {
        s.cells[i] = ' ';
        s.cells[i + 1] = 0x07;
    }
    return s;
}

// A row is 160 bytes, a character and an attribute for each of 80 columns, so column 79 of row 24
// starts at byte 24 * 160 + 158 = 3998. The caller keeps col and row within the screen.
void put(emu::Screen& s, int col, int row, uint8_t ch, uint8_t attr) {
    s.cells[row * 160 + col * 2] = ch;
    s.cells[row * 160 + col * 2 + 1] = attr;
}

// Renders the whole screen once, when it is built; later changes to the screen do not show in it.
// The pixels stay open to change, which lets a test paint single cells over an older picture.
struct Picture {
    std::vector<uint32_t> pixels = std::vector<uint32_t>(SCREEN_WIDTH * SCREEN_HEIGHT);
    int cell_height = 16;
    explicit Picture(const emu::Screen& s) : cell_height(s.rows == 50 ? 8 : 16) {
        shared::render_screen(s, pixels.data());
    }
    uint32_t at(int col, int row, int x, int y) const {
        return pixels[(row * cell_height + y) * SCREEN_WIDTH + col * 9 + x];
    }
    // The cell's 9 × cell_height pixels as 'X' (colour `fg`), '.' (`bg`) or '?'.
    std::string cell(int col, int row, uint32_t fg, uint32_t bg) const {
        std::string out;
        for (int y = 0; y < cell_height; ++y) {
            for (int x = 0; x < 9; ++x) {
                uint32_t p = at(col, row, x, y);
                // A '?' marks a third colour, so a wrong colour fails the comparison and cannot
                // pass as background.
                out += p == fg ? 'X' : p == bg ? '.' : '?';
            }
            out += '\n';
        }
        return out;
    }
};

// The cell a glyph should make: its 8 columns, then the 9th as given.
std::string expected_cell(const uint8_t* glyph, int height, bool ninth_repeats) {
    // Bit 7 of a glyph byte is the leftmost pixel, hence 80h shifted right by x. The ninth column
    // has no bit of its own: it copies bit 0, the eighth pixel, or stays background.
    std::string out;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < 8; ++x) out += (glyph[y] & (0x80 >> x)) ? 'X' : '.';
        out += ninth_repeats && (glyph[y] & 1) ? 'X' : '.';
        out += '\n';
    }
    return out;
}

TEST(HostFont, EveryCharacterHasItsOwnGlyph) {
    // Blanks: 00h, 20h and FFh (no-break space). Every other character draws
    // something, and no two share a glyph (a font standing single lines in for
    // double ones would).
    for (int height : {16, 8}) {
        SCOPED_TRACE(height);
        std::set<std::vector<uint8_t>> seen;
        for (int c = 0; c < 256; ++c) {
            const uint8_t* g = height == 16 ? FONT_8X16[c] : FONT_8X8[c];
            // The bytes are copied so that the set compares the glyphs' contents; pointers into
            // the font would differ even for equal glyphs.
            std::vector<uint8_t> lines(g, g + height);
            bool blank = std::all_of(lines.begin(), lines.end(), [](uint8_t l) { return l == 0; });
            EXPECT_EQ(blank, c == 0 || c == 0x20 || c == 0xFF) << std::hex << c;
            if (!blank) {
                // The insertion reports false when an equal glyph is already in the set.
                EXPECT_TRUE(seen.insert(lines).second) << "shared glyph at " << std::hex << c;
            }
        }
    }
}

TEST(HostFont, BlocksFillTheirPartOfTheCell) {
    // The VGA's 8x16 halves meet around scan line 7.
    for (int y = 0; y < 16; ++y) {
        EXPECT_EQ(FONT_8X16[0xDB][y], 0xFF);
        if (y != 7) {
            EXPECT_EQ(FONT_8X16[0xDF][y], y < 7 ? 0xFF : 0x00) << y;  // upper half
            EXPECT_EQ(FONT_8X16[0xDC][y], y < 7 ? 0x00 : 0xFF) << y;  // lower half
        }
        EXPECT_EQ(FONT_8X16[0xDD][y], 0xF0);  // left half
    }
    for (int y = 0; y < 8; ++y) {
        EXPECT_EQ(FONT_8X8[0xDB][y], 0xFF);
        EXPECT_EQ(FONT_8X8[0xDF][y], y < 4 ? 0xFF : 0x00);
        EXPECT_EQ(FONT_8X8[0xDC][y], y < 4 ? 0x00 : 0xFF);
    }
}

TEST(HostRender, NinthColumnRepeatsTheEighthOnlyForLineDrawingCharacters) {
    // C0h..DFh carry the 8th column on; all others leave the 9th as background.
    struct Case {
        uint8_t ch;
        bool repeats;
    };
    // The neighbours BFh and C0h, and DFh and E0h, pin both ends of the range. B3h is a line
    // drawing character too, but lies outside it and must not repeat.
    const Case cases[] = {{0x41, false}, {0xB3, false}, {0xBF, false}, {0xC0, true}, {0xC4, true},
                          {0xCD, true},  {0xDB, true},  {0xDF, true},  {0xE0, false}, {0xFE, false}};
    for (int rows : {25, 50}) {
        emu::Screen s = blank_screen(rows);
        // The bottom row is used so that a wrong cell height shows up as a shifted glyph.
        // Attribute 1Eh, yellow on blue, stands out from the grey on black around it.
        for (size_t i = 0; i < std::size(cases); ++i) put(s, int(i), rows - 1, cases[i].ch, 0x1E);
        Picture p(s);
        for (size_t i = 0; i < std::size(cases); ++i) {
            SCOPED_TRACE(testing::Message() << rows << " rows, char " << std::hex << int(cases[i].ch));
            const uint8_t* glyph = rows == 25 ? FONT_8X16[cases[i].ch] : FONT_8X8[cases[i].ch];
            // The height works out as 400 / rows: 16 lines for 25 rows and 8 for 50.
            EXPECT_EQ(p.cell(int(i), rows - 1, YELLOW, BLUE), expected_cell(glyph, 16 * 25 / rows, cases[i].repeats));
        }
    }
    // The horizontal line runs through the 9th column into the next cell; the letter does not.
    emu::Screen s = blank_screen();
    put(s, 0, 0, 0xC4, 0x07);
    put(s, 1, 0, 0x41, 0x07);
    Picture p(s);
    // The line's position is taken from the font itself. The search relies on glyph C4h having one
    // scan line with all eight bits set.
    int line = 0;
    while (FONT_8X16[0xC4][line] != 0xFF) ++line;
    EXPECT_EQ(p.at(0, 0, 8, line), GREY);
    for (int y = 0; y < 16; ++y) EXPECT_EQ(p.at(1, 0, 8, y), BLACK) << y;
}

TEST(HostRender, AttributeColoursAndBlink) {
    struct Case {
        uint8_t attr;
        bool blink;
        uint64_t frame;
        uint32_t fg, bg;
    };
    // The low four bits choose the foreground. While blinking is on, bits 4 to 6 choose the
    // background and bit 7 the blinking, so C1h is blue on red. With it off, bit 7 joins the
    // background: CEh has background 12, bright red, under foreground 14, yellow. In the hidden
    // phase the foreground takes the background's colour.
    const Case cases[] = {
        {0x07, true, 0, GREY, BLACK},
        {0x4E, true, 0, YELLOW, RED},
        {0x1F, true, 16, WHITE, BLUE},            // no bit 7: never blinks
        {0x8C, true, 0, BRIGHT_RED, BLACK},       // blinking: shown in frames 0..15
        {0x8C, true, 15, BRIGHT_RED, BLACK},
        {0x8C, true, 16, BLACK, BLACK},           // hidden in 16..31
        {0x8C, true, 31, BLACK, BLACK},
        {0x8C, true, 32, BRIGHT_RED, BLACK},
        {0xC1, true, 0, BLUE, RED},               // bit 7 is not intensity while blinking
        {0xC1, true, 16, RED, RED},
        {0x8C, false, 16, BRIGHT_RED, DARK_GREY}, // without blinking bit 7 brightens the background
        {0xCE, false, 16, YELLOW, BRIGHT_RED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.attr) << " blink " << c.blink << " frame "
                                        << std::dec << c.frame);
        emu::Screen s = blank_screen();
        s.blink = c.blink;
        s.frame = c.frame;
        put(s, 3, 2, 0xDB, c.attr);  // full block: every pixel the foreground
        put(s, 4, 2, 0x20, c.attr);  // blank: every pixel the background
        Picture p(s);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 9; ++x) {
                // The assertion stops at the first wrong pixel, where one wrong colour would
                // otherwise be reported for all 144 pixels of the cell.
                ASSERT_EQ(p.at(3, 2, x, y), c.fg) << x << "," << y;
                ASSERT_EQ(p.at(4, 2, x, y), c.bg) << x << "," << y;
            }
    }
}

TEST(HostRender, CursorIsAnUnderlineOfItsScanLinesBlinkingEveryEightFrames) {
    struct Case {
        int rows;
        uint8_t start, end;
        uint64_t frame;
        std::set<int> lines;  // scan lines drawn
    };
    // The cursor is on for eight frames and off for eight, so frames 7 and 8 stand on either side
    // of a turn and frame 16 is on again. Both ends of the scan line range are drawn: 13 to 14 is
    // two lines.
    const Case cases[] = {
        {25, 13, 14, 0, {13, 14}},
        {25, 13, 14, 7, {13, 14}},
        {25, 13, 14, 8, {}},   // off for frames 8..15
        {25, 13, 14, 16, {13, 14}},
        {25, 0, 15, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {25, 14, 13, 0, {}},   // start below end: hidden
        {25, 0x2D, 14, 0, {}}, // bit 5 of start: hidden
        {50, 6, 7, 0, {6, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << " rows " << int(c.start) << ".." << int(c.end) << " frame "
                                        << c.frame);
        emu::Screen s = blank_screen(c.rows);
        // The last cell of the screen is the hardest place for the cursor, with no cell to its
        // right and no row below it.
        s.cursor_col = 79;
        s.cursor_row = static_cast<uint8_t>(c.rows - 1);
        s.cursor_start = c.start;
        s.cursor_end = c.end;
        s.frame = c.frame;
        put(s, 79, c.rows - 1, ' ', 0x1E);
        Picture p(s);
        std::string want, untouched;
        for (int y = 0; y < p.cell_height; ++y) {
            // The cursor takes the colour of the cell's foreground and covers all nine columns,
            // though the cell holds a space, whose ninth column is background.
            want += std::string(9, c.lines.count(y) ? 'X' : '.') + "\n";
            untouched += ".........\n";
        }
        EXPECT_EQ(p.cell(79, c.rows - 1, YELLOW, BLUE), want);
        EXPECT_EQ(p.cell(78, c.rows - 1, GREY, BLACK), untouched);  // only the cursor's cell
    }
}

// A view that renders only the changed cells over its last picture ends with
// the picture of the new screen, having rendered no cell that looks the same.
TEST(HostRender, ChangedCellsRenderedOverThePictureMakeTheNewOne) {
    struct Case {
        const char* what;
        void (*change)(emu::Screen&);
        // Blinking cells and the cursor's cell count too when their phase turns, though their
        // bytes in the screen stay the same.
        int changed;  // cells that look otherwise
    };
    // The phases turn at different rates: blinking every 16 frames, the cursor every 8. Frame 16
    // turns only the two blinking cells, as the cursor has turned twice and is on again. Frame 24
    // turns both, so with the new character in the corner 2 + 1 + 1 = 4 cells change.
    const Case cases[] = {
        {"a frame later, phases the same", [](emu::Screen& s) { s.frame = 1; }, 0},
        {"a character", [](emu::Screen& s) { put(s, 10, 3, 'A', 0x07); }, 1},
        {"an attribute", [](emu::Screen& s) { put(s, 0, 0, ' ', 0x17); }, 1},
        {"the blink phase turns", [](emu::Screen& s) { s.frame = 16; }, 2},
        {"the cursor phase turns", [](emu::Screen& s) { s.frame = 8; }, 1},
        {"both, and a character", [](emu::Screen& s) { s.frame = 24, put(s, 79, 24, 0xC4, 0x4E); }, 4},
    };
    for (bool mono : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << (mono ? ", mono" : ""));
            emu::Screen before = blank_screen();
            // The segment is what selects the mono adapter's attribute rules in the renderer.
            if (mono) before.segment = 0xB000;
            put(before, 5, 1, 'X', 0x8C);  // blinking
            put(before, 6, 20, 0xDB, 0xF1);
            before.cursor_start = 13, before.cursor_end = 14, before.cursor_col = 40, before.cursor_row = 12;
            emu::Screen now = before;
            c.change(now);
            // Comparing cell by cell makes sense only within one layout. The cursor's place is
            // part of the layout, so none of the changes above moves it.
            ASSERT_TRUE(shared::same_layout(before, now));
            Picture p(before);
            int rendered = 0;
            // Starts inside out, with the left and top edges at their largest and the others at 0,
            // so that the first changed cell sets all four. The right and bottom edges lie one
            // past the last cell: a single change at column 10, row 3 gives 10, 3, 11, 4.
            shared::CellRect around{80, 25, 0, 0};
            for (int row = 0; row < 25; ++row)
                for (int col = 0; col < 80; ++col)
                    if (shared::cell_changed(before, now, col, row)) {
                        // Only this cell is painted, over the picture of the old screen. A change
                        // that cell_changed missed would leave old pixels behind and fail the
                        // comparison with a fresh picture below.
                        shared::render_cell(now, p.pixels.data(), col, row, shared::ARGB_COLOURS);
                        ++rendered;
                        around = {std::min(around.left, col), std::min(around.top, row),
                                  std::max(around.right, col + 1), row + 1};
                    }
            EXPECT_EQ(rendered, c.changed);
            EXPECT_TRUE(p.pixels == Picture(now).pixels);
            // The same, in one call, with the cells it rendered, also cell by
            // cell: every cell whose pixels changed, of those it rendered.
            Picture q(before);
            std::array<bool, 80 * 25 + 1> flags;
            // Every flag starts as true, so render_changes must clear those of unchanged cells and
            // not just set the others.
            flags.fill(true);  // the one past the picture's cells is left alone
            shared::CellRect r =
                shared::render_changes(&before, now, q.pixels.data(), shared::ARGB_COLOURS, flags.data());
            EXPECT_TRUE(q.pixels == p.pixels);
            const Picture was(before);
            for (int row = 0; row < 25; ++row)
                for (int col = 0; col < 80; ++col) {
                    bool differs = false;
                    for (int y = row * 16; y < row * 16 + 16; ++y) {
                        const size_t at = static_cast<size_t>(y * SCREEN_WIDTH + col * 9);
                        // One scan line of the cell, nine pixels, old against new; a difference in
                        // any of the 16 lines marks the cell.
                        differs |= !std::equal(&q.pixels[at], &q.pixels[at + 9], &was.pixels[at]);
                    }
                    const bool flag = flags[static_cast<size_t>(row * 80 + col)];
                    // Two one-way checks: a cell whose pixels changed must be flagged, and a
                    // flagged cell must count as changed. A flagged cell with equal pixels is
                    // allowed, since new bytes in a cell can still draw the same picture.
                    EXPECT_TRUE(flag || !differs) << col << "," << row;
                    EXPECT_TRUE(!flag || shared::cell_changed(before, now, col, row)) << col << "," << row;
                }
            EXPECT_EQ(std::count(flags.begin(), flags.end() - 1, true), c.changed);
            EXPECT_TRUE(flags.back());
            // With nothing changed the rectangle must be empty, and its edges are not compared, as
            // the expected one is still inside out.
            EXPECT_EQ(r.empty(), c.changed == 0);
            if (c.changed) {
                EXPECT_EQ(std::vector({r.left, r.top, r.right, r.bottom}),
                          std::vector({around.left, around.top, around.right, around.bottom}));
            }
        }
    }
    // One step of the cursor is enough to make another layout, even with all cells equal.
    emu::Screen other = blank_screen();
    other.cursor_col = 1;
    EXPECT_FALSE(shared::same_layout(blank_screen(), other));
    EXPECT_FALSE(shared::same_layout(blank_screen(), blank_screen(50)));

    // Nothing rendered yet, or another layout: the whole picture, to its bottom line.
    struct Whole {
        const char* what;
        std::optional<emu::Screen> before;
        emu::Screen now;
        // The number of rows in the new screen, which sets both the rectangle's lower edge and how
        // many flags are expected.
        int bottom;
    };
    emu::Screen tall = blank_screen(50);
    // A letter in the very last row shows whether the rendering gets to the bottom of the 50-row
    // screen.
    put(tall, 3, 49, 'T', 0x1E);
    const Whole wholes[] = {{"nothing before", std::nullopt, other, 25},
                            {"the cursor moved", blank_screen(), other, 25},
                            {"80x25 to 80x50", blank_screen(), tall, 50}};
    for (const Whole& w : wholes) {
        SCOPED_TRACE(w.what);
        Picture p(w.before.value_or(blank_screen()));
        // Any pixel the call fails to paint keeps this colour and breaks the comparison with a
        // fresh picture.
        std::fill(p.pixels.begin(), p.pixels.end(), 0xFF123456u);  // whatever was there
        // Here the flags start as false and have room for 50 rows and one more. A 25-row screen
        // must set exactly 2000 of the 4001, a 50-row one 4000.
        std::array<bool, 80 * 50 + 1> flags{};
        // A null pointer tells render_changes that there is no earlier screen to compare with.
        shared::CellRect r = shared::render_changes(w.before ? &*w.before : nullptr, w.now, p.pixels.data(),
                                                    shared::ARGB_COLOURS, flags.data());
        EXPECT_TRUE(p.pixels == Picture(w.now).pixels);
        EXPECT_EQ(std::count(flags.begin(), flags.end(), true), 80 * w.bottom);  // every cell, no more
        EXPECT_EQ(std::vector({r.left, r.top, r.right, r.bottom}), std::vector({0, 0, 80, w.bottom}));
    }
}

// The canvas's colours: the same picture with each pixel's bytes R, G, B, A.
TEST(HostRender, CanvasColoursAreTheBytesRedGreenBlueAlpha) {
    emu::Screen s = blank_screen();
    // Each value from 0 to 255 serves as both character and attribute, so all attributes are
    // covered. The cells run on from row to row: 200 lands at column 40 of row 2.
    for (int i = 0; i < 256; ++i) put(s, i % 80, i / 80, uint8_t(i), uint8_t(i));
    Picture argb(s);
    std::vector<uint32_t> rgba(SCREEN_WIDTH * SCREEN_HEIGHT);
    shared::render_screen(s, rgba.data(), shared::RGBA_BYTE_COLOURS);
    for (size_t i = 0; i < rgba.size(); ++i) {
        const uint32_t p = argb.pixels[i];
        // The expected bytes are laid out in memory order and compared with memcmp, so the check
        // does not depend on the machine's byte order. Red, 0xFFAA0000, must become AA, 00, 00,
        // FF.
        const uint8_t bytes[4] = {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), uint8_t(p >> 24)};
        ASSERT_EQ(std::memcmp(&rgba[i], bytes, 4), 0) << "pixel " << i;
    }
}

TEST(HostRender, MonoAdapterFollowsItsOwnAttributeRules) {
    struct Case {
        uint8_t attr;
        uint64_t frame;
        uint32_t fg, bg;
        bool underline;
    };
    // Foreground 1 means underlined and bit 3 means bright, so 09h is both. 1Eh names a blue
    // background on a colour adapter, but here the background stays black.
    const Case cases[] = {
        {0x07, 0, GREY, BLACK, false},
        {0x0F, 0, WHITE, BLACK, false},
        {0x01, 0, GREY, BLACK, true},
        {0x09, 0, WHITE, BLACK, true},
        {0x70, 0, BLACK, GREY, false},   // reverse video
        {0x00, 0, BLACK, BLACK, false},  // not shown
        {0x1E, 0, WHITE, BLACK, false},  // a colour attribute: bright on black
        {0x87, 0, GREY, BLACK, false},
        {0x87, 16, BLACK, BLACK, false}, // blinking
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.attr) << " frame " << std::dec << c.frame);
        emu::Screen s = blank_screen();
        s.segment = 0xB000;
        s.frame = c.frame;
        put(s, 0, 0, 0xDB, c.attr);
        put(s, 1, 0, 0x20, c.attr);
        Picture p(s);
        for (int y = 0; y < 16; ++y) {
            EXPECT_EQ(p.at(0, 0, 4, y), c.fg) << y;
            EXPECT_EQ(p.at(1, 0, 4, y), c.underline && y == 14 ? c.fg : c.bg) << y;
        }
    }
}

TEST(HostRender, FiftyRowsUseTheEightLineFontToTheBottom) {
    emu::Screen s = blank_screen(50);
    put(s, 0, 0, 'K', 0x0F);
    // The far corner puts the letter's last line on the last scan line of the picture, 49 * 8 + 7
    // = 399.
    put(s, 79, 49, 'K', 0x0F);
    Picture p(s);
    EXPECT_EQ(p.cell(0, 0, WHITE, BLACK), expected_cell(FONT_8X8['K'], 8, false));
    EXPECT_EQ(p.cell(79, 49, WHITE, BLACK), expected_cell(FONT_8X8['K'], 8, false));
    // Guards the two checks above: if both fonts began 'K' with the same eight lines, a picture
    // drawn with the wrong font could pass.
    EXPECT_NE(expected_cell(FONT_8X8['K'], 8, false), expected_cell(FONT_8X16['K'], 8, false));
}

TEST(HostRender, ClosingTextKeepsRowsWithText) {
    emu::Screen s = blank_screen();
    const std::string line = "Aneemisuus on tulevaisuuden sana.";
    for (size_t i = 0; i < line.size(); ++i) put(s, int(i), 0, uint8_t(line[i]), 0x07);
    for (int c = 0; c < 80; ++c) put(s, c, 3, 0xDF, 0x12);  // picture rows are no text
    put(s, 2, 5, 0xB0, 0x07);
    put(s, 9, 5, 0x84, 0x07);
    // Rows without text vanish, the empty ones between as well, and trailing blanks are cut. In
    // row 5 the shade at column 2 keeps two spaces before it and the letter at column 9 six, and
    // both code page 437 bytes come out as UTF-8.
    EXPECT_EQ(shared::closing_text(s), line + "\r\n  \u2591      \u00e4\r\n");
    // A screen filled with nothing but shades, under attribute 00h, has no row worth keeping.
    emu::Screen shades = blank_screen(50);
    for (int r = 0; r < 50; ++r)
        for (int c = 0; c < 80; ++c) put(shades, c, r, 0xB0, 0x00);
    EXPECT_EQ(shared::closing_text(shades), "");
}

}  // namespace
