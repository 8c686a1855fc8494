// The canvas primitives on a canvas prefilled with a marker, so that writes
// outside their cells, missing ORs and transparent bytes all show.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <numeric>
#include <vector>

#include "display/display.h"
#include "emu/machine.h"
#include "platform/pc.h"

using korvand::canvas;

namespace {

// Image codes stay at 64 or below, so bit 7 survives an OR and vanishes on an overwrite: OR-ing 3
// gives 83h, while storing 3 would leave 03h.
constexpr uint8_t MARK = 0x80;

std::vector<uint8_t> marked_canvas() { return std::vector<uint8_t>(korvand::CANVAS_SIZE, MARK); }

std::vector<uint8_t> current_canvas() { return {canvas, canvas + korvand::CANVAS_SIZE}; }

std::vector<int> seq(int first, int last, int stride = 1) {
    std::vector<int> v;
    for (int i = first; i <= last; i += stride) v.push_back(i);
    return v;
}

// Two images that name every byte: one by its row (row + 1), one by its column
// (column + 1), each followed by the zero pad byte.
std::vector<uint8_t> coded_image(int row_length, bool by_row) {
    // With 64-byte rows, column 64 of image row 15 is index 1024, which is the pad rather than
    // memory past the vector.
    std::vector<uint8_t> img(16 * row_length + korvand::SPRITE_PAD, 0);
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < row_length; ++c)
            img[r * row_length + c] = static_cast<uint8_t>(by_row ? r + 1 : c + 1);
    return img;
}

struct BlitCase {
    const char* name;
    uint16_t dst;
    uint16_t control;
    // In 256ths of an image pixel per canvas cell. Sampling starts one step in, so canvas column j
    // of the blit shows image column ((j + 1) × step) >> 8: at step 260, column 62 shows 63 × 260
    // >> 8 = 63.
    uint16_t step;
    std::vector<int> image_rows;  // image row shown by each canvas row of the blit
    std::vector<int> image_cols;  // image column shown by each canvas column (row length: next row)
};

}  // namespace

TEST(CanvasBlit, ShowsTheDocumentedImageRowsAndColumns) {
    const uint16_t N = korvand::BLIT_NARROW, S = korvand::BLIT_SHORT;
    // The row count follows from n = size / 4, halved for a short blit: n - 1 rows, but at least
    // one. Size 63 gives n = 15 and 14 rows; a short 64 gives n = 8 and 7 rows. A short blit also
    // doubles the row step, so step 1024 samples row 2 × 1024 >> 8 = 8 first.
    const BlitCase cases[] = {
        {"own size: rows 1..15, columns 1..63 and the byte after the row", 0, 64, 256,
         seq(1, 15), seq(1, 64)},
        {"size 63 at step 260 draws 14 rows", 100, 63, 260, seq(1, 14), seq(1, 63)},
        {"short, size 16: one row showing image row 8", 80, S | 16, 1024, {8}, seq(4, 64, 4)},
        {"short halves the rows and steps two image rows", 0, S | 64, 256, seq(2, 14, 2),
         seq(1, 64)},
        {"narrow: half the width, 32-byte rows", 5, N | 64, 256, seq(1, 15), seq(1, 32)},
        {"narrow short at step 512", 400, N | S | 32, 512, seq(4, 12, 4), seq(2, 32, 2)},
        {"size 1 draws one row of one column", 0, 1, 256, {1}, {1}},
        {"size 7 draws one row", 0, 7, 256, {1}, seq(1, 7)},
        {"size 11 still one row (n = 2)", 0, 11, 256, {1}, seq(1, 11)},
        {"size 12 draws two rows", 0, 12, 256, {1, 2}, seq(1, 12)},
        {"left cell at column 70 runs on into the next row", 70, 16, 1024, seq(4, 12, 4),
         seq(4, 64, 4)},
        {"step below 256 shows row 0 and column 0", 0, 16, 240, seq(0, 2), seq(0, 15)},
    };
    for (const BlitCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int row_length = (c.control & N) ? 32 : 64;
        // Each coding is blind in one direction: the row code is the same across a row, so a wrong
        // column shows in the column pass.
        for (bool by_row : {true, false}) {
            const std::vector<uint8_t> img = coded_image(row_length, by_row);
            std::vector<uint8_t> want = marked_canvas();
            // Plain index arithmetic lets a blit at column 70 cross into the next canvas row, as
            // its case expects. Transparent zero bytes leave MARK as it was.
            for (size_t k = 0; k < c.image_rows.size(); ++k)
                for (size_t j = 0; j < c.image_cols.size(); ++j)
                    want[c.dst + k * 80 + j] |= img[c.image_rows[k] * row_length + c.image_cols[j]];
            std::memset(canvas, MARK, korvand::CANVAS_SIZE);
            korvand::blit_scaled(c.dst, img.data(), c.control, c.step);
            EXPECT_EQ(current_canvas(), want) << (by_row ? "row-coded" : "column-coded");
        }
    }
}

TEST(CanvasBlit, LastColumnReadsTheNextRowAndZeroAfterTheLastRow) {
    // Read straight off the canvas: the byte after image row r is row r + 1's first byte.
    const std::vector<uint8_t> img = coded_image(64, true);
    // Cleared to zero instead of MARK, so each cell holds the image byte itself.
    std::memset(canvas, 0, korvand::CANVAS_SIZE);
    korvand::blit_scaled(0, img.data(), 64, 256);
    EXPECT_EQ(canvas[62], 2);       // image row 1, column 63
    EXPECT_EQ(canvas[63], 3);       // first byte of image row 2
    EXPECT_EQ(canvas[14 * 80 + 62], 16);
    EXPECT_EQ(canvas[14 * 80 + 63], 0);  // the pad after row 15
    EXPECT_EQ(canvas[15 * 80], 0);
}

TEST(CanvasBlit, RowsPastTheImageAreTransparent) {
    // A short blit of a far figure samples image row (2 × step) >> 8, which passes
    // row 15 from step 2048 on; nothing outside the image may reach the canvas.
    std::vector<uint8_t> img = coded_image(64, true);
    img.resize(img.size() + 40 * 64, 0x5A);  // what lies beyond would show
    // Twice the step, shifted down by 8, gives image rows 16, 17 and 19, all past the last row;
    // the 40 rows of 5Ah added above reach beyond them.
    for (uint16_t step : {2048, 2296, 2472}) {
        SCOPED_TRACE(step);
        std::memset(canvas, 0, korvand::CANVAS_SIZE);
        korvand::blit_scaled(800, img.data(),
                             static_cast<uint16_t>(korvand::BLIT_SHORT | (16384 / step)), step);
        EXPECT_EQ(current_canvas(), std::vector<uint8_t>(korvand::CANVAS_SIZE, 0));
    }
    // Just below, the last image row is still drawn.
    std::memset(canvas, 0, korvand::CANVAS_SIZE);
    // 2 × 2047 = 4094, and 4094 >> 8 = 15, so one less in the step brings the row back inside the
    // image.
    korvand::blit_scaled(800, img.data(), korvand::BLIT_SHORT | 8, 2047);
    EXPECT_EQ(canvas[800], 16);
}

TEST(CanvasLine, DrawsTheDocumentedCells) {
    // Cells are (x, y) pairs. The line runs along its longer axis from the smaller coordinate,
    // whichever endpoint comes first, and leaves out the far end. The other coordinate moves in
    // 256ths: 2 rows over 6 columns is a slope of 85, so column 3 has gathered 255 and stays on
    // the first row, and column 4 with 340 moves on. A slope of 86 would have moved at column 3.
    struct Case {
        const char* name;
        uint8_t x0, y0, x1, y1;
        std::vector<std::pair<int, int>> cells;
    } cases[] = {
        {"equal endpoints", 10, 5, 10, 5, {}},
        {"diagonal leaves out its end", 0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}}},
        {"reversed diagonal draws the same cells", 3, 3, 0, 0, {{0, 0}, {1, 1}, {2, 2}}},
        {"anti-diagonal from its upper end", 0, 3, 3, 0, {{3, 0}, {2, 1}, {1, 2}}},
        {"slope 85 never passes 255 in three cells", 0, 0, 3, 1, {{0, 0}, {1, 0}, {2, 0}}},
        {"negative slope truncates toward zero (85, not 86)", 0, 2, 6, 0,
         {{0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 1}, {5, 1}}},
        {"x-major upward", 0, 10, 4, 8, {{0, 10}, {1, 10}, {2, 9}, {3, 9}}},
        {"x-major given right to left", 4, 8, 0, 10, {{0, 10}, {1, 10}, {2, 9}, {3, 9}}},
        {"y-major", 10, 0, 11, 4, {{10, 0}, {10, 1}, {10, 2}, {10, 3}}},
        {"horizontal", 2, 7, 6, 7, {{2, 7}, {3, 7}, {4, 7}, {5, 7}}},
        {"vertical", 4, 2, 4, 5, {{4, 2}, {4, 3}, {4, 4}}},
        {"row 49 and column 79 are inside", 79, 47, 79, 49, {{79, 47}, {79, 48}}},
        {"bottom row", 0, 49, 2, 49, {{0, 49}, {1, 49}}},
        {"column 80 drops the whole line", 5, 0, 80, 10, {}},
        {"row 50 drops the whole line", 0, 0, 0, 50, {}},
        {"a start past the bounds drops it too", 200, 3, 10, 3, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> want = marked_canvas();
        // Assignment, since a line replaces what is there; an OR would leave BCh.
        for (auto [x, y] : c.cells) want[y * 80 + x] = 0x3C;
        std::memset(canvas, MARK, korvand::CANVAS_SIZE);
        korvand::draw_line(c.x0, c.y0, c.x1, c.y1, 0x3C);
        EXPECT_EQ(current_canvas(), want);
    }
}

TEST(CanvasColumnAndSpans, CopyAndFillTheDocumentedCells) {
    // Texel (u, t) of the fixture is 16 u + t + 1, so every texel names its place.
    uint8_t texture[32 * 16];
    for (int t = 0; t < 16; ++t)
        for (int u = 0; u < 32; ++u) texture[t * 32 + u] = static_cast<uint8_t>(16 * u + t + 1);
    const uint8_t u = 3;
    // Column positions count 32nds of a texture row, and the first two cells both show the start.
    // Start 20h with step 30h gives positions 32, 32, 80, 128 and 176, hence texture rows 1, 1, 2,
    // 4 and 5, which hold 50, 50, 51, 53 and 54.
    struct Case {
        const char* name;
        std::function<void()> draw;
        std::vector<std::pair<int, uint8_t>> cells;  // canvas index, value
    } cases[] = {
        {"column from row 0: texture rows 0, 0, 1, 2, 3",
         [&] { korvand::sample_column(texture + u, 7, 5, 0, 32); },
         {{7, 49}, {87, 49}, {167, 50}, {247, 51}, {327, 52}}},
        {"column with a start and a fractional step",
         [&] { korvand::sample_column(texture + u, 1000 + 40, 5, 0x20, 0x30); },
         {{1040, 50}, {1120, 50}, {1200, 51}, {1280, 53}, {1360, 54}}},
        {"column of one cell", [&] { korvand::sample_column(texture + u, 3999, 1, 102, 6); },
         {{3999, 52}}},
        {"spans (3, 77) twice: columns 0..2 of rows 0 and 1",
         [] {
             // A pair is a fill length and a skip length; 3 + 77 = 80 brings the next span to the
             // same column one row down.
             const uint8_t s[] = {3, 77, 3, 77};
             korvand::fill_spans(0, s, 2, 0xEE);
         },
         {{0, 0xEE}, {1, 0xEE}, {2, 0xEE}, {80, 0xEE}, {81, 0xEE}, {82, 0xEE}}},
        {"a zero run only skips, and a run overwrites",
         [] {
             // Skips 5 to 645, fills 645 and 646, skips nothing, fills 647; the last skip of 200
             // has nothing after it to draw.
             const uint8_t s[] = {0, 5, 2, 0, 1, 200};
             korvand::fill_spans(640, s, 3, 0x0C);
         },
         {{645, 0x0C}, {646, 0x0C}, {647, 0x0C}}},
        {"only count spans are read",
         [] {
             // The count is in pairs, not bytes: a second pair would fill from cell 12.
             const uint8_t s[] = {1, 1, 9, 9};
             korvand::fill_spans(10, s, 1, 0x11);
         },
         {{10, 0x11}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> want = marked_canvas();
        for (auto [i, v] : c.cells) want[i] = v;
        std::memset(canvas, MARK, korvand::CANVAS_SIZE);
        c.draw();
        EXPECT_EQ(current_canvas(), want);
    }
}

TEST(CanvasPresent, WritesOnlyTheAttributeBytesOfTheCountedCells) {
    struct Case {
        uint16_t segment, count, screen_bytes;  // the adapter's memory, looked at whole
    } const cases[] = {{0xB800, 2000, 8000}, {0xB800, 4000, 8000}, {0xB000, 2000, 4096}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.segment << std::dec << " count " << c.count);
        emu::Machine machine;
        std::vector<uint8_t> seen;
        machine.run([&] {
            for (uint16_t i = 0; i < c.screen_bytes; ++i) pc::poke(c.segment, i, 0x55);
            // 7 is odd, so the values repeat after 256 cells and no sooner, and a copy shifted by
            // a few cells would differ.
            for (uint16_t i = 0; i < korvand::CANVAS_SIZE; ++i) canvas[i] = static_cast<uint8_t>(i * 7);
            korvand::present_canvas(canvas, c.segment, c.count);
            for (uint16_t i = 0; i < c.screen_bytes; ++i) seen.push_back(pc::peek(c.segment, i));
            return 0;
        });
        for (int i = 0; i < c.screen_bytes; ++i) {
            // Odd screen bytes are attributes and even ones characters. Screen byte 3 belongs to
            // cell 1, so it must hold 7.
            const bool attribute_of_counted_cell = (i & 1) && i < 2 * c.count;
            const uint8_t want = attribute_of_counted_cell ? static_cast<uint8_t>(i / 2 * 7) : 0x55;
            ASSERT_EQ(seen[i], want) << "screen byte " << i;
        }
    }
}

TEST(CanvasFill, WordsGoLowByteFirstAndNoFurtherThanTheCount) {
    for (uint16_t count : {0, 1, 3}) {
        SCOPED_TRACE(count);
        // Two bytes of MARK stand in front of the filled range and at least eight behind: count 3
        // writes bytes 2 to 7.
        std::vector<uint8_t> want(16, MARK);
        for (int i = 0; i < count; ++i) {
            want[2 + 2 * i] = 0x34;
            want[3 + 2 * i] = 0x12;
        }
        uint8_t near_buffer[16];
        std::memset(near_buffer, MARK, sizeof near_buffer);
        korvand::fill_words(near_buffer + 2, 0x1234, count);
        EXPECT_EQ(std::vector<uint8_t>(near_buffer, near_buffer + 16), want);

        emu::Machine machine;
        std::vector<uint8_t> far_bytes;
        machine.run([&] {
            for (uint16_t i = 0; i < 16; ++i) pc::poke(0xB800, static_cast<uint16_t>(100 + i), MARK);
            // Offset before segment; 102 is two bytes into the marked range, like near_buffer + 2,
            // so one expectation serves both overloads.
            korvand::fill_words(pc::far_ptr{102, 0xB800}, 0x1234, count);
            for (uint16_t i = 0; i < 16; ++i) far_bytes.push_back(pc::peek(0xB800, static_cast<uint16_t>(100 + i)));
            return 0;
        });
        EXPECT_EQ(far_bytes, want);
    }
}

TEST(CanvasRetrace, ReturnsInTheNextRetraceAndAtOnceWhileInIt) {
    emu::Machine machine;
    emu::nanos first = 0, second = 0;
    machine.run([&] {
        korvand::wait_retrace();  // from power-on, before the first retrace
        first = machine.now();
        korvand::wait_retrace();  // still in that retrace: no wait for its end
        second = machine.now();
        return 0;
    });
    EXPECT_GE(first, emu::retrace_time(1));
    EXPECT_LT(first, emu::retrace_time(1) + emu::RETRACE_LENGTH);
    EXPECT_LT(second, emu::retrace_time(1) + emu::RETRACE_LENGTH);
    // Had the second call waited for a new retrace, two frames would have been counted.
    EXPECT_EQ(machine.frames(), 1u);
}
