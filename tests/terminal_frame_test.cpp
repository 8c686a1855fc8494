// Emulated screens as terminal cells, and the bytes that update a terminal.
#include <gtest/gtest.h>

#include "host/render.h"
#include "host/terminal_frame.h"

using host::Cell;
using host::ColourMode;
using host::FrameEncoder;
using host::Grid;
using host::PALETTE;

namespace host {
void PrintTo(const Cell& c, std::ostream* os) {
    *os << "U+" << std::hex << uint32_t(c.ch) << " fg " << c.fg << " bg " << c.bg << (c.underline ? " underlined" : "");
}
}  // namespace host

namespace {

constexpr uint32_t BLACK = 0x000000, BLUE = 0x0000AA, RED = 0xAA0000, WHITE = 0xFFFFFF;
const std::string CLEAR = "\x1b[0m\x1b[2J";

emu::Screen screen_of(int rows, uint8_t ch, uint8_t attr) {
    emu::Screen s;
    s.rows = static_cast<uint8_t>(rows);
    s.char_height = rows == 50 ? 8 : 16;
    for (int i = 0; i < rows * 80; ++i) {
        s.cells[i * 2] = ch;
        s.cells[i * 2 + 1] = attr;
    }
    return s;
}

void set(emu::Screen& s, int col, int row, uint8_t ch, uint8_t attr) {
    s.cells[row * 160 + col * 2] = ch;
    s.cells[row * 160 + col * 2 + 1] = attr;
}

std::string encode(FrameEncoder& e, const Grid& g) {
    std::string out;
    e.encode(g, out);
    return out;
}

}  // namespace

TEST(TerminalFrame, FirstFrameClearsAndDrawsOnlyNonDefaultCells) {
    Grid g(6, 3);
    g.at(1, 0) = Cell{U'A', RED, BLUE};
    g.at(2, 0) = Cell{U'B', RED, BLUE};
    g.at(0, 2) = Cell{U' ', BLUE, BLUE};
    FrameEncoder e(ColourMode::ansi16);
    // VGA red is ANSI 1, VGA blue ANSI 4; a blank needs no foreground.
    EXPECT_EQ(encode(e, g), CLEAR + "\x1b[1;2H\x1b[31;44mAB\x1b[3H ");
    EXPECT_EQ(encode(e, g), "") << "an unchanged frame writes nothing";
}

TEST(TerminalFrame, ChangesOnlyWhatChanged) {
    Grid g(8, 2);
    for (int c = 0; c < 8; ++c) g.at(c, 0) = Cell{U'x', WHITE, BLACK};
    FrameEncoder e(ColourMode::ansi16);
    encode(e, g);

    struct Case {
        const char* what;
        std::vector<std::pair<int, Cell>> changes;  // column in row 0, new cell
        std::string bytes;
    };
    const Cell y{U'y', WHITE, BLACK}, red_y{U'y', RED, BLACK};
    const Case cases[] = {
        {"one cell, same colours: a move and the character", {{3, y}}, "\x1b[1;4Hy"},
        // From column 1 to 3 one unchanged "x" costs less than a cursor move.
        {"a short gap is written over", {{0, y}, {2, y}}, "\x1b[1Hyxy"},
        {"a longer gap is skipped", {{0, y}, {6, y}}, "\x1b[1Hy\x1b[5Cy"},
        {"a colour change sets only the foreground", {{4, red_y}}, "\x1b[1;5H\x1b[31my"},
    };
    for (const Case& c : cases) {
        Grid next = g;
        for (const auto& [col, cell] : c.changes) next.at(col, 0) = cell;
        FrameEncoder fresh(ColourMode::ansi16);
        encode(fresh, g);
        EXPECT_EQ(encode(fresh, next), c.bytes) << c.what;
    }
}

TEST(TerminalFrame, GapWithOtherColoursIsSkippedNotRewritten) {
    Grid g(8, 1);
    g.at(0, 0) = Cell{U'a', WHITE, BLACK};
    g.at(1, 0) = Cell{U'\u2580', RED, BLUE};
    g.at(2, 0) = Cell{U'a', WHITE, BLACK};
    FrameEncoder e(ColourMode::ansi16);
    encode(e, g);
    Grid next = g;
    next.at(0, 0).ch = U'b';
    next.at(2, 0).ch = U'b';
    EXPECT_EQ(encode(e, next), "\x1b[1Hb\x1b[Cb");
}

TEST(TerminalFrame, HalfBlocksFlipToKeepTheCurrentColours) {
    Grid g(3, 1);
    g.at(0, 0) = Cell{U'\u2580', RED, BLUE};
    g.at(1, 0) = Cell{U'\u2580', BLUE, RED};  // the same colours the other way up
    g.at(2, 0) = Cell{U'\u2580', BLUE, WHITE};  // keeps the blue foreground as a background
    FrameEncoder e(ColourMode::ansi16);
    EXPECT_EQ(encode(e, g), CLEAR + "\x1b[1H\x1b[31;44m\u2580\u2584\x1b[97m\u2584");
}

TEST(TerminalFrame, LastColumnLeavesTheCursorUnknown) {
    Grid g(4, 2);
    FrameEncoder e(ColourMode::ansi16);
    encode(e, g);
    Grid next = g;
    next.at(3, 0) = Cell{U'z', WHITE, BLACK};
    next.at(0, 1) = Cell{U'z', WHITE, BLACK};
    // After the last column the terminal's wrap is pending: move explicitly.
    EXPECT_EQ(encode(e, next), "\x1b[1;4H\x1b[97;40mz\x1b[2Hz");
}

TEST(TerminalFrame, TruecolourAndDefaultColours) {
    Grid g(2, 1);
    g.at(0, 0) = Cell{U'\u2580', 0x123456, 0xABCDEF};
    FrameEncoder e(ColourMode::truecolor);
    EXPECT_EQ(encode(e, g), CLEAR + "\x1b[1H\x1b[38;2;18;52;86;48;2;171;205;239m\u2580");
    Grid back(2, 1);
    EXPECT_EQ(encode(e, back), "\x1b[1H\x1b[49m ") << "back to the terminal's own background";
}

TEST(TerminalFrame, ResizeStartsAfresh) {
    Grid g(3, 1);
    g.at(0, 0) = Cell{U'q', WHITE, BLACK};
    FrameEncoder e(ColourMode::ansi16);
    encode(e, g);
    EXPECT_EQ(encode(e, Grid(4, 1)), CLEAR);
    e.invalidate();
    EXPECT_EQ(encode(e, g), CLEAR + "\x1b[1H\x1b[97;40mq");
}

TEST(TerminalCells, CellForCellCentred) {
    emu::Screen s = screen_of(25, 0x20, 0x07);
    set(s, 0, 0, 'A', 0x1F);
    set(s, 79, 24, 0xB0, 0x4E);
    set(s, 5, 5, 0xDB, 0x02);  // a full block is its foreground as background
    set(s, 6, 5, 'k', 0x33);   // a glyph in its own background colour is not seen
    Grid g = host::compose_screen(s, 100, 30, ColourMode::truecolor);
    ASSERT_EQ(g.cols, 100);
    ASSERT_EQ(g.rows, 30);
    EXPECT_EQ(g.at(10, 2), (Cell{U'A', WHITE, BLUE}));
    EXPECT_EQ(g.at(89, 26), (Cell{U'\u2591', PALETTE[14], RED}));
    EXPECT_EQ(g.at(15, 7), (Cell{U' ', PALETTE[2], PALETTE[2]}));
    EXPECT_EQ(g.at(16, 7), (Cell{U' ', PALETTE[3], PALETTE[3]}));
    EXPECT_EQ(g.at(11, 2), (Cell{U' ', BLACK, BLACK}));
    EXPECT_EQ(g.at(9, 2), Cell{}) << "outside the screen the terminal's own colours";
    EXPECT_EQ(g.at(10, 27), Cell{});
}

TEST(TerminalCells, FiftyRowsFitCellForCellInATallTerminal) {
    emu::Screen s = screen_of(50, 0xB0, 0x00);
    set(s, 0, 49, 0xB0, 0x0F);
    Grid g = host::compose_screen(s, 80, 50, ColourMode::truecolor);
    EXPECT_EQ(g.at(0, 49), (Cell{U'\u2591', WHITE, BLACK}));
    EXPECT_EQ(g.at(0, 48), (Cell{U' ', BLACK, BLACK}));
}

TEST(TerminalCells, FiftyRowsPackIntoHalfBlocks) {
    // Each cell is the colour its 9x8 dots mix to, in linear light.
    emu::Screen s = screen_of(50, 0xB0, 0x00);
    set(s, 0, 0, 0xB0, 0x0F);  // the light shade lights 16 of 72 dots: white over black
    set(s, 1, 0, 0xDF, 0x4F);  // half white, half red
    set(s, 1, 1, 0xDF, 0x4F);  // the same below: one colour, a blank cell
    set(s, 2, 2, 0xB0, 0x11);  // light shade in one colour is just that colour
    set(s, 3, 3, ' ', 0x9C);   // a blank shows its background, bright with blink off
    set(s, 4, 4, 'w', 0x07);   // the letter lights 25 dots
    s.blink = false;
    Grid g = host::compose_screen(s, 90, 30, ColourMode::truecolor);
    const int left = 5, top = 2;
    EXPECT_EQ(g.at(left, top), (Cell{U'\u2580', 0x818181, BLACK}));
    EXPECT_EQ(g.at(left + 1, top), (Cell{U' ', 0xDABABA, 0xDABABA}));
    EXPECT_EQ(g.at(left + 2, top + 1), (Cell{U'\u2580', BLUE, BLACK}));
    EXPECT_EQ(g.at(left + 3, top + 1), (Cell{U'\u2580', BLACK, PALETTE[9]}));
    EXPECT_EQ(g.at(left + 4, top + 2), (Cell{U'\u2580', 0x696969, BLACK}));

    // With 16 colours each half snaps to the nearest one.
    Grid ansi = host::compose_screen(s, 90, 30, ColourMode::ansi16);
    EXPECT_EQ(ansi.at(left, top), (Cell{U'\u2580', PALETTE[7], BLACK}));
    EXPECT_EQ(ansi.at(left + 2, top + 1), (Cell{U'\u2580', BLUE, BLACK}));
}

TEST(TerminalCells, MonoScreenInItsOwnLooks) {
    emu::Screen s = screen_of(25, 'm', 0x07);
    s.segment = 0xB000;
    set(s, 1, 0, 'u', 0x01);  // underlined
    set(s, 2, 0, 'r', 0x70);  // reverse video
    set(s, 3, 0, 'n', 0x4E);  // colours are only bright or not
    Grid g = host::compose_screen(s, 80, 25, ColourMode::ansi16);
    EXPECT_EQ(g.at(0, 0), (Cell{U'm', PALETTE[7], BLACK}));
    EXPECT_EQ(g.at(1, 0), (Cell{U'u', PALETTE[7], BLACK, true}));
    EXPECT_EQ(g.at(2, 0), (Cell{U'r', BLACK, PALETTE[7]}));
    EXPECT_EQ(g.at(3, 0), (Cell{U'n', WHITE, BLACK}));
    FrameEncoder e(ColourMode::ansi16);
    std::string bytes;
    e.encode(g, bytes);
    EXPECT_NE(bytes.find("m\x1b[4mu\x1b[24;30;47mr"), std::string::npos);
}

TEST(TerminalCells, BlinkingForegroundFollowsTheBlinkCycle) {
    emu::Screen s = screen_of(25, 0x20, 0x07);
    set(s, 0, 0, 'B', 0x9E);  // blinking yellow on blue
    s.blink = true;
    s.frame = 0;
    EXPECT_EQ(host::compose_screen(s, 80, 25, ColourMode::ansi16).at(0, 0),
              (Cell{U'B', PALETTE[14], BLUE}));
    s.frame = 16;
    EXPECT_EQ(host::compose_screen(s, 80, 25, ColourMode::ansi16).at(0, 0),
              (Cell{U' ', BLUE, BLUE}));
    s.blink = false;  // bit 7 is a bright background instead
    EXPECT_EQ(host::compose_screen(s, 80, 25, ColourMode::ansi16).at(0, 0),
              (Cell{U'B', PALETTE[14], PALETTE[9]}));
}

TEST(TerminalCells, TooSmallTerminalGetsANotice) {
    auto text_of = [](const Grid& g) {
        std::string t;
        for (const Cell& c : g.cells)
            if (c.ch != U' ') t += char(c.ch);
        return t;
    };
    emu::Screen s = screen_of(25, 'x', 0x07);
    for (auto [cols, rows] : {std::pair{79, 25}, {80, 24}, {70, 20}}) {
        Grid g = host::compose_screen(s, cols, rows, ColourMode::ansi16);
        std::string t = text_of(g);
        EXPECT_NE(t.find("atleast80x25."), std::string::npos) << cols << "x" << rows;
        EXPECT_NE(t.find(std::to_string(cols) + "x" + std::to_string(rows)), std::string::npos);
    }
    EXPECT_EQ(text_of(host::compose_screen(s, 80, 25, ColourMode::ansi16)).size(), 2000u);
    EXPECT_EQ(host::compose_too_small(10, 1).cells.size(), 10u) << "clipped to a tiny window";
}

TEST(TerminalText, ConsoleBytesActLikeTheDosConsole) {
    struct Case {
        std::string bytes;
        int col_before;
        std::string text;
        int col_after;
    };
    const Case cases[] = {
        {"ab\n\rc", 0, "ab\n\rc", 1},
        {"\x84\xDB", 0, "\u00e4\u2588", 2},
        {"\x1b\x01", 0, "\u2190\u263a", 2},  // controls are glyphs, never terminal commands
        {"\b\bx", 1, "\bx", 1},               // backspace stops at the first column
        {"\a", 5, "\a", 5},
        {"yz", 78, "yz\r\n", 0},  // the console wraps after column 80 in any terminal
    };
    for (const Case& c : cases) {
        int col = c.col_before;
        std::string out;
        host::append_console(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), col,
                             out);
        EXPECT_EQ(out, c.text) << c.bytes;
        EXPECT_EQ(col, c.col_after) << c.bytes;
    }
}

TEST(TerminalText, ClosingTextKeepsRowsWithText) {
    emu::Screen s = screen_of(25, 0x20, 0x07);
    const std::string line = "Aneemisuus on tulevaisuuden sana.";
    for (size_t i = 0; i < line.size(); ++i) set(s, int(i), 0, uint8_t(line[i]), 0x07);
    for (int c = 0; c < 80; ++c) set(s, c, 3, 0xDF, 0x12);  // picture rows are no text
    set(s, 2, 5, 0xB0, 0x07);
    set(s, 9, 5, 0x84, 0x07);
    EXPECT_EQ(host::closing_text(s), line + "\r\n  \u2591      \u00e4\r\n");
    EXPECT_EQ(host::closing_text(screen_of(50, 0xB0, 0x00)), "");
}
