// The VGA picture of a text screen: 720x400, 9-dot cells, the 8x16 font in 25
// rows and 8x8 in 50, the standard 16-colour palette, blink and cursor. The one
// renderer behind screenshots, the window view and the video recorder.
#pragma once

#include <cstdint>
#include <string>

#include "emu/machine.h"

namespace shared {

constexpr int SCREEN_WIDTH = 720;
constexpr int SCREEN_HEIGHT = 400;

// The 16 text colours as 0xRRGGBB.
extern const uint32_t PALETTE[16];

// The VGA fonts by code page 437 byte, one byte per scan line, bit 7 leftmost.
extern const uint8_t FONT_8X16[256][16];
extern const uint8_t FONT_8X8[256][8];

// The VGA's blink and cursor phases by its retrace count: blinking
// foregrounds are hidden for 16 frames of every 32, the cursor for 8 of 16.
inline bool blink_hidden(uint64_t frame) { return (frame & 16) != 0; }
inline bool cursor_hidden(uint64_t frame) { return (frame & 8) != 0; }

// `screen` with its retrace count cut to those phases: screens that look the
// same compare equal, so a view draws a frame only when the picture changes.
emu::Screen look_of(const emu::Screen& screen);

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

// The dots of a 9x8 cell: a cell of the 8x8 font, or half a cell of 8x16.
constexpr int CELL_DOTS = 72;
// How many of a cell's CELL_DOTS dots the glyph of `ch` lights (the 8x16
// font's count halved): the share of the foreground the eye sees when the
// cell shrinks to half a terminal cell.
int lit_dots(uint8_t ch, int char_height);

// The rows of `screen` that hold text (not only blanks, blocks and shades),
// as plain UTF-8 lines, each ended by CR LF: what a program's last screen
// leaves behind, like a DOS prompt after it.
std::string closing_text(const emu::Screen& screen);

}  // namespace shared
