#include "host/terminal/encoder.h"

#include <algorithm>
#include <charconv>

#include "shared/cp437.h"
#include "shared/render.h"

namespace host {

namespace {

constexpr char32_t LOWER_HALF = U'\u2584';

void append_number(std::string& out, unsigned n) {
    char digits[10];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
}

using Pen = FrameEncoder::Pen;

bool is_blank(const Cell& c) { return c.ch == U' ' && !c.underline; }

// The character that shows `c` written with `pen`, or 0 when the pen cannot
// show it: a blank needs only the background, and an upper half block is a
// lower one with the colours swapped.
char32_t drawn_as(const Cell& c, const Pen& pen) {
    if (is_blank(c)) return c.bg == pen.bg && !pen.underline ? U' ' : 0;
    if (c.underline != pen.underline) return 0;
    if (c.fg == pen.fg && c.bg == pen.bg) return c.ch;
    if (c.ch == UPPER_HALF && c.fg == pen.bg && c.bg == pen.fg) return LOWER_HALF;
    return 0;
}

// ESC [ n FINAL, with a count of 1 left to its default.
void append_csi(std::string& out, int n, char final) {
    out += "\x1b[";
    if (n != 1) append_number(out, unsigned(n));
    out += final;
}

// Changed cells are grouped by what can draw them: blanks by their background,
// half blocks by their two colours either way round, other cells by colours
// and underline.
enum class Kind : uint8_t { blanks, halves, others };

struct Key {
    Kind kind;
    uint32_t a, b;  // the background (blanks); the two colours, lower first (halves); fg, bg (others)
    bool underline;
    auto operator<=>(const Key&) const = default;
};

Key key_of(const Cell& c) {
    if (is_blank(c)) return {Kind::blanks, c.bg, 0, false};
    if (c.ch == UPPER_HALF && !c.underline) return {Kind::halves, std::min(c.fg, c.bg), std::max(c.fg, c.bg), false};
    return {Kind::others, c.fg, c.bg, c.underline};
}

constexpr int REWRITE_LIMIT = 8;  // the longest gap worth writing over instead of skipping
constexpr int MOVE_AFTER_ERASE = 4;  // about what the cursor's next move costs after an erase
constexpr int PEN_CHOICES = 16;  // groups weighed for the next pen: plenty, and bounded

}  // namespace

struct FrameEncoder::Group {
    Key key;
    std::vector<int> cells;  // in reading order
    bool drawn = false;
};

void FrameEncoder::encode(const Grid& next, std::string& out) {
    if (shown_.cols != next.cols || shown_.rows != next.rows) {
        out += "\x1b[0m\x1b[2J";
        shown_ = Grid(next.cols, next.rows);
        pen_ = Pen();
        col_ = row_ = -1;
    }
    std::vector<std::pair<Key, int>> changed;
    for (size_t i = 0; i < next.cells.size(); ++i)
        if (next.cells[i] != shown_.cells[i]) changed.push_back({key_of(next.cells[i]), int(i)});
    std::sort(changed.begin(), changed.end());
    std::vector<Group> groups;
    for (const auto& [key, i] : changed) {
        if (groups.empty() || groups.back().key != key) groups.push_back(Group{key, {}});
        groups.back().cells.push_back(i);
    }
    // Pen after pen: of the next few groups still to draw, the one whose pen
    // costs the fewest bytes to change to.
    for (size_t first = 0;;) {
        while (first < groups.size() && groups[first].drawn) ++first;
        if (first == groups.size()) break;
        Pen best;
        size_t best_size = SIZE_MAX;
        int weighed = 0;
        for (size_t k = first; k < groups.size() && weighed < PEN_CHOICES && best_size > 0; ++k) {
            if (groups[k].drawn) continue;
            ++weighed;
            auto [pen, size] = pen_for(groups[k]);
            if (size < best_size) {
                best = pen;
                best_size = size;
            }
        }
        append_sgr(best, out);
        pen_ = best;
        draw_with_pen(groups, next, out);
    }
}

std::pair<Pen, size_t> FrameEncoder::pen_for(const Group& g) const {
    const Key& k = g.key;
    if (k.kind == Kind::blanks) {
        Pen pen{pen_.fg, k.a, false};  // a blank shows no foreground: keep the current one
        return {pen, sgr_size(pen)};
    }
    Pen pen{k.a, k.b, k.underline};
    size_t size = sgr_size(pen);
    if (k.kind == Kind::halves) {
        Pen flipped{k.b, k.a, false};
        if (size_t flipped_size = sgr_size(flipped); flipped_size < size) return {flipped, flipped_size};
    }
    return {pen, size};
}

void FrameEncoder::draw_with_pen(std::vector<Group>& groups, const Grid& next, std::string& out) {
    // Every group the current pen draws, merged in reading order.
    std::vector<int> cells;
    auto take = [&](const Key& key) {
        auto g = std::lower_bound(groups.begin(), groups.end(), key,
                                  [](const Group& a, const Key& k) { return a.key < k; });
        if (g == groups.end() || g->key != key || g->drawn) return;
        g->drawn = true;
        size_t middle = cells.size();
        cells.insert(cells.end(), g->cells.begin(), g->cells.end());
        std::inplace_merge(cells.begin(), cells.begin() + std::ptrdiff_t(middle), cells.end());
    };
    take({Kind::others, pen_.fg, pen_.bg, pen_.underline});
    if (!pen_.underline) {
        take({Kind::halves, std::min(pen_.fg, pen_.bg), std::max(pen_.fg, pen_.bg), false});
        take({Kind::blanks, pen_.bg, 0, false});
    }
    for (int i : cells) {
        const Cell& want = next.cells[size_t(i)];
        if (shown_.cells[size_t(i)] == want) continue;  // erased with a run before it
        move_to(i % next.cols, i / next.cols, next, out);
        if (erases_ && is_blank(want) && erase_run(next, out)) continue;
        shared::append_utf8(out, drawn_as(want, pen_));
        shown_.cells[size_t(i)] = want;
        if (++col_ >= next.cols) col_ = row_ = -1;  // at the margin the next character wraps
    }
}

bool FrameEncoder::erase_run(const Grid& next, std::string& out) {
    // The run from the cursor: blanks of the pen's background still to draw,
    // cells of other pens still to draw (erased now, drawn later), and blanks
    // already right; it ends at the first cell already right that is not such a blank.
    int end = col_, last = -1;
    for (; end < next.cols; ++end) {
        size_t i = size_t(row_) * size_t(next.cols) + size_t(end);
        const Cell& want = next.cells[i];
        bool done = shown_.cells[i] == want, blank = drawn_as(want, pen_) == U' ';
        if (done && !blank) break;
        if (!done && blank) last = end;
    }
    // Written, the run costs a byte a cell up to its last blank (a gap of
    // other pens' cells is written over with blanks too).
    int span = last - col_ + 1;
    bool to_margin = end == next.cols;
    if (!to_margin && !erases_chars_) return false;
    std::string erase;
    if (to_margin)
        erase = "\x1b[K";
    else
        append_csi(erase, span, 'X');
    if (int(erase.size()) + MOVE_AFTER_ERASE >= span) return false;
    out += erase;
    for (int c = col_; c <= last; ++c) {
        size_t i = size_t(row_) * size_t(next.cols) + size_t(c);
        if (drawn_as(next.cells[i], pen_) == U' ') shown_.cells[i] = next.cells[i];
    }
    return true;
}

void FrameEncoder::move_to(int col, int row, const Grid& next, std::string& out) {
    if (row == row_ && col == col_) return;
    std::string best = "\x1b[";
    append_number(best, unsigned(row + 1));
    if (col > 0) {
        best += ';';
        append_number(best, unsigned(col + 1));
    }
    best += 'H';
    if (row_ >= 0) {  // relative moves from where the cursor is
        auto consider = [&](std::string&& s) {
            if (s.size() < best.size()) best = std::move(s);
        };
        std::string vertical;
        if (row > row_) append_csi(vertical, row - row_, 'B');
        if (row < row_) append_csi(vertical, row_ - row, 'A');
        std::string s = vertical;
        if (col > col_) append_csi(s, col - col_, 'C');
        if (col < col_) {
            if (col == 0)
                s += '\r';
            else
                append_csi(s, col_ - col, 'D');
        }
        consider(std::move(s));
        s = vertical;
        append_csi(s, col + 1, 'G');
        consider(std::move(s));
        // A short gap on the same row may cost less written again than
        // skipped: cells already right that the pen shows, and cells still to
        // draw, written over with a blank for now.
        if (row == row_ && col > col_ && col - col_ <= REWRITE_LIMIT) {
            std::string rewrite;
            for (int c = col_; c < col; ++c) {
                size_t i = size_t(row) * size_t(next.cols) + size_t(c);
                char32_t ch = shown_.cells[i] == next.cells[i] ? drawn_as(next.cells[i], pen_) : U' ';
                if (ch == 0) break;
                shared::append_utf8(rewrite, ch);
                if (c == col - 1 && rewrite.size() <= best.size()) best = std::move(rewrite);
            }
        }
    }
    out += best;
    col_ = col;
    row_ = row;
}

namespace {

// The index of `rgb` among the 16 text colours, or -1.
int palette_index(uint32_t rgb) {
    for (int i = 0; i < 16; ++i)
        if (shared::PALETTE[i] == rgb) return i;
    return -1;
}

}  // namespace

// The SGR parameter of one colour, foreground at base 30 or background at 40.
void FrameEncoder::append_colour(uint32_t rgb, unsigned base, std::string& out) const {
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
    } else if (mode_ == ColourMode::palette256 && palette_index(rgb) < 0) {
        append_number(out, base + 8);
        out += ";5;";
        append_number(out, unsigned(xterm_index(rgb)));
    } else {
        // The VGA orders its colours blue-green-red, ANSI red-green-blue.
        static constexpr unsigned ANSI_OF[8] = {0, 4, 2, 6, 1, 5, 3, 7};
        int i = nearest_palette_index(rgb, mode_ == ColourMode::ansi8);
        append_number(out, i < 8 ? base + ANSI_OF[i] : base + 60 + ANSI_OF[i - 8]);
    }
}

void FrameEncoder::append_sgr(const Pen& want, std::string& out) const {
    bool set_fg = want.fg != pen_.fg, set_bg = want.bg != pen_.bg, set_underline = want.underline != pen_.underline;
    if (!set_fg && !set_bg && !set_underline) return;
    out += "\x1b[";
    if (set_underline) out += want.underline ? "4" : "24";
    if (set_underline && set_fg) out += ';';
    if (set_fg) append_colour(want.fg, 30, out);
    if ((set_underline || set_fg) && set_bg) out += ';';
    if (set_bg) append_colour(want.bg, 40, out);
    out += 'm';
}

// What append_sgr would write, counted: weighed for every group in a frame.
size_t FrameEncoder::sgr_size(const Pen& want) const {
    auto digits = [](uint32_t v) -> size_t { return v < 10 ? 1 : v < 100 ? 2 : 3; };
    auto colour = [&](uint32_t rgb, unsigned base) -> size_t {
        if (rgb == DEFAULT_COLOUR) return 2;
        if (mode_ == ColourMode::truecolor)
            return 7 + digits(rgb >> 16 & 0xFF) + digits(rgb >> 8 & 0xFF) + digits(rgb & 0xFF);
        if (mode_ == ColourMode::palette256 && palette_index(rgb) < 0) return 5 + digits(uint32_t(xterm_index(rgb)));
        return base == 40 && mode_ != ColourMode::ansi8 && nearest_palette_index(rgb) >= 8 ? 3 : 2;
    };
    size_t size = 0, params = 0;
    if (want.underline != pen_.underline) size += want.underline ? 1 : 2, ++params;
    if (want.fg != pen_.fg) size += colour(want.fg, 30), ++params;
    if (want.bg != pen_.bg) size += colour(want.bg, 40), ++params;
    return params == 0 ? 0 : 3 + size + params - 1;
}

}  // namespace host
