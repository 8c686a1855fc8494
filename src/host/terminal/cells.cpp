/*
 * Turns an emulated text screen into a Grid of terminal cells, in colours the terminal can show.
 * compose_screen() draws one screen row per line, or two when the terminal is too short, and takes
 * its colours from a table of foreground and background mixes that shown_colour() has already
 * reduced to each mode. Below the minimum size a notice takes the screen's place. Console output
 * goes another way: append_console() turns its bytes into UTF-8 text, and ascii_only() reduces
 * such text to ASCII.
 */
#include "host/terminal/cells.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "shared/cp437.h"
#include "shared/render.h"

namespace host {

namespace {

// Foreground `fg` on `lit` of shared::CELL_DOTS dots over background `bg`, mixed in
// linear light.
uint32_t mix(uint32_t fg, uint32_t bg, int lit) {
    // Averaging the stored values would come out too dark: white over black with half the dots lit
    // gives 186 here, not 128.
    auto to_linear = [](uint32_t v) { return std::pow(v / 255.0, 2.2); };
    uint32_t out = 0;
    for (int shift = 16; shift >= 0; shift -= 8) {
        double f = to_linear(fg >> shift & 0xFF), b = to_linear(bg >> shift & 0xFF);
        double v = (f * lit + b * (shared::CELL_DOTS - lit)) / shared::CELL_DOTS;
        out |= uint32_t(std::lround(std::pow(v, 1 / 2.2) * 255)) << shift;
    }
    return out;
}

// Must keep the order of the enum's values: MixTable fills shown[m] for MODES[m], but at() finds
// it by size_t(mode).
constexpr ColourMode MODES[] = {ColourMode::ansi8, ColourMode::ansi16, ColourMode::palette256, ColourMode::truecolor};
constexpr size_t MODE_COUNT = std::size(MODES);

// Every mix by lit dots, foreground and background, as each mode shows it.
struct MixTable {
    static constexpr size_t SIZE = (shared::CELL_DOTS + 1) * 16 * 16;
    std::array<std::vector<uint32_t>, MODE_COUNT> shown;
    MixTable() {
        for (auto& t : shown) t.resize(SIZE);
        for (int lit = 0; lit <= shared::CELL_DOTS; ++lit)
            for (int f = 0; f < 16; ++f)
                for (int b = 0; b < 16; ++b) {
                    uint32_t c = lit == 0                    ? shared::PALETTE[b]
                                 : lit == shared::CELL_DOTS ? shared::PALETTE[f]
                                                             : mix(shared::PALETTE[f], shared::PALETTE[b], lit);
                    for (size_t m = 0; m < MODE_COUNT; ++m) shown[m][index(lit, f, b)] = shown_colour(c, MODES[m]);
                }
    }
    // The background varies fastest: lit 2, fg 15, bg 1 gives (2 * 16 + 15) * 16 + 1 = 753. A
    // colour above 15 would run into another entry.
    static size_t index(int lit, int fg, int bg) { return size_t((lit * 16 + fg) * 16 + bg); }
    uint32_t at(ColourMode mode, int lit, int fg, int bg) const { return shown[size_t(mode)][index(lit, fg, bg)]; }
};

// Built at the first call, which pays for all the pow() work; later calls only look up.
const MixTable& mix_table() {
    static const MixTable table;
    return table;
}

Cell blank(uint32_t colour) { return Cell{U' ', colour, colour}; }

// The whole cell as one colour, its glyph's dots blended into the background, for where the glyph
// itself cannot be drawn.
uint32_t seen_colour(uint8_t ch, uint8_t attr, const emu::Screen& s, ColourMode mode) {
    shared::CellLook look = shared::cell_look(s, attr);
    return mix_table().at(mode, shared::lit_dots(ch, s.char_height), look.fg, look.bg);
}

Cell full_cell(uint8_t ch, uint8_t attr, const emu::Screen& s, ColourMode mode, bool utf8) {
    shared::CellLook look = shared::cell_look(s, attr);
    int lit = shared::lit_dots(ch, s.char_height);
    uint32_t fg = mix_table().at(mode, shared::CELL_DOTS, look.fg, look.bg);
    uint32_t bg = mix_table().at(mode, 0, look.fg, look.bg);
    char32_t glyph = shared::cp437_to_unicode(ch);
    // A cell that would show one flat colour becomes a space: no dots, all dots, or two colours
    // the mode has made equal. A glyph ASCII cannot print is blended into one colour. An
    // underlined cell skips this while its glyph can be printed, since blank() carries no
    // underline.
    if (!look.underline || (!utf8 && glyph >= 0x80)) {
        if (lit == 0 || fg == bg) return blank(bg);
        if (lit == shared::CELL_DOTS) return blank(fg);
        if (!utf8 && glyph >= 0x80) return blank(seen_colour(ch, attr, s, mode));
    }
    return Cell{glyph, fg, bg, look.underline};
}

// The xterm palette's cube levels, and the grey ramp's.
constexpr uint8_t CUBE[6] = {0, 95, 135, 175, 215, 255};
constexpr int GREYS = 24;

// Squared differences, green weighing most and blue least. No root is taken, so the result serves
// for comparing only.
long distance(uint32_t a, uint32_t b) {
    long dr = long(a >> 16 & 0xFF) - long(b >> 16 & 0xFF);
    long dg = long(a >> 8 & 0xFF) - long(b >> 8 & 0xFF);
    long db = long(a & 0xFF) - long(b & 0xFF);
    return 3 * dr * dr + 4 * dg * dg + 2 * db * db;
}

}  // namespace

int nearest_palette_index(uint32_t rgb, bool dark_only) {
    int best = 0;
    for (int i = 1; i < (dark_only ? 8 : 16); ++i)
        if (distance(rgb, shared::PALETTE[i]) < distance(rgb, shared::PALETTE[best])) best = i;
    return best;
}

// Takes 16 to 255. From 232 on it is a grey, starting at 0x080808; below that, base-6 digits pick
// the cube levels: 196 leaves 180, so levels 5, 0, 0 and 0xFF0000.
uint32_t xterm_colour(int index) {
    if (index >= 232) {
        uint32_t v = uint32_t(8 + 10 * (index - 232));
        return v << 16 | v << 8 | v;
    }
    int i = index - 16;
    return uint32_t(CUBE[i / 36]) << 16 | uint32_t(CUBE[i / 6 % 6]) << 8 | CUBE[i % 6];
}

int xterm_index(uint32_t rgb) {
    auto level = [](uint32_t v) {
        int best = 0;
        for (int l = 1; l < 6; ++l)
            if (std::abs(int(v) - CUBE[l]) < std::abs(int(v) - CUBE[best])) best = l;
        return best;
    };
    int cube = 16 + 36 * level(rgb >> 16 & 0xFF) + 6 * level(rgb >> 8 & 0xFF) + level(rgb & 0xFF);
    // Taking off 3 rounds to the nearest grey 8 + 10 * n: 0x808080 gives (128 - 3) / 10 = 12, so
    // 244, an exact match that beats the cube's 0x878787. White would give 25, which the clamp
    // brings back to 23.
    int grey = 232 + std::clamp((int((rgb >> 16 & 0xFF) + (rgb >> 8 & 0xFF) + (rgb & 0xFF)) / 3 - 3) / 10, 0, GREYS - 1);
    return distance(rgb, xterm_colour(grey)) < distance(rgb, xterm_colour(cube)) ? grey : cube;
}

uint32_t shown_colour(uint32_t rgb, ColourMode mode) {
    // Passed on untouched, as the searches below would turn it into an ordinary colour.
    if (rgb == DEFAULT_COLOUR) return rgb;
    switch (mode) {
        case ColourMode::ansi8: return shared::PALETTE[nearest_palette_index(rgb, true)];
        case ColourMode::ansi16: return shared::PALETTE[nearest_palette_index(rgb)];
        case ColourMode::palette256: {
            // The 16 text colours as the terminal's own, as in ansi16; the rest from the cube and greys.
            uint32_t nearest16 = shared::PALETTE[nearest_palette_index(rgb)], nearest = xterm_colour(xterm_index(rgb));
            return distance(rgb, nearest16) <= distance(rgb, nearest) ? nearest16 : nearest;
        }
        case ColourMode::truecolor: break;
    }
    return rgb;
}

bool same_picture(const emu::Screen& a, const emu::Screen& b) {
    // Equal row counts come first, so that memcmp() reads the same length from both.
    if (a.rows != b.rows || a.blink != b.blink || a.segment != b.segment) return false;
    // Frame numbers matter only with blink on, and then only by phase; a change of phase counts
    // even if no cell blinks.
    if (b.blink && shared::blink_hidden(a.frame) != shared::blink_hidden(b.frame)) return false;
    return std::memcmp(a.cells.data(), b.cells.data(), b.bytes()) == 0;
}

Grid compose_screen(const emu::Screen& s, int cols, int rows, ColourMode mode, bool utf8) {
    if (cols < MIN_COLS || rows < MIN_ROWS) return compose_too_small(cols, rows);
    Grid g(cols, rows);
    bool halves = s.rows > rows;
    // Rounded up for an odd count: 43 rows on 30 lines take 22 lines, and the last one has black
    // as its lower half.
    int shown_rows = halves ? (s.rows + 1) / 2 : s.rows;
    int left = (cols - 80) / 2, top = (rows - shown_rows) / 2;
    for (int r = 0; r < shown_rows; ++r)
        for (int c = 0; c < 80; ++c) {
            Cell& out = g.at(left + c, top + r);
            if (!halves) {
                out = full_cell(s.ch(c, r), s.attr(c, r), s, mode, utf8);
                continue;
            }
            uint32_t upper = seen_colour(s.ch(c, 2 * r), s.attr(c, 2 * r), s, mode);
            uint32_t lower = 2 * r + 1 < s.rows
                                 ? seen_colour(s.ch(c, 2 * r + 1), s.attr(c, 2 * r + 1), s, mode)
                                 : shared::PALETTE[0];
            if (upper == lower) out = blank(upper);
            else if (utf8) out = Cell{UPPER_HALF, upper, lower};
            else out = blank(shown_colour(mix(upper, lower, shared::CELL_DOTS / 2), mode));
        }
    return g;
}

Grid compose_too_small(int cols, int rows) {
    // The longest notice that fits, its lines wrapped at spaces, centred.
    std::string need = std::to_string(MIN_COLS) + "x" + std::to_string(MIN_ROWS);
    std::string size = std::to_string(cols) + "x" + std::to_string(rows);
    const std::vector<std::vector<std::string>> notices = {
        {"The show needs a terminal of at least " + need + ".",
         "This one is " + size + ": make it larger, the show goes on."},
        {"The show needs at least " + need + ".", "This one is " + size + "."},
        {"The show needs at least " + need + "."},
        {"Needs " + need},
        {need},
    };
    std::vector<std::string> shown;
    for (const auto& notice : notices) {
        shown.clear();
        bool fits = true;
        for (const std::string& line : notice) {
            std::string row;
            for (size_t at = 0; at < line.size() && fits;) {
                size_t end = std::min(line.find(' ', at), line.size());
                std::string word = line.substr(at, end - at);
                // A word wider than the terminal ends the wrapping of this notice, and the next
                // shorter one is tried.
                fits = int(word.size()) <= cols;
                if (!row.empty() && int(row.size() + 1 + word.size()) > cols) {
                    shown.push_back(row);
                    row.clear();
                }
                row += (row.empty() ? "" : " ") + word;
                at = end + 1;
            }
            shown.push_back(row);
        }
        if (fits && int(shown.size()) <= rows) break;
    }
    Grid g(cols, rows);
    // If no notice fits, the last one is still in shown and is cut to the grid here.
    int count = std::min(int(shown.size()), rows), top = (rows - count) / 2;
    for (int i = 0; i < count; ++i) {
        int len = std::min(int(shown[size_t(i)].size()), cols), left = (cols - len) / 2;
        for (int k = 0; k < len; ++k)
            if (shown[size_t(i)][size_t(k)] != ' ') g.at(left + k, top + i).ch = char32_t(shown[size_t(i)][size_t(k)]);
    }
    return g;
}

// The caller keeps col between calls, so a line may arrive in pieces. A line feed leaves it alone,
// and a backspace at column 0 is dropped. Other control bytes come out as their CP437 glyphs.
void append_console(const uint8_t* bytes, size_t n, int& col, std::string& out) {
    for (size_t i = 0; i < n; ++i) {
        uint8_t b = bytes[i];
        switch (b) {
            case '\r':
                out += '\r';
                col = 0;
                break;
            case '\n': out += '\n'; break;
            case 0x07: out += '\a'; break;
            case 0x08:
                if (col > 0) {
                    out += '\b';
                    --col;
                }
                break;
            default:
                shared::append_utf8(out, shared::cp437_to_unicode(b));
                // The line break is written out, because a terminal wider than 80 columns would
                // not wrap here.
                if (++col == 80) {
                    out += "\r\n";
                    col = 0;
                }
        }
    }
}

// One question mark per character, not per byte: an e with an acute accent, C3 A9, gives a single
// one.
std::string ascii_only(const std::string& utf8) {
    std::string out;
    for (unsigned char b : utf8) {
        if (b < 0x80) out += char(b);
        else if (b >= 0xC0) out += '?';  // a character's first byte; the rest are left out
    }
    return out;
}

}  // namespace host
