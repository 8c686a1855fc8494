/*
 * Draws text screens as pixels. An attribute passes through cell_look, which settles blink and the
 * mono looks, to two palette indexes; render_cell turns those into pixels through the caller's
 * colour table. render_changes compares two screens with same_layout and cell_changed and redraws
 * through the same render_cell as render_screen, so partial and whole pictures agree. The
 * time-dependent parts follow the screen's frame count alone, so the same screen gives the same
 * picture. The glyph dot counts also let closing_text tell blank cells from written ones.
 */
#include "shared/render.h"

#include <algorithm>
#include <array>
#include <bit>

#include "shared/cp437.h"

namespace shared {

const uint32_t PALETTE[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                              0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                              0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

namespace {

// The palette opaque, as 0xFFRRGGBB, or with red and blue swapped: the bytes
// in memory then R, G, B, A on the little-endian WebAssembly.
PixelColours opaque_palette(bool rgba_bytes) {
    PixelColours c{};
    for (int i = 0; i < 16; ++i) {
        uint32_t rgb = PALETTE[i];
        // Brown, 0xAA5500, becomes 0xFF0055AA when swapped, which lies in little-endian memory as
        // AA 55 00 FF.
        c[i] = 0xFF000000u | (rgba_bytes ? (rgb & 0xFF) << 16 | (rgb & 0xFF00) | rgb >> 16 : rgb);
    }
    return c;
}

constexpr int MONO_UNDERLINE = 14;  // scan line of the mono adapter's underline

// Attribute bit 7 blinks the foreground when blinking is on: shown for 16
// frames, hidden for 16.
bool foreground_hidden(const emu::Screen& s, uint8_t attr) {
    return s.blink && (attr & 0x80) && blink_hidden(s.frame);
}

CellLook colour_look(const emu::Screen& s, uint8_t attr) {
    // With blinking on, bit 7 is taken, leaving backgrounds 0 to 7: attribute 0x9E is 14 on 1, but
    // 14 on 9 with blinking off.
    CellLook l{uint8_t(attr & 0x0F), uint8_t(s.blink ? (attr >> 4) & 7 : attr >> 4)};
    // Equal colours are how a hidden foreground is passed on; a cursor in that cell vanishes too,
    // being drawn in the foreground.
    if (foreground_hidden(s, attr)) l.fg = l.bg;
    return l;
}

// The mono adapter knows no colours: foreground 0 on background 0 shows nothing,
// 0 on 7 is reverse video, foreground 1 is underlined, bit 3 bright; every other
// background is black.
CellLook mono_look(const emu::Screen& s, uint8_t attr) {
    // Bits 3 and 7 are left out of the comparison, so 0x08 is as blank as 0x00.
    uint8_t fg = attr & 7, bg = (attr >> 4) & 7;
    CellLook l{0, 0};
    if (fg == 0 && bg == 7) {
        l.bg = (!s.blink && (attr & 0x80)) ? 15 : 7;
    } else if (fg != 0 || bg != 0) {
        // Attribute 0x09 gives bright 15 with an underline; 0x17 gives 7 on black, since the
        // background stays 0.
        l.fg = (attr & 8) ? 15 : 7;
        l.underline = fg == 1;
    }
    if (foreground_hidden(s, attr)) {
        l.fg = l.bg;
        l.underline = false;
    }
    return l;
}

// Line-drawing characters carry their 8th column into the 9th.
int count_lit_dots(uint8_t ch, int char_height) {
    const uint8_t* glyph = char_height == 8 ? FONT_8X8[ch] : FONT_8X16[ch];
    bool wide = ch >= 0xC0 && ch <= 0xDF;
    int lit = 0;
    for (int y = 0; y < char_height; ++y)
        lit += std::popcount(unsigned(glyph[y])) + (wide ? glyph[y] & 1 : 0);
    // Rounded up, so a single lit dot still counts and 0 means a truly blank glyph, which
    // closing_text relies on. A full 9x16 cell gives 144 / 2 = 72, CELL_DOTS.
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

bool is_block(uint8_t ch) { return (ch >= 0xB0 && ch <= 0xB2) || (ch >= 0xDB && ch <= 0xDF); }

}  // namespace

// These may be filled only during static initialisation, so static initialisers in other files
// must not depend on them.
const PixelColours ARGB_COLOURS = opaque_palette(false), RGBA_BYTE_COLOURS = opaque_palette(true);

emu::Screen look_of(const emu::Screen& screen) {
    emu::Screen look = screen;
    // Only the two bits the phase tests read survive: frame 45 becomes 8, blink shown and cursor
    // hidden.
    look.frame = (blink_hidden(screen.frame) ? 16 : 0) | (cursor_hidden(screen.frame) ? 8 : 0);
    return look;
}

CellLook cell_look(const emu::Screen& s, uint8_t attr) {
    return s.segment == 0xB000 ? mono_look(s, attr) : colour_look(s, attr);
}

void render_screen(const emu::Screen& screen, uint32_t* pixels, const PixelColours& colours) {
    const int height = cell_height(screen);
    // Rows beyond the picture are cut off, or they would be written past the end of the pixels: 25
    // fit at height 16, 50 at height 8.
    const int rows = std::min(int(screen.rows), SCREEN_HEIGHT / height);
    for (int row = 0; row < rows; ++row)
        for (int col = 0; col < 80; ++col) render_cell(screen, pixels, col, row, colours);
    std::fill(pixels + rows * height * SCREEN_WIDTH, pixels + SCREEN_WIDTH * SCREEN_HEIGHT, colours[0]);
}

// Nothing is clipped here: the caller must keep `col` below 80 and `row` below SCREEN_HEIGHT /
// cell_height.
void render_cell(const emu::Screen& screen, uint32_t* pixels, int col, int row, const PixelColours& colours) {
    const int height = cell_height(screen);
    // The cursor: scan lines start..end of its cell, in the cell's foreground,
    // shown for 8 frames and hidden for 8; start above end or bit 5 hides it.
    const uint8_t cursor_start = screen.cursor_start & 0x1F, cursor_end = screen.cursor_end & 0x1F;
    const bool cursor_here = !(screen.cursor_start & 0x20) && cursor_start <= cursor_end &&
                             !cursor_hidden(screen.frame) && col == screen.cursor_col && row == screen.cursor_row;
    uint8_t ch = screen.ch(col, row), attr = screen.attr(col, row);
    CellLook look = cell_look(screen, attr);
    const uint32_t fg = colours[look.fg], bg = colours[look.bg];
    const uint8_t* glyph = height == 16 ? FONT_8X16[ch] : FONT_8X8[ch];
    // Line-drawing characters carry their 8th column into the 9th.
    const bool wide = ch >= 0xC0 && ch <= 0xDF;
    for (int y = 0; y < height; ++y) {
        // Nine bits, bit 8 leftmost: a glyph row 0xFF becomes 0x1FE, or 0x1FF for a line-drawing
        // character, which then joins its right neighbour.
        unsigned bits = look.fg == look.bg ? 0 : glyph[y] << 1 | (wide ? glyph[y] & 1 : 0);
        if ((look.underline && y == MONO_UNDERLINE) || (cursor_here && y >= cursor_start && y <= cursor_end))
            bits = 0x1FF;
        uint32_t* p = pixels + (row * height + y) * SCREEN_WIDTH + col * CELL_WIDTH;
        for (int x = 0; x < CELL_WIDTH; ++x) p[x] = (bits >> (8 - x)) & 1 ? fg : bg;
    }
}

CellRect render_changes(const emu::Screen* before, const emu::Screen& now, uint32_t* pixels,
                        const PixelColours& colours, bool* changed) {
    const int height = cell_height(now);
    // A moved cursor also lands here: cell_changed looks only at the current cursor position, so
    // the old cell would keep its cursor.
    if (!before || !same_layout(*before, now)) {
        render_screen(now, pixels, colours);
        // `changed` needs room for 2000 flags with 16-line cells and 4000 with 8-line cells.
        if (changed) std::fill_n(changed, 80 * SCREEN_HEIGHT / height, true);
        return CellRect{0, 0, 80, SCREEN_HEIGHT / height};
    }
    if (changed) std::fill_n(changed, 80 * SCREEN_HEIGHT / height, false);
    const int rows = std::min(int(now.rows), SCREEN_HEIGHT / height);
    // Starts inside out, so the first changed cell sets all four edges, and with no change the
    // rectangle stays empty.
    CellRect r{80, rows, 0, 0};
    uint32_t was[16 * CELL_WIDTH];
    for (int row = 0; row < rows; ++row)
        for (int col = 0; col < 80; ++col) {
            if (!cell_changed(*before, now, col, row)) continue;
            // A phase alone may show nothing different (a cursor in its
            // cell's own colour, a blinking blank): its pixels stay as they were.
            const int i = row * 160 + col * 2;
            const bool phase_only = now.cells[i] == before->cells[i] && now.cells[i + 1] == before->cells[i + 1];
            uint32_t* cell = pixels + row * height * SCREEN_WIDTH + col * CELL_WIDTH;
            // The old pixels must be saved first, since render_cell draws over them in place.
            if (phase_only)
                for (int y = 0; y < height; ++y) std::copy_n(cell + y * SCREEN_WIDTH, CELL_WIDTH, was + y * CELL_WIDTH);
            render_cell(now, pixels, col, row, colours);
            bool same = phase_only;
            for (int y = 0; same && y < height; ++y)
                same = std::equal(was + y * CELL_WIDTH, was + (y + 1) * CELL_WIDTH, cell + y * SCREEN_WIDTH);
            if (same) continue;
            if (changed) changed[row * 80 + col] = true;
            r.left = std::min(r.left, col), r.right = std::max(r.right, col + 1);
            // Rows come in ascending order, so the latest one is the bottom without a comparison.
            r.top = std::min(r.top, row), r.bottom = row + 1;
        }
    return r;
}

bool same_layout(const emu::Screen& a, const emu::Screen& b) {
    return a.segment == b.segment && a.rows == b.rows && a.char_height == b.char_height && a.blink == b.blink &&
           a.cursor_col == b.cursor_col && a.cursor_row == b.cursor_row && a.cursor_start == b.cursor_start &&
           a.cursor_end == b.cursor_end;
}

bool cell_changed(const emu::Screen& before, const emu::Screen& now, int col, int row) {
    const int i = row * 160 + col * 2;
    // Once the bytes have proved equal, the attribute in `now` stands for both screens in the
    // blink test.
    return now.cells[i] != before.cells[i] || now.cells[i + 1] != before.cells[i + 1] ||
           (now.blink && (now.cells[i + 1] & 0x80) && blink_hidden(now.frame) != blink_hidden(before.frame)) ||
           (col == now.cursor_col && row == now.cursor_row && cursor_hidden(now.frame) != cursor_hidden(before.frame));
}

int lit_dots(uint8_t ch, int char_height) {
    // Built once, on the first call, for both fonts.
    static const LitDots table;
    return char_height == 8 ? table.font8[ch] : table.font16[ch];
}

std::string closing_text(const emu::Screen& s) {
    std::string out;
    for (int r = 0; r < s.rows; ++r) {
        int end = 0;
        bool text = false;
        for (int c = 0; c < 80; ++c) {
            // Blankness goes by the glyph, not the code; `end` stops after the last lit cell, so
            // trailing blanks are dropped.
            if (lit_dots(s.ch(c, r), s.char_height) == 0) continue;
            end = c + 1;
            if (!is_block(s.ch(c, r))) text = true;
        }
        // Rows of blocks alone are skipped, but blocks in a row that also has text are kept.
        if (!text) continue;
        for (int c = 0; c < end; ++c) append_utf8(out, cp437_to_unicode(s.ch(c, r)));
        out += "\r\n";
    }
    return out;
}

}  // namespace shared
