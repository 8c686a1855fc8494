#include "shared/render.h"

namespace host {

const uint32_t PALETTE[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                              0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                              0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

namespace {

constexpr int CELL_WIDTH = 9;
constexpr int MONO_UNDERLINE = 14;  // scan line of the mono adapter's underline

// Attribute bit 7 blinks the foreground when blinking is on: shown for 16
// frames, hidden for 16.
bool blink_hidden(const emu::Screen& s, uint8_t attr) { return s.blink && (attr & 0x80) && (s.frame & 16); }

CellLook colour_look(const emu::Screen& s, uint8_t attr) {
    CellLook l{uint8_t(attr & 0x0F), uint8_t(s.blink ? (attr >> 4) & 7 : attr >> 4)};
    if (blink_hidden(s, attr)) l.fg = l.bg;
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
    if (blink_hidden(s, attr)) {
        l.fg = l.bg;
        l.underline = false;
    }
    return l;
}

}  // namespace

CellLook cell_look(const emu::Screen& s, uint8_t attr) {
    return s.segment == 0xB000 ? mono_look(s, attr) : colour_look(s, attr);
}

void render_screen(const emu::Screen& screen, uint32_t* pixels) {
    const int height = screen.char_height == 8 ? 8 : 16;
    // The cursor: scan lines start..end of its cell, in the cell's foreground,
    // shown for 8 frames and hidden for 8; start above end or bit 5 hides it.
    const uint8_t cursor_start = screen.cursor_start & 0x1F, cursor_end = screen.cursor_end & 0x1F;
    const bool cursor_on = !(screen.cursor_start & 0x20) && cursor_start <= cursor_end && !(screen.frame & 8);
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

}  // namespace host
