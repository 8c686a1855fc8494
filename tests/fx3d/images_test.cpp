// The image converter: the generated arrays against their sheets, the span
// pictures' counts and extents, and the shapes the effects rely on.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "../tools/image_sheet.h"
#include "data/images.h"
#include "display/display.h"

namespace {

// Reads the whole sheet as one string, because parse takes text and not a stream. A file that
// cannot be opened leaves the string empty, and parse then gets an empty text.
image_sheet::Image sheet(const std::string& file) {
    std::ifstream in(KORVAND_SOURCE_DIR "/art/images/" + file);
    std::stringstream text;
    text << in.rdbuf();
    return image_sheet::parse(text.str());
}

// Copies the cells into a vector so that EXPECT_EQ compares length and contents; two plain
// pointers would be compared by address.
std::vector<uint8_t> bytes(const uint8_t* p, size_t n) { return {p, p + n}; }

// The canvas rows a span picture covers when the show draws it, as on/off cells.
std::vector<uint8_t> drawn_spans(const uint8_t* spans, uint16_t count, uint16_t dst, int rows) {
    // The canvas is shared by the tests, so it is emptied first: cells the spans skip must read 0,
    // whatever was drawn before.
    std::memset(korvand::canvas, 0, korvand::CANVAS_SIZE);
    korvand::fill_spans(dst, spans, count, 0x01);
    return bytes(korvand::canvas + dst, rows * 80);
}

// Turns each colour into 1 and black into 0, to match drawn_spans, which paints with 0x01. The
// comparison is thus about which cells are covered, not about their colours.
std::vector<uint8_t> on_cells(const std::vector<uint8_t>& cells) {
    std::vector<uint8_t> v;
    for (uint8_t c : cells) v.push_back(c != 0);
    return v;
}

}  // namespace

TEST(Images, GeneratedArraysMatchTheirSheets) {
    struct Case {
        const char* file;
        const uint8_t* data;
        // Comes from sizeof on the array itself, so it is the full byte count, and a missing or
        // extra byte fails the comparison as well as a wrong one.
        size_t size;
    } cases[] = {
        {"craft_image.txt", korvand::craft_image, sizeof korvand::craft_image},
        {"panel_image_a.txt", korvand::panel_image_a, sizeof korvand::panel_image_a},
        {"panel_image_b.txt", korvand::panel_image_b, sizeof korvand::panel_image_b},
        {"orbit_image.txt", korvand::orbit_image, sizeof korvand::orbit_image},
        {"panel_texture.txt", korvand::panel_texture, sizeof korvand::panel_texture},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const image_sheet::Image img = sheet(c.file);
        std::vector<uint8_t> want = img.cells;
        if (img.kind == "sprite") want.push_back(0);  // the pad after the last row
        EXPECT_EQ(bytes(c.data, c.size), want);
    }
}

TEST(Images, SpanPicturesCoverTheirRowsWithTheSheetsLettering) {
    const image_sheet::Image img = sheet("span_picture.txt");
    // These are assertions that stop the test, since the offsets below count in rows of 80 cells
    // and in 12 or 6 rows.
    ASSERT_EQ(img.width, 80);
    ASSERT_EQ(img.height, 12);
    struct Case {
        const char* name;
        const uint8_t* spans;
        uint16_t count;
        int extent;
        // A canvas offset, row times 80: 1280 is row 16 for the tall picture and 640 is row 8 for
        // the short one.
        uint16_t dst;
        std::vector<uint8_t> cells;
    } cases[] = {
        {"tall", korvand::span_picture_tall, korvand::SPAN_PICTURE_TALL_SPANS, 960, 1280, img.cells},
        {"short", korvand::span_picture_short, korvand::SPAN_PICTURE_SHORT_SPANS, 480, 640,
         image_sheet::every_second_row(img)},
    };
    EXPECT_EQ(korvand::SPAN_PICTURE_TALL_SPANS, 65);
    EXPECT_EQ(korvand::SPAN_PICTURE_SHORT_SPANS, 33);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int total = 0;
        // A span is two bytes, the cells to draw and then the cells to skip. Together they must
        // use up the picture exactly: 12 rows of 80 make 960, and 6 rows make 480.
        for (int s = 0; s < c.count; ++s) total += c.spans[2 * s] + c.spans[2 * s + 1];
        EXPECT_EQ(total, c.extent);
        EXPECT_EQ(drawn_spans(c.spans, c.count, c.dst, c.extent / 80), on_cells(c.cells));
    }
    // Short row r is tall row 2r as the show draws them.
    const std::vector<uint8_t> tall = drawn_spans(korvand::span_picture_tall, 65, 0, 12);
    // Both pictures are drawn from offset 0 here, so that their rows can be matched without the
    // different start rows used above.
    const std::vector<uint8_t> short_rows = drawn_spans(korvand::span_picture_short, 33, 0, 6);
    // The tall offset moves on by 160, two rows of 80: for r = 3, cells 240..319 of the short
    // picture meet cells 480..559 of the tall one.
    for (int r = 0; r < 6; ++r)
        EXPECT_EQ(bytes(short_rows.data() + 80 * r, 80), bytes(tall.data() + 160 * r, 80)) << r;
}

TEST(Images, ShapesTheEffectsRelyOn) {
    // The craft: rows 1..13 drawn, row 13 across the full width, 0, 14 and 15 empty.
    for (int r = 0; r < 16; ++r) {
        const uint8_t* row = korvand::craft_image + 64 * r;
        int filled = 0;
        for (int c = 0; c < 64; ++c) filled += row[c] != 0;
        if (r == 0 || r >= 14) {
            EXPECT_EQ(filled, 0) << "row " << r;
        } else if (r == 13) {
            EXPECT_EQ(filled, 64);
        } else {
            EXPECT_GT(filled, 0) << "row " << r;
        }
    }
    // Every texture column differs from every other over the rows the panel shows,
    // so a panel column names the texture column it samples.
    std::set<std::vector<uint8_t>> columns;
    // Two equal columns would be stored once in the set and leave it with fewer than 32 entries.
    // Only 15 texels of each column go in, so a difference further down would not count.
    for (int u = 0; u < 32; ++u) {
        std::vector<uint8_t> column;
        for (int t = 0; t < 15; ++t) column.push_back(korvand::panel_texture[32 * t + u]);
        columns.insert(column);
    }
    EXPECT_EQ(columns.size(), 32u);
    // No black texel: the panel's extent shows on the canvas.
    for (uint8_t texel : korvand::panel_texture) ASSERT_NE(texel, 0);
}

TEST(ImageSheet, LongRunsAndSkipsGoOnInTheNextPair) {
    std::vector<uint8_t> cells(300, 7);
    // resize gives the total length, so this adds 600 zeros after the 300 sevens; with the last
    // cell there are 901.
    cells.resize(900, 0);
    cells.push_back(1);
    const std::vector<uint8_t> spans = image_sheet::encode_spans(cells);
    // One byte holds at most 255, so the run of 300 becomes 255 with skip 0, then 45. The skip of
    // 600 becomes 255, 255 and 90, with empty runs in between.
    EXPECT_EQ(spans, (std::vector<uint8_t>{255, 0, 45, 255, 0, 255, 0, 90, 1, 0}));
    // A picture that begins with black cells starts with an empty run: draw 0, skip 2, then draw
    // 1, skip 1.
    EXPECT_EQ(image_sheet::encode_spans({0, 0, 3, 0}), (std::vector<uint8_t>{0, 2, 1, 1}));
}

TEST(ImageSheet, ErrorsNameTheirLine) {
    struct Case {
        const char* text;
        // Counted from 1. An error about the whole image, such as too few rows, is expected at the
        // last line of the text; a repeated key is expected at its second use.
        int line;
        const char* message_part;
    } cases[] = {
        {"sprite x 2 1\nkey . 00\n|...|\n", 3, "2 characters"},
        {"sprite x 2 1\nkey . 00\n|.#|\n", 3, "no key for '#'"},
        {"sprite x 2 2\nkey . 00\n|..|\n", 3, "1 rows, not 2"},
        {"key . 00\n|..|\n", 2, "before the image line"},
        {"sprite x 2 1\nkey . 00\nkey . 01\n", 3, "twice"},
        {"picture x 2 1\n", 1, "unknown line"},
        {"texture x two 1\n", 1, "expected: texture NAME WIDTH HEIGHT"},
        {"sprite x 1 1\nkey . 0G\n", 2, "key CHARACTER HH"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            image_sheet::parse(c.text);
            // Reached only when parse returns normally, so accepting a bad sheet fails the case.
            ADD_FAILURE() << "no error";
        } catch (const image_sheet::SheetError& e) {
            EXPECT_EQ(e.line, c.line);
            // Only a part of the message is compared, so its other wording can change, while the
            // line number must match exactly.
            EXPECT_NE(e.message.find(c.message_part), std::string::npos) << e.message;
        }
    }
}
