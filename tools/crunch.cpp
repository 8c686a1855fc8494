#include "crunch.h"

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <sstream>

#include "shared/cp437.h"

namespace crunch {

namespace {

constexpr uint8_t CODE_BACKGROUND = 16;
constexpr uint8_t CODE_NEW_LINE = 24;
constexpr uint8_t CODE_BLANK_RUN = 25;
constexpr uint8_t CODE_RUN = 26;
constexpr uint8_t FIRST_LITERAL = 28;  // lower characters only go through a run
constexpr int MAX_RUN = 256;
constexpr uint8_t BLANK = 0x20;
constexpr uint8_t FULL_BLOCK = 0xDB;

bool hides_foreground(uint8_t ch) { return ch == 0x00 || ch == BLANK || ch == 0xFF; }

// What the screen under every picture shows.
constexpr Look BLACK{true, 0, 0, 0};

std::string where(const std::string& file, int line) {
    return file + ":" + std::to_string(line) + ": ";
}

// UTF-8 text to code points; false on a malformed sequence.
bool decode_utf8(const std::string& s, std::vector<char32_t>& out) {
    out.clear();
    for (size_t i = 0; i < s.size();) {
        auto b = static_cast<unsigned char>(s[i]);
        int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
        if (extra < 0 || i + extra + 1 > s.size()) return false;
        char32_t c = extra == 0 ? b : b & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            auto t = static_cast<unsigned char>(s[i + k]);
            if ((t & 0xC0) != 0x80) return false;
            c = (c << 6) | (t & 0x3F);
        }
        out.push_back(c);
        i += extra + 1;
    }
    return true;
}

// Code page 437 by the glyph it shows. Byte 0 is left out: it looks like the
// blank, which is written as 20h.
const std::map<char32_t, uint8_t>& cp437_by_glyph() {
    static const std::map<char32_t, uint8_t> table = [] {
        std::map<char32_t, uint8_t> m;
        for (int b = 1; b < 256; ++b) m.emplace(shared::cp437_to_unicode(static_cast<uint8_t>(b)), static_cast<uint8_t>(b));
        return m;
    }();
    return table;
}

int hex_digit(char32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    return -1;
}

struct Lines {
    std::vector<std::string> text;
    const std::string& file;
    size_t next = 0;
    bool done() const { return next >= text.size(); }
    int number() const { return static_cast<int>(next) + 1; }
    [[noreturn]] void fail(const std::string& what, int line) const { throw Error(where(file, line) + what); }
};

bool skippable(const std::string& line) {
    size_t i = line.find_first_not_of(" \t\r");
    return i == std::string::npos || line[i] == '#';
}

// One grid row: code points, at most `width` of them. The last grid may stop
// short at the end of the file, as editors drop trailing empty lines.
std::vector<char32_t> grid_row(Lines& lines, int width, bool last_grid = false) {
    if (lines.done()) {
        if (last_grid) return {};
        lines.fail("the grid has too few rows", lines.number());
    }
    std::string raw = lines.text[lines.next];
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    std::vector<char32_t> row;
    if (!decode_utf8(raw, row)) lines.fail("not UTF-8", lines.number());
    if (static_cast<int>(row.size()) > width)
        lines.fail("row is " + std::to_string(row.size()) + " cells wide, the picture " + std::to_string(width),
                   lines.number());
    ++lines.next;
    return row;
}

void expect_section(Lines& lines, const std::string& name) {
    while (!lines.done() && skippable(lines.text[lines.next])) ++lines.next;
    std::string got = lines.done() ? std::string() : lines.text[lines.next];
    while (!got.empty() && (got.back() == ' ' || got.back() == '\r')) got.pop_back();
    if (got != name) lines.fail("expected the line \"" + name + "\"", lines.number());
    ++lines.next;
}

}  // namespace

Look look_of(uint8_t ch, uint8_t fg, uint8_t bg) {
    if (hides_foreground(ch)) return {true, 0, bg, 0};
    if (ch == FULL_BLOCK || fg == bg) return {true, 0, fg, 0};
    return {false, ch, fg, bg};
}

Place place_of(Kind kind, int number) {
    static constexpr Place PORTRAITS[3] = {{5, 15, 16, 8, 0}, {25, 17, 10, 7, 0}, {40, 16, 20, 7, 0}};
    if (kind == Kind::portrait) return PORTRAITS[number];
    return {0, 0, 80, 25, number == 0 ? 7 : 0};
}

Picture parse_picture(const std::string& text, const std::string& file) {
    Lines lines{{}, file};
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.text.push_back(l);

    Picture p;
    p.file = file;
    bool have_kind = false, have_place = false, have_size = false;
    while (!lines.done()) {
        const std::string& l = lines.text[lines.next];
        if (skippable(l)) {
            ++lines.next;
            continue;
        }
        std::istringstream words(l);
        std::string key;
        words >> key;
        if (key == "chars") break;
        int a = -1, b = -1;
        std::string rest;
        bool two = key == "place" || key == "size";
        if (!(words >> a) || (two && !(words >> b)) || (words >> rest))
            lines.fail("expected \"portrait N\", \"picture N\", \"place COLUMN ROW\", \"size WIDTH HEIGHT\" or \"chars\"",
                       lines.number());
        if (key == "portrait" || key == "picture") {
            p.kind = key == "portrait" ? Kind::portrait : Kind::picture;
            p.number = a;
            if (a < 0 || a > (p.kind == Kind::portrait ? 2 : 5)) lines.fail("no " + key + " " + std::to_string(a), lines.number());
            have_kind = true;
        } else if (key == "place") {
            p.column = a;
            p.row = b;
            have_place = true;
        } else if (key == "size") {
            p.width = a;
            p.height = b;
            if (a < 1 || b < 1 || a > 80 || b > 25) lines.fail("size must be 1..80 by 1..25", lines.number());
            have_size = true;
        } else {
            lines.fail("unknown keyword \"" + key + "\"", lines.number());
        }
        ++lines.next;
    }
    if (!have_kind || !have_place || !have_size)
        lines.fail("\"portrait N\" or \"picture N\", \"place\" and \"size\" must come before \"chars\"", lines.number());

    const auto& glyphs = cp437_by_glyph();
    p.cells.assign(p.width * p.height, Cell{});
    expect_section(lines, "chars");
    for (int r = 0; r < p.height; ++r) {
        int line = lines.number();
        auto row = grid_row(lines, p.width);
        for (size_t c = 0; c < row.size(); ++c) {
            auto g = glyphs.find(row[c]);
            if (g == glyphs.end()) lines.fail("column " + std::to_string(c + 1) + ": no such character in code page 437", line);
            p.cells[r * p.width + c].ch = g->second;
        }
    }
    std::vector<int> fg_lines;
    expect_section(lines, "fg");
    for (int r = 0; r < p.height; ++r) {
        fg_lines.push_back(lines.number());
        auto row = grid_row(lines, p.width);
        for (size_t c = 0; c < row.size(); ++c) {
            if (row[c] == '.' || row[c] == ' ') continue;
            int d = hex_digit(row[c]);
            if (d < 0) lines.fail("column " + std::to_string(c + 1) + ": a foreground is 0..F or '.'", fg_lines.back());
            p.cells[r * p.width + c].fg = static_cast<uint8_t>(d);
        }
    }
    expect_section(lines, "bg");
    for (int r = 0; r < p.height; ++r) {
        int line = lines.number();
        auto row = grid_row(lines, p.width, true);
        for (size_t c = 0; c < row.size(); ++c) {
            if (row[c] == '.' || row[c] == ' ') continue;
            int d = hex_digit(row[c]);
            if (d < 0 || d > 7) lines.fail("column " + std::to_string(c + 1) + ": a background is 0..7 or '.'", line);
            p.cells[r * p.width + c].bg = static_cast<uint8_t>(d);
        }
    }
    while (!lines.done() && skippable(lines.text[lines.next])) ++lines.next;
    if (!lines.done()) lines.fail("text after the last grid", lines.number());

    for (int r = 0; r < p.height; ++r)
        for (int c = 0; c < p.width; ++c) {
            const Cell& cell = p.at(c, r);
            if (cell.fg == NO_FG && !hides_foreground(cell.ch))
                lines.fail("column " + std::to_string(c + 1) + ": this character needs a foreground", fg_lines[r]);
        }
    return p;
}

void check_place(const Picture& p) {
    const Place place = place_of(p.kind, p.number);
    std::string name = (p.kind == Kind::portrait ? "portrait " : "picture ") + std::to_string(p.number);
    auto fail = [&](const std::string& what) { throw Error(p.file + ": " + name + " " + what); };
    if (p.column != place.column || p.row != place.row)
        fail("starts at column " + std::to_string(place.column) + ", row " + std::to_string(place.row) +
             ", not column " + std::to_string(p.column) + ", row " + std::to_string(p.row));
    if (p.kind == Kind::picture ? (p.width != place.width || p.height != place.height)
                                : (p.width > place.width || p.height > place.height))
        fail(std::string(p.kind == Kind::picture ? "must be exactly " : "must fit in ") + std::to_string(place.width) +
             " columns by " + std::to_string(place.height) + " rows, not " + std::to_string(p.width) + " by " +
             std::to_string(p.height));
    for (int r = 0; r < place.blank_rows; ++r)
        for (int c = 0; c < p.width; ++c)
            if (look_of(p.at(c, r)) != BLACK)
                fail("must leave rows 0 to " + std::to_string(place.blank_rows - 1) + " black (row " + std::to_string(r) +
                     ", column " + std::to_string(c) + " is not)");
}

// The encoder is a shortest-path search over (cell index, current attribute):
// codes that change the attribute keep the cell index, cells and runs advance
// it, and a row whose remaining cells are black may be left at once. The cost
// is the number of stream bytes; new-line codes are the same for every path and
// are placed afterwards. A maximal run always beats a shorter run of the same
// cell, since covering a suffix never costs more than covering the whole.
std::vector<uint8_t> crunch_picture(const Picture& p) {
    const int width = p.width;
    const int count = p.width * p.height;
    const bool full_screen = p.kind == Kind::picture;
    // Only a full-width picture may let a run carry on into the next row.
    const bool wrap = full_screen && width == 80 && p.column == 0;
    auto row_end = [&](int i) { return (i / width + 1) * width; };

    // For each cell: whether it and the rest of its row are black, and how many
    // cells from it on look alike (as far as a run from it may reach).
    std::vector<char> black_to_end(count + 1, 1);
    std::vector<int> alike(count + 1, 0);
    for (int i = count - 1; i >= 0; --i) {
        const Look here = look_of(p.cells[i]);
        bool last_in_row = i + 1 == row_end(i);
        black_to_end[i] = here == BLACK && (last_in_row || black_to_end[i + 1]);
        bool joins = (wrap ? i + 1 < count : !last_in_row) && look_of(p.cells[i + 1]) == here;
        alike[i] = joins ? alike[i + 1] + 1 : 1;
    }

    constexpr int INF = std::numeric_limits<int>::max() / 2;
    constexpr int ATTRS = 128;  // background 0..7, foreground 0..15; never blinking
    enum class Op : uint8_t { none, cells, skip };
    struct Arrival {
        int cost = INF;
        Op op = Op::none;
        int from = 0;  // cell index the step started at
        uint8_t ch = 0;
    };
    struct Setting {
        int cost = INF;
        uint8_t from_attr = 0;  // attribute on arrival at this cell
    };
    std::vector<std::array<Arrival, ATTRS>> arrive(count + 1);
    std::vector<std::array<Setting, ATTRS>> set(count + 1);
    arrive[0][0].cost = 0;

    auto offer = [&](int to, int attr, int cost, Op op, int from, uint8_t ch) {
        Arrival& a = arrive[to][attr];
        if (cost < a.cost) a = {cost, op, from, ch};
    };

    for (int i = 0; i <= count; ++i) {
        const auto& in = arrive[i];
        auto& out = set[i];
        // At most one foreground code, then at most one background code.
        std::array<Setting, ATTRS> mid;
        for (int bg = 0; bg < ATTRS; bg += 16) {
            Setting best;
            for (int a = bg; a < bg + 16; ++a)
                if (in[a].cost < best.cost) best = {in[a].cost, static_cast<uint8_t>(a)};
            for (int a = bg; a < bg + 16; ++a) {
                mid[a] = {in[a].cost, static_cast<uint8_t>(a)};
                if (best.cost + 1 < mid[a].cost) mid[a] = {best.cost + 1, best.from_attr};
            }
        }
        for (int fg = 0; fg < 16; ++fg) {
            Setting best;
            for (int a = fg; a < ATTRS; a += 16)
                if (mid[a].cost < best.cost) best = mid[a];
            for (int a = fg; a < ATTRS; a += 16) {
                out[a] = mid[a];
                if (best.cost + 1 < out[a].cost) out[a] = {best.cost + 1, best.from_attr};
            }
        }
        if (i == count) break;
        const Look want = look_of(p.cells[i]);
        const int run = std::min(alike[i], MAX_RUN);
        const uint8_t own = p.cells[i].ch;
        const uint8_t candidates[3] = {own, BLANK, FULL_BLOCK};
        for (int attr = 0; attr < ATTRS; ++attr) {
            int cost = out[attr].cost;
            if (cost >= INF) continue;
            if (black_to_end[i]) offer(row_end(i), attr, cost, Op::skip, i, 0);
            for (int k = 0; k < 3; ++k) {
                uint8_t ch = candidates[k];
                if (k > 0 && ch == own) continue;
                if (look_of(ch, static_cast<uint8_t>(attr & 0x0F), static_cast<uint8_t>(attr >> 4)) != want) continue;
                offer(i + 1, attr, cost + (ch < FIRST_LITERAL ? 3 : 1), Op::cells, i, ch);
                if (run > 1) offer(i + run, attr, cost + (ch == BLANK ? 2 : 3), Op::cells, i, ch);
            }
        }
    }

    // Walk back from the cheapest end, then write the codes forward.
    struct Step {
        int at, to;
        Op op;
        uint8_t ch;
        uint8_t attr_before, attr;
    };
    std::vector<Step> steps;
    int attr = 0;
    for (int a = 1; a < ATTRS; ++a)
        if (arrive[count][a].cost <
            arrive[count][attr].cost)
            attr = a;
    for (int i = count; i > 0;) {
        const Arrival& a = arrive[i][attr];
        uint8_t before = set[a.from][attr].from_attr;
        steps.push_back({a.from, i, a.op, a.ch, before, static_cast<uint8_t>(attr)});
        i = a.from;
        attr = before;
    }

    std::vector<uint8_t> out;
    int line_row = 0, pos = 0;  // rows ended so far; next cell the stream writes
    for (auto s = steps.rbegin(); s != steps.rend(); ++s) {
        if ((s->attr_before & 0x0F) != (s->attr & 0x0F)) out.push_back(s->attr & 0x0F);
        if ((s->attr_before & 0x70) != (s->attr & 0x70)) out.push_back(static_cast<uint8_t>(CODE_BACKGROUND + (s->attr >> 4)));
        if (s->op == Op::skip) continue;
        if (pos != s->at) {
            // Other than by writing on, only a row's start is reached: after a
            // skipped rest of a row, or after a row written to its end.
            if (s->at % width != 0) throw Error(p.file + ": encoder lost its place");
            for (; line_row < s->at / width; ++line_row) out.push_back(CODE_NEW_LINE);
            pos = s->at;
        }
        int n = s->to - s->at;
        if (n == 1 && s->ch >= FIRST_LITERAL) {
            out.push_back(s->ch);
        } else if (n > 1 && s->ch == BLANK) {
            out.push_back(CODE_BLANK_RUN);
            out.push_back(static_cast<uint8_t>(n - 1));
        } else {
            out.push_back(CODE_RUN);
            out.push_back(static_cast<uint8_t>(n - 1));
            out.push_back(s->ch);
        }
        pos = s->to;
        // Without wrapping the position stays at the end of the row.
        if (!wrap && pos % width == 0) pos = -1;
    }
    if (full_screen)
        for (; line_row < p.height; ++line_row) out.push_back(CODE_NEW_LINE);
    return out;
}

std::string generate_source(const std::vector<Picture>& pictures, const std::vector<std::vector<uint8_t>>& streams) {
    std::ostringstream o;
    size_t total = 0;
    for (const auto& s : streams) total += s.size();
    o << "// Generated from art/pictures by the crunch tool. Do not edit.\n"
         "#include \"data/pictures.h\"\n\nnamespace korvand {\n\n"
      << "const uint8_t crunched_streams[" << total << "] = {\n";
    for (size_t k = 0; k < streams.size(); ++k) {
        o << "    // " << (pictures[k].kind == Kind::portrait ? "portrait " : "picture ") << pictures[k].number << "\n";
        for (size_t i = 0; i < streams[k].size(); ++i)
            o << (i % 16 == 0 ? "    " : " ") << static_cast<int>(streams[k][i]) << ","
              << (i % 16 == 15 || i + 1 == streams[k].size() ? "\n" : "");
    }
    o << "};\n\n";
    size_t offset = 0;
    std::string portraits, full;
    for (size_t k = 0; k < streams.size(); ++k) {
        const Picture& p = pictures[k];
        std::string entry = "    {crunched_streams + " + std::to_string(offset) + ", " + std::to_string(streams[k].size());
        if (p.kind == Kind::portrait)
            portraits += entry + ", " + std::to_string(160 * p.row + 2 * p.column) + "},\n";
        else
            full += entry + "},\n";
        offset += streams[k].size();
    }
    o << "const portrait_entry portrait_table[3] = {\n" << portraits << "};\n\n"
      << "const picture_entry picture_table[6] = {\n" << full << "};\n\n}  // namespace korvand\n";
    return o.str();
}

}  // namespace crunch
