#include "shared/render.h"

#include <array>
#include <bit>

#include "shared/cp437.h"

namespace shared {

const uint32_t PALETTE[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                              0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                              0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

namespace {

constexpr int CELL_WIDTH = 9;
constexpr int MONO_UNDERLINE = 14;  // scan line of the mono adapter's underline

// Attribute bit 7 blinks the foreground when blinking is on: shown for 16
// frames, hidden for 16.
bool foreground_hidden(const emu::Screen& s, uint8_t attr) {
    return s.blink && (attr & 0x80) && blink_hidden(s.frame);
}

CellLook colour_look(const emu::Screen& s, uint8_t attr) {
    CellLook l{uint8_t(attr & 0x0F), uint8_t(s.blink ? (attr >> 4) & 7 : attr >> 4)};
    if (foreground_hidden(s, attr)) l.fg = l.bg;
    return l;
}

// The mono adapter knows no colours: foreground 0 on background 0 shows nothing,
// 0 on 7 is reverse video, foreground 1 is underlined, bit 3 bright; every other
// background is black.
CellLook mono_look(const emu::Screen& s, uint8_t attr) {
    uint8_t fg = attr & 7, bg = (attr >> 4) & 7;
    CellLook l{0, 0};
    if (fg == 0 && bg == 7) {
        l.bg = (!s.blink && (attr & 0x80)) ? 15 : 7;
    } else if (fg != 0 || bg != 0) {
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

emu::Screen look_of(const emu::Screen& screen) {
    emu::Screen look = screen;
    look.frame = (blink_hidden(screen.frame) ? 16 : 0) | (cursor_hidden(screen.frame) ? 8 : 0);
    return look;
}

CellLook cell_look(const emu::Screen& s, uint8_t attr) {
    return s.segment == 0xB000 ? mono_look(s, attr) : colour_look(s, attr);
}

void render_screen(const emu::Screen& screen, uint32_t* pixels) {
    const int height = screen.char_height == 8 ? 8 : 16;
    // The cursor: scan lines start..end of its cell, in the cell's foreground,
    // shown for 8 frames and hidden for 8; start above end or bit 5 hides it.
    const uint8_t cursor_start = screen.cursor_start & 0x1F, cursor_end = screen.cursor_end & 0x1F;
    const bool cursor_on = !(screen.cursor_start & 0x20) && cursor_start <= cursor_end && !cursor_hidden(screen.frame);
    int rows = screen.rows;
    if (rows * height > SCREEN_HEIGHT) rows = SCREEN_HEIGHT / height;

    for (int row = 0; row < rows; ++row)
        for (int col = 0; col < 80; ++col) {
            uint8_t ch = screen.ch(col, row), attr = screen.attr(col, row);
            CellLook look = cell_look(screen, attr);
            const uint32_t fg = 0xFF000000u | PALETTE[look.fg], bg = 0xFF000000u | PALETTE[look.bg];
            const uint8_t* glyph = height == 16 ? FONT_8X16[ch] : FONT_8X8[ch];
            // Line-drawing characters carry their 8th column into the 9th.
            const bool wide = ch >= 0xC0 && ch <= 0xDF;
            const bool cursor_here = cursor_on && col == screen.cursor_col && row == screen.cursor_row;
            for (int y = 0; y < height; ++y) {
                unsigned bits = look.fg == look.bg ? 0 : glyph[y] << 1 | (wide ? glyph[y] & 1 : 0);
                if ((look.underline && y == MONO_UNDERLINE) ||
                    (cursor_here && y >= cursor_start && y <= cursor_end))
                    bits = 0x1FF;
                uint32_t* p = pixels + (row * height + y) * SCREEN_WIDTH + col * CELL_WIDTH;
                for (int x = 0; x < CELL_WIDTH; ++x) p[x] = (bits >> (8 - x)) & 1 ? fg : bg;
            }
        }
    for (int i = rows * height * SCREEN_WIDTH; i < SCREEN_WIDTH * SCREEN_HEIGHT; ++i) pixels[i] = 0xFF000000u;
}

int lit_dots(uint8_t ch, int char_height) {
    static const LitDots table;
    return char_height == 8 ? table.font8[ch] : table.font16[ch];
}

std::string closing_text(const emu::Screen& s) {
    std::string out;
    for (int r = 0; r < s.rows; ++r) {
        int end = 0;
        bool text = false;
        for (int c = 0; c < 80; ++c) {
            if (lit_dots(s.ch(c, r), s.char_height) == 0) continue;
            end = c + 1;
            if (!is_block(s.ch(c, r))) text = true;
        }
        if (!text) continue;
        for (int c = 0; c < end; ++c) append_utf8(out, cp437_to_unicode(s.ch(c, r)));
        out += "\r\n";
    }
    return out;
}

}  // namespace shared
