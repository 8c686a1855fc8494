// The crunched-picture decoder on small streams, and the two picture calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "data/pictures.h"
#include "display/display.h"
#include "shell/shell.h"
#include "show_run.h"

using testing_support::on_pc;

namespace {

// Segment B800h as a linear address: B800h × 16.
constexpr uint32_t TEXT = 0xB8000;
// A cell is taken as unwritten when it still holds this pair, so no expected cell may use both
// values together.
constexpr uint8_t JUNK_CH = 0xEE, JUNK_ATTR = 0x5B;

struct Cell {
    int col, row;
    uint8_t ch, attr;
};

// Decodes `length` bytes of `stream` at (col, row) of a screen full of junk cells.
emu::Screen decode(const std::vector<uint8_t>& stream, uint16_t length, int col, int row) {
    korvand::screen_segment = 0xB800;
    emu::Machine m;
    for (uint32_t i = 0; i < 8000; i += 2) {
        m.write8(TEXT + i, JUNK_CH);
        m.write8(TEXT + i + 1, JUNK_ATTR);
    }
    // One byte past the given length, so that reading too far shows as a cell.
    std::vector<uint8_t> data = stream;
    data.push_back('!');
    on_pc(m, [&] {
        // 80 cells of two bytes make 160 bytes a row; column 25 of row 17 starts at 17 × 160 + 50
        // = 2770.
        korvand::draw_crunched(data.data(), pc::far_ptr{static_cast<uint16_t>(row * 160 + col * 2), 0xB800},
                               length);
    });
    return m.screen();
}

// Counts those of the first 2000 cells, the 80x25 screen, that differ from the junk in character
// or attribute.
int written_cells(const emu::Screen& s) {
    int n = 0;
    for (int i = 0; i < 2000; ++i)
        if (s.cells[2 * i] != JUNK_CH || s.cells[2 * i + 1] != JUNK_ATTR) ++n;
    return n;
}

struct DecodeCase {
    const char* what;
    std::vector<uint8_t> stream;
    int length;  // -1: the whole stream
    int col, row;
    std::vector<Cell> cells;  // every cell written, nothing else is
};

}  // namespace

TEST(Crunched, DecodesEachCode) {
    // Bytes of 28 and up are characters; the lower codes steer. 14 sets foreground Eh and 17 sets
    // background 1, together 1Eh; 27 flips bit 7, the blink. 24 goes down a row and back to the
    // starting column, not to column 0. After 25 comes a count, after 26 a count and a character,
    // and a count of n writes n + 1 cells.
    const DecodeCase cases[] = {
        {"a character before any colour is black on black", {'A'}, -1, 0, 0, {{0, 0, 'A', 0x00}}},
        {"28 is the first character code", {28, 255}, -1, 3, 2, {{3, 2, 28, 0}, {4, 2, 255, 0}}},
        {"foreground then background", {14, 17, 'x'}, -1, 0, 0, {{0, 0, 'x', 0x1E}}},
        {"background then foreground", {23, 9, 'x', 16, 'y'}, -1, 0, 0, {{0, 0, 'x', 0x79}, {1, 0, 'y', 0x09}}},
        {"blink toggles twice", {27, 'x', 27, 'y'}, -1, 0, 0, {{0, 0, 'x', 0x80}, {1, 0, 'y', 0x00}}},
        {"a foreground code clears blink", {20, 27, 5, 'x'}, -1, 0, 0, {{0, 0, 'x', 0x45}}},
        {"a background code keeps blink", {12, 27, 20, 'x'}, -1, 0, 0, {{0, 0, 'x', 0xCC}}},
        {"a run of one blank", {4, 25, 0}, -1, 10, 1, {{10, 1, 0x20, 0x04}}},
        {"a run of a character", {26, 2, 0xDB}, -1, 0, 0, {{0, 0, 0xDB, 0}, {1, 0, 0xDB, 0}, {2, 0, 0xDB, 0}}},
        {"a run's character may be a code", {26, 1, 24}, -1, 0, 0, {{0, 0, 24, 0}, {1, 0, 24, 0}}},
        {"a new line returns to the left edge",
         {'a', 'b', 24, 'c', 24, 24, 'd'},
         -1,
         25,
         17,
         {{25, 17, 'a', 0}, {26, 17, 'b', 0}, {25, 18, 'c', 0}, {25, 20, 'd', 0}}},
        {"a row past column 79 goes on in the next row",
         {26, 3, '#'},
         -1,
         78,
         4,
         {{78, 4, '#', 0}, {79, 4, '#', 0}, {0, 5, '#', 0}, {1, 5, '#', 0}}},
        {"length 1 decodes one code", {'a', 'b', 'c'}, 1, 0, 0, {{0, 0, 'a', 0}}},
        {"a run's count is part of the length", {25, 1, 'z'}, 2, 0, 0, {{0, 0, 0x20, 0}, {1, 0, 0x20, 0}}},
        {"so are both bytes of a character run", {26, 0, 'q', 'r'}, 3, 0, 0, {{0, 0, 'q', 0}}},
        {"codes that write nothing", {3, 18, 27, 24}, -1, 0, 0, {}},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A shorter length cuts the stream at a code's edge, and what follows must not show.
        uint16_t length = static_cast<uint16_t>(c.length < 0 ? c.stream.size() : c.length);
        emu::Screen s = decode(c.stream, length, c.col, c.row);
        for (const Cell& cell : c.cells) {
            EXPECT_EQ(s.ch(cell.col, cell.row), cell.ch) << cell.col << "," << cell.row;
            EXPECT_EQ(s.attr(cell.col, cell.row), cell.attr) << cell.col << "," << cell.row;
        }
        // The loop above finds missing or wrong cells; this total finds extra ones.
        EXPECT_EQ(written_cells(s), static_cast<int>(c.cells.size()));
    }
}

TEST(Crunched, LongestRunsCoverMoreThanThreeRows) {
    // 256 blanks from column 10 of row 2 end at column 25 of row 5.
    emu::Screen s = decode({0x13, 25, 255, 26, 255, '+'}, 6, 10, 2);
    // A count of 255 writes 256 cells, here twice.
    EXPECT_EQ(written_cells(s), 512);
    EXPECT_EQ(s.ch(10, 2), 0x20);
    // Cell 2 × 80 + 10 + 255 = 425 is row 5, column 25; the second run ends 256 cells later at
    // 681, row 8, column 41.
    EXPECT_EQ(s.ch(25, 5), 0x20);
    EXPECT_EQ(s.ch(26, 5), '+');
    // 13h set background 3 before both runs and still holds.
    EXPECT_EQ(s.attr(26, 5), 0x30);
    EXPECT_EQ(s.ch(41, 8), '+');
    EXPECT_EQ(s.ch(42, 8), JUNK_CH);
}

TEST(Crunched, PictureClearsTheWholeScreenFirst) {
    korvand::screen_segment = 0xB800;
    for (uint8_t n = 0; n < 6; ++n) {
        SCOPED_TRACE(int(n));
        // Whatever was on screen before, the 80x25 screen ends up the same.
        std::vector<uint8_t> shown[2];
        // A cell the picture failed to clear would keep 77h in one pass and 00h in the other, and
        // the comparison below would find it.
        for (uint8_t before : {0x77, 0x00}) {
            emu::Machine m;
            for (uint32_t i = 0; i < 8000; ++i) m.write8(TEXT + i, before);
            on_pc(m, [&] { korvand::show_picture(n); });
            std::vector<uint8_t>& s = shown[before == 0 ? 1 : 0];
            for (uint32_t i = 0; i < 8000; ++i) s.push_back(m.read8(TEXT + i));
            // Rows 25 on are not the 80x25 screen.
            for (uint32_t i = 4000; i < 8000; ++i) ASSERT_EQ(s[i], before) << i;
        }
        ASSERT_TRUE(std::equal(shown[0].begin(), shown[0].begin() + 4000, shown[1].begin()));
        // Picture 0 leaves the scroller's rows empty.
        if (n == 0) {
            // Seven rows of 160 bytes. The pass checked here began with 77h, so zeros were written
            // rather than left over.
            for (uint32_t i = 0; i < 7 * 160; ++i) ASSERT_EQ(shown[0][i], 0) << i;
        }
    }
}

TEST(Crunched, PortraitsStayInsideTheirPlaces) {
    // Bounds are inclusive, in text cells.
    struct Area {
        int left, top, right, bottom;
    } areas[] = {{5, 15, 20, 22}, {25, 17, 34, 23}, {40, 16, 59, 22}};
    korvand::screen_segment = 0xB800;
    for (uint8_t n = 0; n < 3; ++n) {
        SCOPED_TRACE(int(n));
        const Area& a = areas[n];
        // For the first portrait this is 15 × 160 + 5 × 2 = 2410.
        EXPECT_EQ(korvand::portrait_table[n].screen_offset, a.top * 160 + a.left * 2);
        emu::Machine m;
        for (uint32_t i = 0; i < 8000; ++i) m.write8(TEXT + i, 0x77);
        on_pc(m, [&] { korvand::show_portrait(n); });
        emu::Screen s = m.screen();
        for (int row = 0; row < 25; ++row)
            for (int col = 0; col < 80; ++col) {
                // Inside the place anything goes; a portrait need not cover all of it.
                if (col >= a.left && col <= a.right && row >= a.top && row <= a.bottom) continue;
                ASSERT_EQ(s.ch(col, row), 0x77) << col << "," << row;
                ASSERT_EQ(s.attr(col, row), 0x77) << col << "," << row;
            }
    }
}
