// The picture converter and the show's pictures: every stream draws its source
// through the show's decoder, fits its place, and the encoder picks its codes well.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "crunch.h"
#include "data/pictures.h"
#include "display/display.h"
#include "emu/machine.h"

namespace {

using crunch::Cell;
using crunch::Kind;
using crunch::Picture;

// The linear address of segment 0xB800, which is the segment times 16. The pokes below use the
// segment, the reads after the run use this address.
constexpr uint32_t SCREEN = 0xB8000;

// The 80x25 text screen after filling it with `fill` and decoding the stream at
// byte offset `offset`.
std::vector<uint8_t> draw_on_pc(const uint8_t* data, uint16_t length, uint16_t offset, uint16_t fill) {
    emu::Machine machine;
    machine.run([&] {
        // 2000 cells of two bytes each. The low byte of `fill` is the character and the high byte
        // the attribute, the order expect_drawn puts them together in.
        for (uint16_t i = 0; i < 2000; ++i) pc::poke16(0xB800, static_cast<uint16_t>(2 * i), fill);
        korvand::draw_crunched(data, pc::far_ptr{offset, 0xB800}, length);
        return 0;
    });
    std::vector<uint8_t> screen(4000);
    for (uint32_t i = 0; i < 4000; ++i) screen[i] = machine.read8(SCREEN + i);
    return screen;
}

// What each picture is drawn over: the words layout's black half blocks under
// the portraits, the cleared screen of show_picture under the full pictures.
uint16_t fill_of(Kind kind) { return kind == Kind::portrait ? 0x00DF : 0x0000; }

// Compares the screen with the picture at its place: every cell of the picture
// shows what the source says, every other cell still holds the fill.
void expect_drawn(const std::vector<uint8_t>& screen, const Picture& p) {
    // Must be the fill the screen was prepared with, or the cells outside the picture would be
    // reported as wrong.
    const uint16_t fill = fill_of(p.kind);
    int wrong = 0;
    for (int row = 0; row < 25; ++row)
        for (int col = 0; col < 80; ++col) {
            // A row takes 160 bytes: 80 cells, each a character byte followed by its attribute
            // byte.
            uint8_t ch = screen[static_cast<size_t>(row * 160 + col * 2)];
            uint8_t attr = screen[static_cast<size_t>(row * 160 + col * 2 + 1)];
            // The cell's position relative to the picture's top left corner; negative values are
            // to the left of it or above it.
            int c = col - p.column, r = row - p.row;
            bool inside = c >= 0 && c < p.width && r >= 0 && r < p.height;
            // Inside the picture the looks are compared, not the bytes, because the encoder may
            // pick another cell that looks the same: a full block in colour 4 is drawn as a blank
            // on background 4. It may also skip black cells, which then keep the fill, black on
            // black in both kinds of picture. The attribute must stay below 0x80, as its top bit
            // is the blink bit. Outside, the bytes must equal the fill exactly.
            bool ok = inside ? attr < 0x80 && crunch::look_of(ch, attr & 0x0F, attr >> 4) == crunch::look_of(p.at(c, r))
                             : (ch | attr << 8) == fill;
            // Every wrong cell is counted but only the first five are described, so a badly
            // shifted picture doesn't flood the output with up to 2000 messages.
            if (!ok && ++wrong <= 5)
                ADD_FAILURE() << p.file << ": column " << col << ", row " << row << " holds " << std::hex << int(ch)
                              << "/" << int(attr);
        }
    EXPECT_EQ(wrong, 0) << p.file;
}

// The codes of a stream, parameter bytes left out.
std::vector<uint8_t> codes_of(const uint8_t* data, size_t length) {
    std::vector<uint8_t> codes;
    for (size_t i = 0; i < length; ++i) {
        uint8_t code = data[i];
        codes.push_back(code);
        // Code 25 is followed by one parameter and code 26 by two. Skipping them keeps a parameter
        // from being taken for a code: {6, 20, 26, 3, 0xB1} gives 6, 20, 26.
        i += code == 25 ? 1 : code == 26 ? 2 : 0;
        EXPECT_LT(i, length) << "a run's parameters go past the end of the stream";
    }
    return codes;
}

std::vector<Picture> show_sources() {
    // The order is that of the tables: the three portraits of portrait_table, then the six
    // pictures of picture_table. The first test below pairs sources and streams by index and
    // depends on it.
    const char* names[9] = {"portrait0", "portrait1", "portrait2", "picture0", "picture1",
                            "picture2",  "picture3",  "picture4",  "picture5"};
    std::vector<Picture> out;
    for (const char* name : names) {
        std::string file = std::string(KORVAND_SOURCE_DIR) + "/art/pictures/" + name + ".txt";
        std::ifstream in(file);
        std::ostringstream text;
        text << in.rdbuf();
        out.push_back(crunch::parse_picture(text.str(), file));
    }
    return out;
}

TEST(ArtPictures, EveryStreamDrawsItsSourceAndNothingElse) {
    auto sources = show_sources();
    for (size_t k = 0; k < 9; ++k) {
        const Picture& p = sources[k];
        const uint8_t* data;
        uint16_t length, offset;
        // Indexes 0 to 2 are portraits with an offset of their own; 3 to 8 are full pictures,
        // drawn from the top left corner.
        if (k < 3) {
            data = korvand::portrait_table[k].data;
            length = korvand::portrait_table[k].length;
            offset = korvand::portrait_table[k].screen_offset;
        } else {
            data = korvand::picture_table[k - 3].data;
            length = korvand::picture_table[k - 3].length;
            offset = 0;
        }
        // Ties the table's offset to the place named in the source file, at 160 bytes a row and 2
        // a column.
        EXPECT_EQ(offset, 160 * p.row + 2 * p.column) << p.file;
        expect_drawn(draw_on_pc(data, length, offset, fill_of(p.kind)), p);
    }
}

TEST(ArtPictures, StreamsLieBackToBackInShowOrder) {
    // Walks through both tables with the address at which the next stream has to begin. A gap, an
    // overlap or two entries in the wrong order makes the pointers differ.
    const uint8_t* next = korvand::crunched_streams;
    for (const auto& e : korvand::portrait_table) {
        EXPECT_EQ(e.data, next);
        next += e.length;
    }
    for (const auto& e : korvand::picture_table) {
        EXPECT_EQ(e.data, next);
        next += e.length;
    }
    // Row 15, column 5 is 15 * 160 + 10 = 2410; row 17, column 25 is 2770; row 16, column 40 is
    // 2640.
    EXPECT_EQ(korvand::portrait_table[0].screen_offset, 2410);
    EXPECT_EQ(korvand::portrait_table[1].screen_offset, 2770);
    EXPECT_EQ(korvand::portrait_table[2].screen_offset, 2640);
}

TEST(ArtPictures, FullPicturesEndEachOfTheirRowsAndNeverBlink) {
    for (const auto& e : korvand::picture_table) {
        auto codes = codes_of(e.data, e.length);
        // Code 24 ends a row, so a full picture has 25 of them. The count is made on codes alone,
        // since a run length of 24 is a parameter and ends nothing.
        EXPECT_EQ(std::count(codes.begin(), codes.end(), 24), 25);
        EXPECT_EQ(codes.back(), 24);
        // Code 27 must not occur, in the full pictures here or in the portraits below.
        EXPECT_EQ(std::count(codes.begin(), codes.end(), 27), 0);
    }
    for (const auto& e : korvand::portrait_table) {
        auto codes = codes_of(e.data, e.length);
        EXPECT_EQ(std::count(codes.begin(), codes.end(), 27), 0);
    }
}

TEST(ArtPictures, FirstPictureLeavesTheBandRowsUntouched) {
    const auto& e = korvand::picture_table[0];
    // The fill is neither black nor blank, so a cell the stream drew black can be told from one it
    // left alone. Over the usual 0x0000 the two would look the same.
    auto screen = draw_on_pc(e.data, e.length, 0, 0x1234);
    // Seven rows of 160 bytes, rows 0 to 6, read one cell of two bytes at a time.
    for (size_t i = 0; i < 7 * 160; i += 2) ASSERT_EQ(screen[i] | screen[i + 1] << 8, 0x1234) << "cell " << i / 2;
}

// --- the encoder on small fixtures --------------------------------------------------

Picture blank_picture(Kind kind, int width, int height) {
    Picture p;
    p.file = "fixture";
    p.kind = kind;
    p.number = 0;
    // The place is that of number 0 of the kind. A test that changes the number has to set column
    // and row as well, as the fixtures for portrait 1 do.
    auto place = crunch::place_of(kind, 0);
    p.column = place.column;
    p.row = place.row;
    p.width = width;
    p.height = height;
    // Default cells count as black: a full picture made of nothing else encodes to its 25 row
    // ends.
    p.cells.assign(static_cast<size_t>(width * height), Cell{});
    return p;
}

// One row of a portrait, drawn from a list of cells.
Picture portrait_row(const std::vector<Cell>& cells) {
    // The width follows from the number of cells, so size and cells agree. With a single row the
    // expected streams contain no row end.
    Picture p = blank_picture(Kind::portrait, static_cast<int>(cells.size()), 1);
    p.cells = cells;
    return p;
}

std::vector<Cell> repeat(int n, Cell c) { return std::vector<Cell>(static_cast<size_t>(n), c); }

// Needs a foreground (6) and a background (4), so its first use costs the two colour codes 6 and
// 20.
constexpr Cell SHADE{0xB1, 6, 4};
// A blank shows no foreground, so the encoder has just the background to set for it.
constexpr Cell BLANK_ON_RED{0x20, crunch::NO_FG, 4};

TEST(ArtCrunch, ChoosesRunsOnlyWhereTheySave) {
    struct Case {
        const char* what;
        std::vector<Cell> cells;
        std::vector<uint8_t> stream;
    };
    // In these streams a foreground is its own number and a background is 16 plus its number, so
    // 20 is background 4. Code 25 with n draws n + 1 blanks, and 26 with n and a character draws n
    // + 1 of that character. Four shades as a run cost 3 bytes instead of 4, while two shades are
    // cheaper written out. Characters as low as 0x03 would be read as codes, so even a single one
    // goes through code 26 with a count of 0.
    const std::vector<Case> cases = {
        {"one shade cell", repeat(1, SHADE), {6, 20, 0xB1}},
        {"two shade cells", repeat(2, SHADE), {6, 20, 0xB1, 0xB1}},
        {"four shade cells", repeat(4, SHADE), {6, 20, 26, 3, 0xB1}},
        {"a blank on the background already set", {SHADE, BLANK_ON_RED}, {6, 20, 0xB1, 0x20}},
        {"three blanks", repeat(3, BLANK_ON_RED), {20, 25, 2}},
        {"blanks whose foregrounds differ",
         {{0x20, 1, 4}, {0x20, 9, 4}, {0x20, 14, 4}, {0x20, crunch::NO_FG, 4}},
         {20, 25, 3}},
        {"a full block is drawn as a blank of its colour", {{0xDB, 4, 0}, {0x20, 9, 4}, {0xDB, 4, 2}}, {20, 25, 2}},
        {"one attribute code per change",
         {{0xDF, 14, 1}, {0xDF, 12, 1}, {0xDC, 12, 1}, {0xDC, 12, 2}},
         {14, 17, 0xDF, 12, 0xDF, 0xDC, 18, 0xDC}},
        {"low characters go through a run", {{0x03, 12, 0}, {0x1B, 12, 0}, {0x18, 12, 0}},
         {12, 26, 0, 0x03, 26, 0, 0x1B, 26, 0, 0x18}},
        {"black at the end of the row is left out", {SHADE, BLANK_ON_RED, {0x20, 3, 0}, {0xDB, 0, 5}}, {6, 20, 0xB1, 0x20}},
    };
    for (const auto& c : cases) EXPECT_EQ(crunch::crunch_picture(portrait_row(c.cells)), c.stream) << c.what;
}

TEST(ArtCrunch, ThreeEqualCellsCostThreeBytesEitherWay) {
    // Two colour codes, then either three characters or the run {26, 2, 0xB1}. Both come to 5
    // bytes, so the size is checked and the choice is left to the encoder.
    EXPECT_EQ(crunch::crunch_picture(portrait_row(repeat(3, SHADE))).size(), 5u);
}

// A full-screen picture whose first `n` cells are shades, the rest black.
Picture leading_shades(int n) {
    Picture p = blank_picture(Kind::picture, 80, 25);
    // Cells are stored row by row, so the shades go on past the right edge: 256 of them fill three
    // rows and 16 cells of the fourth.
    for (int i = 0; i < n; ++i) p.cells[static_cast<size_t>(i)] = SHADE;
    return p;
}

TEST(ArtCrunch, LongRunsCarryOnIntoTheNextRows) {
    std::vector<uint8_t> lines(25, 24);
    // Takes the stream by value and appends the 25 row ends that finish a full picture.
    auto with_lines = [&](std::vector<uint8_t> s) {
        s.insert(s.end(), lines.begin(), lines.end());
        return s;
    };
    // A count byte of 255 is the longest run, 256 cells. It crosses three row ends without a code
    // 24 between, and all 25 row ends still follow it.
    EXPECT_EQ(crunch::crunch_picture(leading_shades(256)), with_lines({6, 20, 26, 255, 0xB1}));
    // 257 cells: a full run and one more cell, in either order.
    EXPECT_EQ(crunch::crunch_picture(leading_shades(257)).size(), 6u + 25u);
    // Black rows cost nothing beyond their row ends.
    EXPECT_EQ(crunch::crunch_picture(blank_picture(Kind::picture, 80, 25)), lines);
}

TEST(ArtCrunch, FixturesDrawBackToTheirSource) {
    std::vector<Picture> fixtures;
    fixtures.push_back(leading_shades(257));
    fixtures.push_back(leading_shades(2000));  // rows end in a run that goes on
    // Every third row is half blocks in one colour pair. In the others each seventh cell is a low
    // character that has to go through a run, between shades of another colour, so codes for
    // colours, runs and plain characters alternate.
    Picture stripes = blank_picture(Kind::picture, 80, 25);
    for (int i = 0; i < 2000; ++i)
        stripes.cells[static_cast<size_t>(i)] = (i / 80) % 3 == 0 ? Cell{0xDF, 15, 1} : i % 7 == 0 ? Cell{0x1A, 10, 0} : SHADE;
    fixtures.push_back(stripes);
    Picture full_width = blank_picture(Kind::portrait, 16, 8);  // a portrait filled to its right edge
    for (auto& c : full_width.cells) c = SHADE;
    fixtures.push_back(full_width);
    Picture gap = blank_picture(Kind::portrait, 10, 7);  // black rows between and after drawn ones
    // Portrait 1 starts at column 25, row 17; blank_picture has set the place of portrait 0.
    gap.number = 1, gap.column = 25, gap.row = 17;
    // The picture is 10 cells wide, so these are rows 0 and 3, and cell 52 below is row 5, column
    // 2. Rows 1, 2, 4 and 6 stay black.
    for (int c = 0; c < 10; ++c) gap.cells[static_cast<size_t>(c)] = gap.cells[static_cast<size_t>(30 + c)] = SHADE;
    gap.cells[52] = {0xDC, 14, 0};
    fixtures.push_back(gap);
    for (const auto& p : fixtures) {
        auto s = crunch::crunch_picture(p);
        // The offset is worked out from the fixture's place, as the show's tables have it, so a
        // portrait lands where expect_drawn looks for it.
        expect_drawn(draw_on_pc(s.data(), static_cast<uint16_t>(s.size()), static_cast<uint16_t>(160 * p.row + 2 * p.column),
                                fill_of(p.kind)),
                     p);
    }
}

// --- sources and places --------------------------------------------------------------

std::string source(const std::string& head, const std::string& grids) { return head + "\nchars\n" + grids; }

TEST(ArtCrunch, ReadsGlyphsAndColours) {
    // Colours are hexadecimal digits, so E is 14 and A is 10. Rows may be short: the second row
    // has one character and the bg grid lacks its second row. What is left out becomes a blank
    // with no foreground on background 0, and a space in the bg grid is 0 too.
    Picture p = crunch::parse_picture(source("portrait 1\nplace 25 17\nsize 4 2", "▓█ a\n░\nfg\nE91A\nC\nbg\n3 27"), "t");
    const Cell want[8] = {{0xB2, 14, 3}, {0xDB, 9, 0}, {0x20, 1, 2}, {'a', 10, 7},
                          {0xB0, 12, 0}, {0x20, crunch::NO_FG, 0}, {0x20, crunch::NO_FG, 0}, {0x20, crunch::NO_FG, 0}};
    ASSERT_EQ(p.cells.size(), 8u);
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(p.cells[i].ch, want[i].ch) << i;
        EXPECT_EQ(p.cells[i].fg, want[i].fg) << i;
        EXPECT_EQ(p.cells[i].bg, want[i].bg) << i;
    }
    EXPECT_EQ(p.column, 25);
    EXPECT_EQ(p.row, 17);
}

TEST(ArtCrunch, RejectsFaultySourcesWithTheirPlace) {
    struct Case {
        std::string text;
        std::string message;
    };
    const std::vector<Case> cases = {
        {source("portrait 0\nplace 5 15\nsize 3 1", "abcd\nfg\n777\nbg\n\n"), "t:5: row is 4 cells wide"},
        {source("portrait 0\nplace 5 15\nsize 3 1", "a€\nfg\n777\nbg\n\n"), "t:5: column 2: no such character"},
        {source("portrait 0\nplace 5 15\nsize 3 1", "ab\nfg\n7\nbg\n\n"), "t:7: column 2: this character needs a foreground"},
        {source("portrait 0\nplace 5 15\nsize 3 1", "ab\nfg\n77\nbg\n08\n"), "t:9: column 2: a background is 0..7"},
        {source("portrait 0\nplace 5 15\nsize 3 2", "ab\nfg\n77\nbg\n\n"), "t:7: expected the line \"fg\""},
        {source("portrait 3\nplace 5 15\nsize 3 1", "\nfg\n\nbg\n\n"), "t:1: no portrait 3"},
        {"portrait 0\nsize 3 1\nchars\n", "must come before \"chars\""},
        {source("portrait 0\nplace 5 15\nsize 3 1", "\nfg\n\nbg\n\nmore\n"), "t:10: text after the last grid"},
    };
    for (const auto& c : cases) {
        try {
            crunch::parse_picture(c.text, "t");
            // Reached when the parser returns without throwing; the expected message names the
            // case.
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const crunch::Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(ArtCrunch, ChecksThatEachPictureFitsItsPlace) {
    struct Case {
        Picture picture;
        const char* message;  // empty: fits
    };
    // Works on its own copy, so `first` can serve as the base of several cases.
    auto with = [](Picture p, auto change) {
        change(p);
        return p;
    };
    Picture first = blank_picture(Kind::picture, 80, 25);
    // The band rows rule holds for picture 0 and covers rows 0 to 6: cell 6 * 80 + 79 is its last
    // cell and 7 * 80 the first one free. A blank on black counts as black whatever its
    // foreground, and picture 1 may use the top rows.
    const std::vector<Case> cases = {
        {blank_picture(Kind::portrait, 16, 8), ""},
        {blank_picture(Kind::portrait, 17, 8), "must fit in 16 columns by 8 rows"},
        {with(blank_picture(Kind::portrait, 10, 7), [](Picture& p) { p.number = 1, p.column = 25, p.row = 17; }), ""},
        {with(blank_picture(Kind::portrait, 10, 8), [](Picture& p) { p.number = 1, p.column = 25, p.row = 17; }),
         "must fit in 10 columns by 7 rows"},
        {with(blank_picture(Kind::portrait, 4, 4), [](Picture& p) { p.column = 6; }), "starts at column 5, row 15"},
        {blank_picture(Kind::picture, 80, 24), "must be exactly 80 columns by 25 rows"},
        {with(first, [](Picture& p) { p.cells[6 * 80 + 79] = SHADE; }), "must leave rows 0 to 6 black (row 6, column 79"},
        {with(first, [](Picture& p) { p.cells[6 * 80] = {0x20, 9, 0}; }), ""},
        {with(first, [](Picture& p) { p.cells[7 * 80] = SHADE; }), ""},
        {with(first, [](Picture& p) { p.number = 1, p.cells[0] = SHADE; }), ""},
    };
    for (const auto& c : cases) {
        // Stays empty when check_place does not throw, which is how a fitting picture is
        // recognised.
        std::string got;
        try {
            crunch::check_place(c.picture);
        } catch (const crunch::Error& e) {
            got = e.what();
        }
        // The empty message needs its own comparison: find("") succeeds on any string, so a
        // rejected picture would pass the check below.
        if (*c.message == '\0')
            EXPECT_EQ(got, "");
        else
            EXPECT_NE(got.find(c.message), std::string::npos) << "got: " << got << "; want: " << c.message;
    }
}

}  // namespace
