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
    auto to_linear = [](uint32_t v) { return std::pow(v / 255.0, 2.2); };
    uint32_t out = 0;
    for (int shift = 16; shift >= 0; shift -= 8) {
        double f = to_linear(fg >> shift & 0xFF), b = to_linear(bg >> shift & 0xFF);
        double v = (f * lit + b * (shared::CELL_DOTS - lit)) / shared::CELL_DOTS;
        out |= uint32_t(std::lround(std::pow(v, 1 / 2.2) * 255)) << shift;
    }
    return out;
}

// Every mix by lit dots, foreground and background, in both colour modes.
struct MixTable {
    static constexpr size_t SIZE = (shared::CELL_DOTS + 1) * 16 * 16;
    std::vector<uint32_t> truecolor = std::vector<uint32_t>(SIZE), ansi16 = std::vector<uint32_t>(SIZE);
    MixTable() {
        for (int lit = 0; lit <= shared::CELL_DOTS; ++lit)
            for (int f = 0; f < 16; ++f)
                for (int b = 0; b < 16; ++b) {
                    uint32_t c = mix(shared::PALETTE[f], shared::PALETTE[b], lit);
                    truecolor[index(lit, f, b)] = c;
                    ansi16[index(lit, f, b)] = shared::PALETTE[nearest_palette_index(c)];
                }
    }
    static size_t index(int lit, int fg, int bg) { return size_t((lit * 16 + fg) * 16 + bg); }
};

const MixTable& mix_table() {
    static const MixTable table;
    return table;
}

Cell blank(uint32_t colour) { return Cell{U' ', colour, colour}; }

Cell full_cell(uint8_t ch, uint8_t attr, const emu::Screen& s) {
    shared::CellLook look = shared::cell_look(s, attr);
    int lit = shared::lit_dots(ch, s.char_height);
    if (!look.underline) {
        if (lit == 0 || look.fg == look.bg) return blank(shared::PALETTE[look.bg]);
        if (lit == shared::CELL_DOTS) return blank(shared::PALETTE[look.fg]);
    }
    return Cell{shared::cp437_to_unicode(ch), shared::PALETTE[look.fg], shared::PALETTE[look.bg], look.underline};
}

uint32_t seen_colour(uint8_t ch, uint8_t attr, const emu::Screen& s, ColourMode mode) {
    shared::CellLook look = shared::cell_look(s, attr);
    size_t i = MixTable::index(shared::lit_dots(ch, s.char_height), look.fg, look.bg);
    return mode == ColourMode::truecolor ? mix_table().truecolor[i] : mix_table().ansi16[i];
}

}  // namespace

int nearest_palette_index(uint32_t rgb) {
    int best = 0;
    long best_d = -1;
    for (int i = 0; i < 16; ++i) {
        long dr = long(rgb >> 16 & 0xFF) - long(shared::PALETTE[i] >> 16 & 0xFF);
        long dg = long(rgb >> 8 & 0xFF) - long(shared::PALETTE[i] >> 8 & 0xFF);
        long db = long(rgb & 0xFF) - long(shared::PALETTE[i] & 0xFF);
        long d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
        if (best_d < 0 || d < best_d) {
            best_d = d;
            best = i;
        }
    }
    return best;
}

bool same_picture(const emu::Screen& a, const emu::Screen& b) {
    if (a.rows != b.rows || a.blink != b.blink || a.segment != b.segment) return false;
    if (b.blink && shared::blink_hidden(a.frame) != shared::blink_hidden(b.frame)) return false;
    return std::memcmp(a.cells.data(), b.cells.data(), b.bytes()) == 0;
}

Grid compose_screen(const emu::Screen& s, int cols, int rows, ColourMode mode) {
    if (cols < MIN_COLS || rows < MIN_ROWS) return compose_too_small(cols, rows);
    Grid g(cols, rows);
    bool halves = s.rows > rows;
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
                                 : shared::PALETTE[0];
            out = upper == lower ? blank(upper) : Cell{UPPER_HALF, upper, lower};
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
    int count = std::min(int(shown.size()), rows), top = (rows - count) / 2;
    for (int i = 0; i < count; ++i) {
        int len = std::min(int(shown[size_t(i)].size()), cols), left = (cols - len) / 2;
        for (int k = 0; k < len; ++k)
            if (shown[size_t(i)][size_t(k)] != ' ') g.at(left + k, top + i).ch = char32_t(shown[size_t(i)][size_t(k)]);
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
                if (++col == 80) {
                    out += "\r\n";
                    col = 0;
                }
        }
    }
}

}  // namespace host
