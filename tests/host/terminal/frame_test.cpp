// Emulated screens as terminal cells, and the bytes that update a terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "host/terminal/abilities.h"
#include "host/terminal/cells.h"
#include "host/terminal/encoder.h"
#include "shared/render.h"
#include "show_run.h"

using host::Cell;
using host::ColourMode;
using host::FrameEncoder;
using host::Grid;
using shared::PALETTE;

namespace host {
void PrintTo(const Cell& c, std::ostream* os) {
    *os << "U+" << std::hex << uint32_t(c.ch) << " fg " << c.fg << " bg " << c.bg << (c.underline ? " underlined" : "");
}
}  // namespace host

namespace {

constexpr uint32_t BLACK = 0x000000, BLUE = 0x0000AA, RED = 0xAA0000, WHITE = 0xFFFFFF;
constexpr uint32_t DEFAULT = host::DEFAULT_COLOUR;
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

// A terminal as xterm, VTE and tmux behave, for what the encoder may write:
// UTF-8 text with the wrap held at the right margin, CR, cursor moves (CUP,
// CUU, CUD, CUF, CUB, CHA), erases in the current background (ECH, EL, ED 2)
// and SGR colours. Anything else, and writing past the last row, fails the test.
// What the terminal has: without `ech` an ECH fails the test, without
// `utf8` a byte beyond ASCII, and a colour the mode lacks fails it too.
class TerminalModel {
public:
    TerminalModel(int cols, int rows, ColourMode mode, bool ech = true, bool utf8 = true)
        : screen(cols, rows), mode_(mode), ech_(ech), utf8_(utf8) {}

    void feed(const std::string& bytes) {
        for (size_t i = 0; i < bytes.size();) {
            unsigned char b = static_cast<unsigned char>(bytes[i]);
            if (b == '\x1b') {
                ASSERT_LT(i + 1, bytes.size());
                ASSERT_EQ(bytes[i + 1], '[') << "only CSI sequences, at byte " << i;
                size_t end = i + 2;
                while (end < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[end])) || bytes[end] == ';'))
                    ++end;
                ASSERT_LT(end, bytes.size());
                csi(bytes.substr(i + 2, end - i - 2), bytes[end]);
                i = end + 1;
            } else if (b == '\r') {
                col_ = 0;
                wrap_ = false;
                ++i;
            } else {
                ASSERT_GE(b, 0x20) << "control byte " << int(b);
                ASSERT_TRUE(utf8_ || b < 0x80) << "byte " << int(b) << " beyond ASCII";
                char32_t ch = b;
                size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
                if (n > 1) ch = b & (0x3F >> (n - 1));
                for (size_t k = 1; k < n; ++k) ch = ch << 6 | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
                put(ch);
                i += n;
            }
        }
    }

    Grid screen;

private:
    void put(char32_t ch) {
        if (wrap_) {
            col_ = 0;
            ++row_;
            wrap_ = false;
        }
        ASSERT_LT(row_, screen.rows) << "the terminal would scroll";
        screen.at(col_, row_) = Cell{ch, pen_.fg, pen_.bg, pen_.underline};
        if (col_ == screen.cols - 1)
            wrap_ = true;
        else
            ++col_;
    }
    void erase(int from, int to) {  // columns [from, to) of the cursor's row
        for (int c = from; c < to && c < screen.cols; ++c) screen.at(c, row_) = Cell{U' ', DEFAULT, pen_.bg};
    }
    void csi(const std::string& text, char final) {
        std::vector<int> p;
        std::string field;
        for (char c : text + ';') {
            if (c != ';') {
                field += c;
                continue;
            }
            p.push_back(field.empty() ? -1 : std::stoi(field));
            field.clear();
        }
        auto arg = [&](size_t k, int fallback) { return k < p.size() && p[k] > 0 ? p[k] : fallback; };
        auto clamp = [](int v, int hi) { return std::max(0, std::min(v, hi - 1)); };
        bool moves = true;
        switch (final) {
            case 'H': row_ = clamp(arg(0, 1) - 1, screen.rows), col_ = clamp(arg(1, 1) - 1, screen.cols); break;
            case 'A': row_ = clamp(row_ - arg(0, 1), screen.rows); break;
            case 'B': row_ = clamp(row_ + arg(0, 1), screen.rows); break;
            case 'C': col_ = clamp(col_ + arg(0, 1), screen.cols); break;
            case 'D': col_ = clamp(col_ - arg(0, 1), screen.cols); break;
            case 'G': col_ = clamp(arg(0, 1) - 1, screen.cols); break;
            default: moves = false;
        }
        if (moves) {
            wrap_ = false;
            return;
        }
        switch (final) {
            case 'X':
                ASSERT_TRUE(ech_) << "ECH on a terminal without it";
                erase(col_, col_ + arg(0, 1));
                break;
            case 'K':
                ASSERT_TRUE(p[0] <= 0) << "only EL 0";
                erase(col_, screen.cols);
                break;
            case 'J':
                ASSERT_EQ(p[0], 2) << "only ED 2";
                for (int r = 0; r < screen.rows; ++r)
                    for (int c = 0; c < screen.cols; ++c) screen.at(c, r) = Cell{U' ', DEFAULT, pen_.bg};
                break;
            case 'm': sgr(p); break;
            default: ADD_FAILURE() << "unexpected sequence CSI " << text << final;
        }
    }
    void sgr(const std::vector<int>& p) {
        // ANSI orders its colours red-green-blue, the VGA blue-green-red.
        static constexpr int VGA_OF[8] = {0, 4, 2, 6, 1, 5, 3, 7};
        for (size_t k = 0; k < p.size(); ++k) {
            int v = std::max(p[k], 0);
            if (v == 0) pen_ = Cell{};
            else if (v == 4) pen_.underline = true;
            else if (v == 24) pen_.underline = false;
            else if (v == 39) pen_.fg = DEFAULT;
            else if (v == 49) pen_.bg = DEFAULT;
            else if ((v == 38 || v == 48) && k + 1 < p.size() && p[k + 1] == 5) {
                // xterm's palette from 16 on: a 6x6x6 cube, then 24 greys.
                ASSERT_EQ(mode_, ColourMode::palette256);
                ASSERT_TRUE(k + 2 < p.size() && p[k + 2] >= 16 && p[k + 2] <= 255) << "38/48;5 only from 16 to 255";
                static constexpr uint32_t LEVEL[6] = {0, 95, 135, 175, 215, 255};
                int n = p[k + 2] - 16;
                uint32_t grey = uint32_t(8 + 10 * (n - 216));
                (v == 38 ? pen_.fg : pen_.bg) = n >= 216 ? grey << 16 | grey << 8 | grey
                                                          : LEVEL[n / 36] << 16 | LEVEL[n / 6 % 6] << 8 | LEVEL[n % 6];
                k += 2;
            } else if (v == 38 || v == 48) {
                ASSERT_EQ(mode_, ColourMode::truecolor);
                ASSERT_TRUE(k + 4 < p.size() && p[k + 1] == 2) << "38/48 only with 2;R;G;B or 5;N";
                uint32_t rgb = uint32_t(p[k + 2]) << 16 | uint32_t(p[k + 3]) << 8 | uint32_t(p[k + 4]);
                (v == 38 ? pen_.fg : pen_.bg) = rgb;
                k += 4;
            } else if ((v >= 30 && v <= 37) || (v >= 90 && v <= 97)) {
                ASSERT_TRUE(v < 90 || mode_ != ColourMode::ansi8) << "a bright colour on an 8-colour terminal";
                pen_.fg = PALETTE[VGA_OF[v % 10] + (v >= 90 ? 8 : 0)];
            } else if ((v >= 40 && v <= 47) || (v >= 100 && v <= 107)) {
                ASSERT_TRUE(v < 100 || mode_ != ColourMode::ansi8) << "a bright colour on an 8-colour terminal";
                pen_.bg = PALETTE[VGA_OF[v % 10] + (v >= 100 ? 8 : 0)];
            } else {
                ADD_FAILURE() << "unexpected SGR " << v;
            }
        }
    }

    ColourMode mode_;
    bool ech_, utf8_;
    int col_ = 0, row_ = 0;
    bool wrap_ = false;
    Cell pen_;
};

// Whether the terminal's cell shows `want`: a blank only by its background,
// an upper half block also as a lower one with the colours swapped.
bool shows(const Cell& seen, const Cell& want) {
    if (want.ch == U' ' && !want.underline) return seen.ch == U' ' && !seen.underline && seen.bg == want.bg;
    if (want.ch == U'\u2580' && seen.ch == U'\u2584')
        return seen.fg == want.bg && seen.bg == want.fg && seen.underline == want.underline;
    return seen == want;
}

// The first cell where the terminal does not show the frame, as text, or "".
std::string first_difference(const Grid& seen, const Grid& want) {
    for (int r = 0; r < want.rows; ++r)
        for (int c = 0; c < want.cols; ++c)
            if (!shows(seen.at(c, r), want.at(c, r))) {
                std::ostringstream os;
                os << "cell " << c << "," << r << ": shows ";
                host::PrintTo(seen.at(c, r), &os);
                os << ", wanted ";
                host::PrintTo(want.at(c, r), &os);
                return os.str();
            }
    return "";
}

// Frames of a few kinds of change, from a seeded generator: scattered cells,
// rectangles of one blank colour, lines of text, everything at once.
class FrameMaker {
public:
    FrameMaker(int cols, int rows, ColourMode mode, uint32_t seed) : frame(cols, rows), state_(seed) {
        for (int i = 0; i < 16; ++i) colours_.push_back(PALETTE[i]);
        colours_.push_back(DEFAULT);
        if (mode == ColourMode::truecolor)
            for (int i = 0; i < 24; ++i) colours_.push_back(next() & 0xFFFFFF);
    }
    void step() {
        switch (next() % 4) {
            case 0:
                for (int n = int(next() % 40); n > 0; --n) random_cell(int(next() % uint32_t(frame.cols)), int(next() % uint32_t(frame.rows)));
                break;
            case 1: {
                int c0 = int(next() % uint32_t(frame.cols)), r0 = int(next() % uint32_t(frame.rows));
                int c1 = std::min(frame.cols, c0 + 1 + int(next() % 60)), r1 = std::min(frame.rows, r0 + 1 + int(next() % 8));
                uint32_t bg = colour();
                for (int r = r0; r < r1; ++r)
                    for (int c = c0; c < c1; ++c) frame.at(c, r) = Cell{U' ', bg, bg};
                break;
            }
            case 2: {
                int r = int(next() % uint32_t(frame.rows));
                Cell pen = Cell{U'a', colour(), colour(), next() % 8 == 0};
                for (int c = int(next() % uint32_t(frame.cols)); c < frame.cols && next() % 30 != 0; ++c) {
                    pen.ch = char32_t(U'a' + next() % 26);
                    frame.at(c, r) = pen;
                }
                break;
            }
            default:
                for (int r = 0; r < frame.rows; ++r)
                    for (int c = 0; c < frame.cols; ++c) random_cell(c, r);
        }
    }
    Grid frame;

private:
    uint32_t next() {
        state_ = state_ * 1103515245u + 12345u;
        return state_ >> 8;
    }
    uint32_t colour() { return colours_[next() % colours_.size()]; }
    void random_cell(int c, int r) {
        uint32_t fg = colour(), bg = colour();
        switch (next() % 5) {
            case 0: frame.at(c, r) = Cell{U' ', bg, bg}; break;
            case 1: frame.at(c, r) = Cell{char32_t(U'A' + next() % 26), fg, bg, next() % 6 == 0}; break;
            case 2: frame.at(c, r) = Cell{U'\u2591', fg, bg}; break;
            default: frame.at(c, r) = fg == bg ? Cell{U' ', bg, bg} : Cell{U'\u2580', fg, bg};
        }
    }
    uint32_t state_;
    std::vector<uint32_t> colours_;
};

}  // namespace

TEST(TerminalFrame, EveryFrameShowsOnTheTerminal) {
    // Seeded frames of every kind of change, each encoded after the last and
    // read by a model terminal, which must then show exactly the frame.
    for (ColourMode mode : {ColourMode::truecolor, ColourMode::ansi16})
        for (auto [cols, rows] : {std::pair{13, 7}, {80, 25}, {100, 30}})
            for (uint32_t seed : {1u, 2u, 3u}) {
                bool erases = seed != 3;
                SCOPED_TRACE(testing::Message() << cols << "x" << rows << (mode == ColourMode::ansi16 ? " ansi16" : " truecolor")
                                                << " seed " << seed << (erases ? "" : " without erases"));
                FrameMaker maker(cols, rows, mode, seed);
                TerminalModel terminal(cols, rows, mode);
                FrameEncoder e(mode, erases);
                for (int frame = 0; frame < 150; ++frame) {
                    if (frame == 100) e.invalidate();  // written over by others: drawn again in full
                    maker.step();
                    terminal.feed(encode(e, maker.frame));
                    ASSERT_EQ(first_difference(terminal.screen, maker.frame), "") << "frame " << frame;
                }
                EXPECT_EQ(encode(e, maker.frame), "") << "an unchanged frame writes nothing";
            }
}

TEST(TerminalFrame, TheShowsFramesShowOnTheTerminal) {
    // Every frame of the show's first 40 seconds as the terminal view writes it
    // (the 3D scenes' 80x50 in half blocks and cell for cell).
    struct View {
        int cols, rows;
        host::TerminalAbilities can;
        size_t least;  // bytes it takes at least: the scenes were drawn
        FrameEncoder encoder;
        TerminalModel terminal;
        size_t bytes = 0;
        View(int c, int r, host::TerminalAbilities a, size_t l)
            : cols(c), rows(r), can(a), least(l), encoder(a.colours, a.erases_in_colour, a.erases_chars),
              terminal(c, r, a.colours, a.erases_chars, a.utf8) {}
    };
    struct Watcher : emu::Observer {
        std::vector<View> views;
        int frames = 0;
        void retrace(emu::nanos t, emu::Machine& m) override {
            if (!m.screen_taken() || t > 40'000'000'000 || testing::Test::HasFatalFailure()) return;
            ++frames;
            for (View& v : views) {
                Grid g = host::compose_screen(m.screen(), v.cols, v.rows, v.can.colours, v.can.utf8);
                std::string out = encode(v.encoder, g);
                v.bytes += out.size();
                v.terminal.feed(out);
                ASSERT_EQ(first_difference(v.terminal.screen, g), "")
                    << v.cols << "x" << v.rows << " at " << t / 1000000 << " ms";
            }
        }
    } watcher;
    watcher.views.emplace_back(100, 30, host::TerminalAbilities{ColourMode::truecolor}, 1'000'000);
    watcher.views.emplace_back(200, 60, host::TerminalAbilities{ColourMode::ansi16}, 1'000'000);
    watcher.views.emplace_back(80, 25, host::TerminalAbilities{ColourMode::palette256, false}, 500'000);  // tmux
    // The Linux console under LANG=C.
    watcher.views.emplace_back(90, 30, host::TerminalAbilities{ColourMode::ansi8, true, true, false}, 300'000);
    testing_support::run_show("", "0", {}, &watcher);
    EXPECT_GT(watcher.frames, 1500);
    for (const View& v : watcher.views) EXPECT_GT(v.bytes, v.least) << v.cols << "x" << v.rows;
}

TEST(TerminalFrame, FirstFrameClearsAndDrawsOnlyNonDefaultCells) {
    Grid g(6, 3);
    g.at(1, 0) = Cell{U'A', RED, BLUE};
    g.at(2, 0) = Cell{U'B', RED, BLUE};
    g.at(0, 2) = Cell{U' ', BLUE, BLUE};
    FrameEncoder e(ColourMode::ansi16);
    // The blank first, needing only the blue background (ANSI 4); then red
    // text (VGA red is ANSI 1) on it, two rows up.
    EXPECT_EQ(encode(e, g), CLEAR + "\x1b[44m\x1b[3H \x1b[31m\x1b[2AAB");
    EXPECT_EQ(encode(e, g), "") << "an unchanged frame writes nothing";
}

TEST(TerminalFrame, ShortestWayToEachChange) {
    Grid g(40, 3);
    for (int c = 0; c < 40; ++c) g.at(c, 0) = Cell{U'x', WHITE, BLACK};
    for (int c = 0; c < 40; ++c) g.at(c, 1) = Cell{U' ', BLUE, BLUE};

    struct Case {
        const char* what;
        std::vector<std::pair<std::pair<int, int>, Cell>> changes;  // column and row, new cell
        std::string bytes;
    };
    const Cell y{U'y', WHITE, BLACK}, red_y{U'y', RED, BLACK}, red{U' ', RED, RED}, red_q{U'q', RED, BLACK};
    // After the first frame the cursor is past the margin: unknown.
    std::vector<std::pair<std::pair<int, int>, Cell>> red_run, red_to_margin, alternating;
    for (int c = 5; c < 25; ++c) red_run.push_back({{c, 1}, red});
    for (int c = 20; c < 40; ++c) red_to_margin.push_back({{c, 1}, red});
    for (int c = 0; c < 8; ++c) alternating.push_back({{c, 0}, c % 2 ? red_q : y});
    const Case cases[] = {
        {"one cell, same colours: a move and the character", {{{3, 0}, y}}, "\x1b[1;4Hy"},
        {"from column 1 to 3 one unchanged x costs less than a move", {{{0, 0}, y}, {{2, 0}, y}}, "\x1b[1Hyxy"},
        {"a longer gap is skipped", {{{0, 0}, y}, {{9, 0}, y}}, "\x1b[1Hy\x1b[8Cy"},
        {"a colour change sets only the foreground", {{{4, 0}, red_y}}, "\x1b[31m\x1b[1;5Hy"},
        {"the cell below: down and back one", {{{20, 0}, y}, {{20, 1}, y}}, "\x1b[1;21Hy\x1b[B\x1b[Dy"},
        // Each colour once: every white y, over the q still to come with blanks
        // for now, then every red q, skipping the y.
        {"two colours along a row", alternating, "\x1b[1Hy y y y\x1b[31m\x1b[6Dq\x1b[Cq\x1b[Cq\x1b[Cq"},
        {"a run of blanks is erased", red_run, "\x1b[41m\x1b[2;6H\x1b[20X"},
        {"to the margin, the rest of the row", red_to_margin, "\x1b[41m\x1b[2;21H\x1b[K"},
    };
    for (const Case& c : cases) {
        Grid next = g;
        for (const auto& [at, cell] : c.changes) next.at(at.first, at.second) = cell;
        FrameEncoder fresh(ColourMode::ansi16);
        TerminalModel terminal(40, 3, ColourMode::ansi16);
        terminal.feed(encode(fresh, g));
        std::string bytes = encode(fresh, next);
        EXPECT_EQ(bytes, c.bytes) << c.what;
        terminal.feed(bytes);
        EXPECT_EQ(first_difference(terminal.screen, next), "") << c.what;
    }
}

TEST(TerminalFrame, BlanksWrittenOutWhereErasesLoseTheColour) {
    Grid g(40, 2), next(40, 2);
    for (int c = 5; c < 40; ++c) next.at(c, 1) = Cell{U' ', RED, RED};
    FrameEncoder e(ColourMode::ansi16, false);
    TerminalModel terminal(40, 2, ColourMode::ansi16);
    terminal.feed(encode(e, g));
    std::string bytes = encode(e, next);
    EXPECT_EQ(bytes, "\x1b[41m\x1b[2;6H" + std::string(35, ' '));
    terminal.feed(bytes);
    EXPECT_EQ(first_difference(terminal.screen, next), "");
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
    EXPECT_EQ(encode(e, next), "\rb\x1b[Cb") << "on the row the cursor is on, back to its start";
}

TEST(TerminalFrame, GapStillToDrawIsWrittenOverForNow) {
    // Between two white cells a red one still to draw: a blank there for now
    // costs a byte, and the red pen comes back to it.
    Grid g(8, 1);
    g.at(7, 0) = Cell{U'z', WHITE, BLACK};  // the pen is white on black from here
    FrameEncoder e(ColourMode::ansi16);
    encode(e, g);
    Grid next = g;
    next.at(0, 0) = Cell{U'a', WHITE, BLACK};
    next.at(1, 0) = Cell{U'b', RED, BLACK};
    next.at(2, 0) = Cell{U'c', WHITE, BLACK};
    EXPECT_EQ(encode(e, next), "\x1b[1Ha c\x1b[31m\x1b[2Db");
}

TEST(TerminalFrame, HalfBlocksFlipToKeepTheCurrentColours) {
    Grid g(3, 1);
    g.at(0, 0) = Cell{U'\u2580', RED, BLUE};
    g.at(1, 0) = Cell{U'\u2580', BLUE, RED};  // the same colours the other way up
    g.at(2, 0) = Cell{U'\u2580', BLUE, WHITE};  // keeps the blue foreground as a background
    FrameEncoder e(ColourMode::ansi16);
    EXPECT_EQ(encode(e, g), CLEAR + "\x1b[34;41m\x1b[1H\u2584\u2580\x1b[107m\u2580");
}

TEST(TerminalFrame, LastColumnLeavesTheCursorUnknown) {
    Grid g(4, 2);
    FrameEncoder e(ColourMode::ansi16);
    encode(e, g);
    Grid next = g;
    next.at(3, 0) = Cell{U'z', WHITE, BLACK};
    next.at(0, 1) = Cell{U'z', WHITE, BLACK};
    // After the last column the terminal's wrap is pending: move explicitly.
    EXPECT_EQ(encode(e, next), "\x1b[97;40m\x1b[1;4Hz\x1b[2Hz");
}

TEST(TerminalFrame, TruecolourAndDefaultColours) {
    Grid g(2, 1);
    g.at(0, 0) = Cell{U'\u2580', 0x123456, 0xABCDEF};
    FrameEncoder e(ColourMode::truecolor);
    EXPECT_EQ(encode(e, g), CLEAR + "\x1b[38;2;18;52;86;48;2;171;205;239m\x1b[1H\u2580");
    Grid back(2, 1);
    EXPECT_EQ(encode(e, back), "\x1b[49m\r ") << "back to the terminal's own background";
}

TEST(TerminalFrame, ResizeStartsAfresh) {
    Grid g(3, 1);
    g.at(0, 0) = Cell{U'q', WHITE, BLACK};
    FrameEncoder e(ColourMode::ansi16);
    encode(e, g);
    EXPECT_EQ(encode(e, Grid(4, 1)), CLEAR);
    e.invalidate();
    EXPECT_EQ(encode(e, g), CLEAR + "\x1b[97;40m\x1b[1Hq");
}

// The terminal's abilities from TERM (terminfo), COLORTERM, STY and the
// locale, and what the view then sends: a screen of bright colours, glyphs
// beyond ASCII and runs of blanks, cell for cell and in half blocks, decoded
// by a model terminal of just those abilities.
TEST(TerminalAbilities, WhatTheTerminalCannotShowIsNotSent) {
    struct Case {
        host::TerminalEnvironment env;  // term, colorterm, sty, lc_all, lc_ctype, lang
        host::TerminalAbilities can;    // colours, erases_chars, erases_in_colour, utf8
    };
    using M = ColourMode;
    const Case cases[] = {
        {{"xterm-256color", "truecolor", nullptr, nullptr, nullptr, "C.UTF-8"}, {M::truecolor, true, true, true}},
        {{"xterm-256color", nullptr, nullptr, nullptr, nullptr, "en_US.UTF-8"}, {M::palette256, true, true, true}},
        {{"tmux-256color", nullptr, nullptr, nullptr, nullptr, "C.UTF-8"}, {M::palette256, false, true, true}},
        {{"screen", nullptr, "1234.pts-0.host", nullptr, nullptr, "C.UTF-8"}, {M::ansi16, false, false, true}},
        {{"screen", nullptr, nullptr, nullptr, "en_GB.utf8", "C"}, {M::ansi16, false, true, true}},
        {{"xterm", nullptr, nullptr, nullptr, nullptr, "C"}, {M::ansi16, true, true, false}},
        {{"linux", nullptr, nullptr, "C", nullptr, "C.UTF-8"}, {M::ansi8, true, true, false}},
        {{"ansi", nullptr, nullptr, nullptr, nullptr, "C.UTF-8"}, {M::ansi8, true, true, true}},
        {{"linux", "24bit", nullptr, nullptr, nullptr, "de_DE.UTF-8"}, {M::truecolor, true, true, true}},
        {{"rxvt-unicode-256color", nullptr, nullptr, nullptr, nullptr, nullptr}, {M::palette256, true, true, false}},
        {{"no-such-terminal", nullptr, nullptr, nullptr, nullptr, "C.UTF-8"}, {M::ansi16, true, true, true}},
        {{nullptr, nullptr, nullptr, "POSIX", nullptr, "C.UTF-8"}, {M::ansi16, true, true, false}},
    };
    emu::Screen text = screen_of(25, 0xB1, 0x9E);  // a shade in bright yellow on bright blue
    text.blink = false;
    for (int c = 0; c < 20; ++c) set(text, c, 3, "Ein Bild: \x84\xDB\xDF\xC4 ok"[c % 15], 0x4F);
    for (int c = 10; c < 60; ++c) set(text, c, 7, ' ', 0x10);  // blanks mid-row: an erase where the terminal has one
    emu::Screen tall = screen_of(50, 0xDC, 0x1E);
    for (int r = 0; r < 50; r += 3) set(tall, r, r, 'x', 0x5A);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.env.term ? c.env.term : "(no TERM)") + " LANG=" + (c.env.lang ? c.env.lang : ""));
        host::TerminalAbilities can = host::terminal_abilities(c.env);
        EXPECT_EQ(can.colours, c.can.colours);
        EXPECT_EQ(can.erases_chars, c.can.erases_chars);
        EXPECT_EQ(can.erases_in_colour, c.can.erases_in_colour);
        EXPECT_EQ(can.utf8, c.can.utf8);
        FrameEncoder e(can.colours, can.erases_in_colour, can.erases_chars);
        TerminalModel terminal(80, 25, c.can.colours, c.can.erases_chars, c.can.utf8);
        for (const emu::Screen* s : {&text, &tall, &text}) {
            Grid g = host::compose_screen(*s, 80, 25, can.colours, can.utf8);
            std::string bytes = encode(e, g);
            terminal.feed(bytes);
            ASSERT_EQ(first_difference(terminal.screen, g), "");
            if (can.utf8 && s == &text) {
                EXPECT_NE(bytes.find("\u00e4"), std::string::npos) << "the text as in UTF-8";
            }
        }
    }
}

TEST(TerminalCells, ColoursAreTheOnesTheModeShows) {
    // Bright white, and the mix of bright white and blue a light shade shows in
    // half a cell of the 50-row screen: as the mode has them.
    emu::Screen s = screen_of(50, ' ', 0x1F);
    set(s, 0, 0, 'A', 0x1F);
    set(s, 1, 0, 0xB0, 0x1F);
    set(s, 1, 1, 0xB0, 0x1F);
    struct Case {
        ColourMode mode;
        uint32_t letter_fg, shade;
    };
    const Case cases[] = {
        {ColourMode::truecolor, WHITE, 0x8181C1},
        {ColourMode::palette256, WHITE, 0x8787AF},  // xterm's 103 in the cube
        {ColourMode::ansi16, WHITE, PALETTE[7]},
        {ColourMode::ansi8, PALETTE[7], PALETTE[7]},
    };
    for (const Case& c : cases) {
        Grid full = host::compose_screen(s, 80, 50, c.mode);
        EXPECT_EQ(full.at(0, 0), (Cell{U'A', c.letter_fg, host::shown_colour(BLUE, c.mode)})) << int(c.mode);
        Grid halves = host::compose_screen(s, 80, 25, c.mode);
        EXPECT_EQ(halves.at(1, 0), (Cell{U' ', c.shade, c.shade})) << int(c.mode);
    }
    // Without UTF-8 a glyph beyond ASCII is the colour its dots mix to.
    Grid ascii = host::compose_screen(s, 80, 50, ColourMode::truecolor, false);
    EXPECT_EQ(ascii.at(0, 0), (Cell{U'A', WHITE, BLUE}));
    EXPECT_EQ(ascii.at(1, 0).ch, U' ');
    EXPECT_EQ(host::ascii_only("k\u00e4ynnist\u00e4\u2588!"), "k?ynnist?" "?!");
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
    TerminalModel terminal(80, 25, ColourMode::ansi16);
    std::string bytes = encode(e, g);
    EXPECT_NE(bytes.find("\x1b[4m"), std::string::npos) << "underline on";
    terminal.feed(bytes);
    EXPECT_EQ(first_difference(terminal.screen, g), "");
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
    // The notice's rows, each trimmed, joined by a space.
    auto text_of = [](const Grid& g) {
        std::string t;
        for (int r = 0; r < g.rows; ++r) {
            std::string row;
            for (int c = 0; c < g.cols; ++c) row += char(g.at(c, r).ch);
            size_t first = row.find_first_not_of(' ');
            if (first != std::string::npos)
                t += (t.empty() ? "" : " ") + row.substr(first, row.find_last_not_of(' ') + 1 - first);
        }
        return t;
    };
    emu::Screen s = screen_of(25, 'x', 0x07);
    const std::string full = "The show needs a terminal of at least 80x25.";
    struct Case {
        int cols, rows;
        std::string text;  // the longest notice that fits, words whole
    };
    const Case cases[] = {
        {79, 25, full + " This one is 79x25: make it larger, the show goes on."},
        {80, 24, full + " This one is 80x24: make it larger, the show goes on."},
        {52, 2, full + " This one is 52x2: make it larger, the show goes on."},
        {50, 2, "The show needs at least 80x25. This one is 50x2."},
        {40, 10, "The show needs a terminal of at least 80x25. This one is 40x10: make it larger, the show goes on."},
        {30, 2, "The show needs at least 80x25. This one is 30x2."},
        {30, 1, "The show needs at least 80x25."},
        {10, 5, "The show needs at least 80x25."},
        {11, 1, "Needs 80x25"},
        {6, 2, "Needs 80x25"},
        {5, 1, "80x25"},
        {3, 1, "80x"},  // clipped to a tiny window
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cols << "x" << c.rows);
        Grid g = host::compose_screen(s, c.cols, c.rows, ColourMode::ansi16);
        ASSERT_EQ(g.cols, c.cols);
        ASSERT_EQ(g.rows, c.rows);
        EXPECT_EQ(text_of(g), c.text);
    }
    EXPECT_EQ(text_of(host::compose_screen(s, 80, 25, ColourMode::ansi16)).size(), 2000u + 24);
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
