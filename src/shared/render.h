// The VGA picture of a text screen: 720x400, 9-dot cells, the 8x16 font in 25
// rows and 8x8 in 50, the standard 16-colour palette, blink and cursor. The one
// renderer behind screenshots, the window view and the video recorder.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "emu/machine.h"

namespace shared {

constexpr int SCREEN_WIDTH = 720;
constexpr int SCREEN_HEIGHT = 400;
constexpr int CELL_WIDTH = 9;  // a text cell's pixels across
// A text row's pixel rows: the 8x8 font's, or the 8x16 font's.
inline int cell_height(const emu::Screen& s) { return s.char_height == 8 ? 8 : 16; }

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

// The 16 colours as pixel values: opaque 0xFFRRGGBB words, or, for a page's
// canvas, words whose bytes in memory are R, G, B, A.
using PixelColours = std::array<uint32_t, 16>;
extern const PixelColours ARGB_COLOURS, RGBA_BYTE_COLOURS;

// Renders `screen` into `pixels`, SCREEN_WIDTH × SCREEN_HEIGHT values of
// `colours`, row after row; lines below its last text row are black. The
// blink and cursor phases follow screen.frame.
void render_screen(const emu::Screen& screen, uint32_t* pixels, const PixelColours& colours = ARGB_COLOURS);
// Renders only the cell at `col`, `row` (a text row of the screen) into `pixels`.
void render_cell(const emu::Screen& screen, uint32_t* pixels, int col, int row, const PixelColours& colours);

// Text cells from `left`, `top` up to but not including `right`, `bottom`.
struct CellRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool empty() const { return right <= left || bottom <= top; }
};
// Brings `pixels`, the picture of `before` (none: nothing rendered yet), to
// `now`: only the cells that changed are rendered again, or the whole picture
// when the layout changed. Returns the cells whose pixels changed (empty if
// none; the whole picture reaches to SCREEN_HEIGHT, the lines below the text
// included). `changed`, if given, gets for each cell of the picture (80 a
// row, SCREEN_HEIGHT / cell_height rows) whether it is one of those.
CellRect render_changes(const emu::Screen* before, const emu::Screen& now, uint32_t* pixels,
                        const PixelColours& colours, bool* changed = nullptr);

// Whether two screens are alike in all but their cells and retrace counts: a
// view of one then needs only the changed cells rendered again for the other.
bool same_layout(const emu::Screen& a, const emu::Screen& b);
// Whether the cell at `col`, `row` of `now` looks otherwise than in `before`,
// a screen of the same layout: its character or attribute, or the blink or
// cursor phase it shows.
bool cell_changed(const emu::Screen& before, const emu::Screen& now, int col, int row);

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
