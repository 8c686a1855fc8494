// The VGA picture of a text screen: 720x400, 9-dot cells, the 8x16 font in 25
// rows and 8x8 in 50, the standard 16-colour palette, blink and cursor. The one
// renderer behind screenshots, the window view and the video recorder.
#pragma once

#include <cstdint>

#include "emu/machine.h"

namespace host {

constexpr int SCREEN_WIDTH = 720;
constexpr int SCREEN_HEIGHT = 400;

// The 16 text colours as 0xRRGGBB.
extern const uint32_t PALETTE[16];

// The VGA fonts by code page 437 byte, one byte per scan line, bit 7 leftmost.
extern const uint8_t FONT_8X16[256][16];
extern const uint8_t FONT_8X8[256][8];

// How an attribute shows at this moment: foreground and background palette
// indexes, with blinking and the mono adapter's looks (and its underline).
struct CellLook {
    uint8_t fg, bg;
    bool underline = false;
};
CellLook cell_look(const emu::Screen& screen, uint8_t attr);

// Renders `screen` into `pixels`, SCREEN_WIDTH × SCREEN_HEIGHT values of
// 0xFFRRGGBB, row after row. The blink and cursor phases follow screen.frame.
void render_screen(const emu::Screen& screen, uint32_t* pixels);

}  // namespace host
