/*
 * Turns an emulated 80-column screen into a grid of terminal cells, and a grid into the escape
 * sequences that change a terminal from the last grid to this one. A screen with more rows than
 * the terminal is shrunk two rows to a cell, each half getting one colour looked up in tables
 * built on first use. FrameEncoder keeps the last grid, the cursor and the pen between calls, so
 * its output must reach the terminal complete and in order. Console bytes and the text left at the
 * end take a separate path, straight to UTF-8 strings without a grid.
 */
#include "host/terminal_frame.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "host/cp437.h"
#include "host/render.h"

namespace host {

namespace {

constexpr char32_t UPPER_HALF = U'\u2580', LOWER_HALF = U'\u2584';

constexpr int CELL_DOTS = 72;  // 9x8

// How many of a cell's CELL_DOTS dots its glyph lights (the 8x16 font's count
// halved): the share of the foreground the eye sees when the cell shrinks to
// half a terminal cell. Line-drawing characters carry their 8th column into
// the 9th.
int count_lit_dots(uint8_t ch, int char_height) {
    const uint8_t* glyph = char_height == 8 ? FONT_8X8[ch] : FONT_8X16[ch];
    bool wide = ch >= 0xC0 && ch <= 0xDF;
    int lit = 0;
    for (int y = 0; y < char_height; ++y)
        lit += std::popcount(unsigned(glyph[y])) + (wide ? glyph[y] & 1 : 0);
    // Rounds up, so a glyph with a single lit dot never counts as empty. A full 8x16 block has 16
    // * 9 = 144 dots and gives 72, the same CELL_DOTS as a full 8x8 one.
    return char_height == 8 ? lit : (lit + 1) / 2;
}

struct LitDots {
    std::array<uint8_t, 256> font8{}, font16{};
    LitDots() {
        for (int ch = 0; ch < 256; ++ch) {
            font8[ch] = uint8_t(count_lit_dots(uint8_t(ch), 8));
            font16[ch] = uint8_t(count_lit_dots(uint8_t(ch), 16));
        }
    }
};

int lit_dots(uint8_t ch, int char_height) {
    static const LitDots table;
    return char_height == 8 ? table.font8[ch] : table.font16[ch];
}

bool is_block(uint8_t ch) { return (ch >= 0xB0 && ch <= 0xB2) || (ch >= 0xDB && ch <= 0xDF); }

// Smallest weighted squared distance, green counting most and blue least. A tie keeps the lower
// index, and a colour that is in the palette is found at distance 0.
int nearest_palette_index(uint32_t rgb) {
    int best = 0;
    long best_d = -1;
    for (int i = 0; i < 16; ++i) {
        long dr = long(rgb >> 16 & 0xFF) - long(PALETTE[i] >> 16 & 0xFF);
        long dg = long(rgb >> 8 & 0xFF) - long(PALETTE[i] >> 8 & 0xFF);
        long db = long(rgb & 0xFF) - long(PALETTE[i] & 0xFF);
        long d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
        if (best_d < 0 || d < best_d) {
            best_d = d;
            best = i;
        }
    }
    return best;
}

// Foreground `fg` on `lit` of CELL_DOTS dots over background `bg`, mixed in
// linear light.
uint32_t mix(uint32_t fg, uint32_t bg, int lit) {
    auto to_linear = [](uint32_t v) { return std::pow(v / 255.0, 2.2); };
    uint32_t out = 0;
    for (int shift = 16; shift >= 0; shift -= 8) {
        double f = to_linear(fg >> shift & 0xFF), b = to_linear(bg >> shift & 0xFF);
        // Half of white over black: lit 36 gives v = 0.5, which encodes to 186, where averaging
        // the raw bytes would give about 128.
        double v = (f * lit + b * (CELL_DOTS - lit)) / CELL_DOTS;
        out |= uint32_t(std::lround(std::pow(v, 1 / 2.2) * 255)) << shift;
    }
    return out;
}

// Every mix by lit dots, foreground and background, in both colour modes.
struct MixTable {
    static constexpr size_t SIZE = (CELL_DOTS + 1) * 16 * 16;
    std::vector<uint32_t> truecolor = std::vector<uint32_t>(SIZE), ansi16 = std::vector<uint32_t>(SIZE);
    MixTable() {
        for (int lit = 0; lit <= CELL_DOTS; ++lit)
            for (int f = 0; f < 16; ++f)
                for (int b = 0; b < 16; ++b) {
                    uint32_t c = mix(PALETTE[f], PALETTE[b], lit);
                    truecolor[index(lit, f, b)] = c;
                    ansi16[index(lit, f, b)] = PALETTE[nearest_palette_index(c)];
                }
    }
    // Takes lit from 0 to CELL_DOTS and colours from 0 to 15: the last entry is (72 * 16 + 15) *
    // 16 + 15 = 18687, one below SIZE.
    static size_t index(int lit, int fg, int bg) { return size_t((lit * 16 + fg) * 16 + bg); }
};

const MixTable& mix_table() {
    static const MixTable table;
    return table;
}

Cell blank(uint32_t colour) { return Cell{U' ', colour, colour}; }

Cell full_cell(uint8_t ch, uint8_t attr, const emu::Screen& s) {
    CellLook look = cell_look(s, attr);
    int lit = lit_dots(ch, s.char_height);
    // An underline shows even beneath an empty glyph, so underlined cells skip both shortcuts. The
    // others turn solid cells into spaces, so that cells that look alike also compare equal and
    // cause no output.
    if (!look.underline) {
        if (lit == 0 || look.fg == look.bg) return blank(PALETTE[look.bg]);
        if (lit == CELL_DOTS) return blank(PALETTE[look.fg]);
    }
    return Cell{cp437_to_unicode(ch), PALETTE[look.fg], PALETTE[look.bg], look.underline};
}

uint32_t seen_colour(uint8_t ch, uint8_t attr, const emu::Screen& s, ColourMode mode) {
    CellLook look = cell_look(s, attr);
    size_t i = MixTable::index(lit_dots(ch, s.char_height), look.fg, look.bg);
    return mode == ColourMode::truecolor ? mix_table().truecolor[i] : mix_table().ansi16[i];
}

void append_number(std::string& out, unsigned n) { out += std::to_string(n); }

}  // namespace

bool same_picture(const emu::Screen& a, const emu::Screen& b) {
    if (a.rows != b.rows || a.blink != b.blink || a.segment != b.segment) return false;
    // The frame counter matters only through its blink phase: frames 15 and 16 differ here, 16 and
    // 17 do not.
    if (b.blink && blink_visible(a.frame) != blink_visible(b.frame)) return false;
    return std::memcmp(a.cells.data(), b.cells.data(), b.bytes()) == 0;
}

Grid compose_screen(const emu::Screen& s, int cols, int rows, ColourMode mode) {
    if (cols < MIN_COLS || rows < MIN_ROWS) return compose_too_small(cols, rows);
    Grid g(cols, rows);
    bool halves = s.rows > rows;
    // A 50-row screen in a 100x30 terminal takes 25 rows, with left = 10 and top = 2. Halving
    // needs s.rows to be at most twice rows, or top would go negative; an odd last row still gets
    // a cell of its own.
    int shown_rows = halves ? (s.rows + 1) / 2 : s.rows;
    int left = (cols - 80) / 2, top = (rows - shown_rows) / 2;
    for (int r = 0; r < shown_rows; ++r)
        for (int c = 0; c < 80; ++c) {
            Cell& out = g.at(left + c, top + r);
            if (!halves) {
                out = full_cell(s.ch(c, r), s.attr(c, r), s);
                continue;
            }
            uint32_t upper = seen_colour(s.ch(c, 2 * r), s.attr(c, 2 * r), s, mode);
            uint32_t lower = 2 * r + 1 < s.rows
                                 ? seen_colour(s.ch(c, 2 * r + 1), s.attr(c, 2 * r + 1), s, mode)
                                 : PALETTE[0];
            out = upper == lower ? blank(upper) : Cell{UPPER_HALF, upper, lower};
        }
    return g;
}

Grid compose_too_small(int cols, int rows) {
    Grid g(cols, rows);
    const std::string lines[2] = {
        "The show needs a terminal of at least " + std::to_string(MIN_COLS) + "x" +
            std::to_string(MIN_ROWS) + ".",
        "This one is " + std::to_string(cols) + "x" + std::to_string(rows) +
            ": make it larger, the show goes on."};
    // Works at sizes below the minimum too: one row shows the first line only, no rows show
    // nothing, and a line wider than the terminal is cut at its right end.
    int count = rows >= 2 ? 2 : rows;
    int top = (rows - count) / 2;
    for (int i = 0; i < count; ++i) {
        int len = int(lines[i].size()) < cols ? int(lines[i].size()) : cols;
        int left = (cols - len) / 2;
        for (int k = 0; k < len; ++k)
            if (lines[i][k] != ' ') g.at(left + k, top + i).ch = char32_t(lines[i][k]);
    }
    return g;
}

void append_console(const uint8_t* bytes, size_t n, int& col, std::string& out) {
    for (size_t i = 0; i < n; ++i) {
        uint8_t b = bytes[i];
        switch (b) {
            case '\r':
                out += '\r';
                col = 0;
                break;
            // Leaves col alone: a line feed moves down without returning to the left edge, which
            // only CR does.
            case '\n': out += '\n'; break;
            case 0x07: out += '\a'; break;
            case 0x08:
                if (col > 0) {
                    out += '\b';
                    --col;
                }
                break;
            default:
                append_utf8(out, cp437_to_unicode(b));
                // The break is written out because the terminal may be wider than 80 columns;
                // relying on its own wrap would put col out of step.
                if (++col == 80) {
                    out += "\r\n";
                    col = 0;
                }
        }
    }
}

std::string closing_text(const emu::Screen& s) {
    std::string out;
    for (int r = 0; r < s.rows; ++r) {
        int end = 0;
        bool text = false;
        for (int c = 0; c < 80; ++c) {
            if (lit_dots(s.ch(c, r), s.char_height) == 0) continue;
            // Ends up just past the last glyph with a lit dot, so trailing blanks are cut while
            // blanks and blocks further left stay in the line.
            end = c + 1;
            if (!is_block(s.ch(c, r))) text = true;
        }
        if (!text) continue;
        for (int c = 0; c < end; ++c) append_utf8(out, cp437_to_unicode(s.ch(c, r)));
        out += "\r\n";
    }
    return out;
}

// --- the difference writer --------------------------------------------------------

void FrameEncoder::encode(const Grid& next, std::string& out) {
    if (shown_.cols != next.cols || shown_.rows != next.rows) {
        // Colours are reset before the erase, since many terminals fill the cleared area with the
        // current background. Erasing does not move the cursor, so its position is marked unknown.
        // After invalidate() the empty grid leads here as well.
        out += "\x1b[0m\x1b[2J";
        shown_ = Grid(next.cols, next.rows);
        pen_ = Pen();
        col_ = row_ = -1;
    }
    for (int r = 0; r < next.rows; ++r)
        for (int c = 0; c < next.cols; ++c) {
            const Cell& want = next.at(c, r);
            if (want == shown_.at(c, r)) continue;
            move_to(c, r, next, out);
            put(want, pen_, out);
            shown_.at(c, r) = want;
            // Terminals differ in where the cursor stands after the last column, so the next move
            // is made absolute.
            if (++col_ >= next.cols) col_ = row_ = -1;  // at the margin the next character wraps
        }
}

void FrameEncoder::move_to(int col, int row, const Grid& next, std::string& out) {
    if (row == row_ && col == col_) return;
    if (row == row_ && col > col_) {
        int gap = col - col_;
        std::string skip = "\x1b[";
        if (gap > 1) append_number(skip, unsigned(gap));
        skip += 'C';
        // A short gap of unchanged cells may cost less written again than skipped.
        if (gap <= 4) {
            // Tried on a copy, so a rewrite that turns out longer leaves pen_ matching the
            // terminal. Beyond four cells it cannot win: five cells need at least 5 bytes, the
            // skip "ESC [ 5 C" only 4.
            Pen pen = pen_;
            std::string rewrite;
            for (int c = col_; c < col; ++c) put(next.at(c, row), pen, rewrite);
            if (rewrite.size() <= skip.size()) {
                out += rewrite;
                pen_ = pen;
                col_ = col;
                return;
            }
        }
        out += skip;
    } else {
        // Terminal positions count from 1 and a missing column means 1: row 4, column 0 is "ESC [
        // 5 H".
        out += "\x1b[";
        append_number(out, unsigned(row + 1));
        if (col > 0) {
            out += ';';
            append_number(out, unsigned(col + 1));
        }
        out += 'H';
    }
    col_ = col;
    row_ = row;
}

void FrameEncoder::put(const Cell& c, Pen& pen, std::string& out) const {
    // An upper half block is a lower one with its colours swapped: write the
    // one the terminal's current colours serve better.
    if (c.ch == UPPER_HALF && (c.bg == pen.fg) + (c.fg == pen.bg) > (c.fg == pen.fg) + (c.bg == pen.bg)) {
        set_colours(Cell{LOWER_HALF, c.bg, c.fg}, pen, out);
        append_utf8(out, LOWER_HALF);
    } else {
        set_colours(c, pen, out);
        append_utf8(out, c.ch);
    }
}

void FrameEncoder::set_colours(const Cell& c, Pen& pen, std::string& out) const {
    bool set_fg = (c.ch != U' ' || c.underline) && c.fg != pen.fg;  // a blank shows no foreground
    bool set_bg = c.bg != pen.bg;
    bool set_underline = c.underline != pen.underline;
    if (!set_fg && !set_bg && !set_underline) return;
    auto colour = [&](uint32_t rgb, unsigned base) {
        if (rgb == DEFAULT_COLOUR) {
            append_number(out, base + 9);
        } else if (mode_ == ColourMode::truecolor) {
            append_number(out, base + 8);
            out += ";2;";
            append_number(out, rgb >> 16 & 0xFF);
            out += ';';
            append_number(out, rgb >> 8 & 0xFF);
            out += ';';
            append_number(out, rgb & 0xFF);
        } else {
            // The VGA orders its colours blue-green-red, ANSI red-green-blue.
            static constexpr unsigned ANSI_OF[8] = {0, 4, 2, 6, 1, 5, 3, 7};
            int i = nearest_palette_index(rgb);
            // Bright colours lie 60 above the normal ones: index 9 as foreground is 30 + 60 + 4 =
            // 94.
            append_number(out, i < 8 ? base + ANSI_OF[i] : base + 60 + ANSI_OF[i - 8]);
        }
    };
    out += "\x1b[";
    if (set_underline) out += c.underline ? "4" : "24";
    // Separators go only between parts that are present; an empty parameter would be read as 0 and
    // reset every attribute.
    if (set_underline && set_fg) out += ';';
    if (set_fg) colour(c.fg, 30);
    if ((set_underline || set_fg) && set_bg) out += ';';
    if (set_bg) colour(c.bg, 40);
    out += 'm';
    pen.underline = c.underline;
    // A foreground skipped for a blank was never sent, so the pen keeps the old one and the next
    // visible glyph compares against what the terminal really has.
    if (set_fg) pen.fg = c.fg;
    pen.bg = c.bg;
}

}  // namespace host
