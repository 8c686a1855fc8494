// The emulated screen as terminal cells: composed to fit the terminal, in its
// colours, and the console's bytes as terminal text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "emu/machine.h"

namespace host {

// The colours a terminal shows: the 8 ANSI colours, those and their bright
// versions, the 256 of xterm's palette (the 16 and a colour cube with a grey
// ramp), or any 24-bit colour.
enum class ColourMode { ansi8, ansi16, palette256, truecolor };

// The upper half block: its foreground shows above, its background below.
constexpr char32_t UPPER_HALF = U'\u2580';

// A colour as 0xRRGGBB, or the terminal's own default colour.
constexpr uint32_t DEFAULT_COLOUR = 0xFF000000u;

struct Cell {
    char32_t ch = U' ';
    uint32_t fg = DEFAULT_COLOUR, bg = DEFAULT_COLOUR;  // fg equals bg on blank cells
    bool underline = false;                             // the mono adapter's
    bool operator==(const Cell&) const = default;
};

// A whole terminal's worth of cells, row after row.
struct Grid {
    int cols = 0, rows = 0;
    std::vector<Cell> cells;
    Grid() = default;
    Grid(int c, int r) : cols(c), rows(r), cells(size_t(c) * size_t(r)) {}
    Cell& at(int col, int row) { return cells[size_t(row) * cols + col]; }
    const Cell& at(int col, int row) const { return cells[size_t(row) * cols + col]; }
};

// The smallest terminal the show fits in.
constexpr int MIN_COLS = 80, MIN_ROWS = 25;

// The palette index of the one of the 16 text colours nearest to `rgb`
// (0xRRGGBB) as the eye sees it; of the first 8 only with `dark_only`.
int nearest_palette_index(uint32_t rgb, bool dark_only = false);
// The colour of xterm's palette entry `index`, 16 to 255: the 6x6x6 cube, then
// the grey ramp.
uint32_t xterm_colour(int index);
// The entry of xterm's palette, 16 to 255, nearest to `rgb`; exact for one
// of their colours.
int xterm_index(uint32_t rgb);
// The colour the terminal shows for `rgb`: the nearest it has.
uint32_t shown_colour(uint32_t rgb, ColourMode mode);

// Whether two screens look the same: a frame not worth drawing again.
bool same_picture(const emu::Screen& a, const emu::Screen& b);

// `screen` centred in a terminal of cols × rows (at least 80x25): a cell for a
// cell, or two emulated rows in one with upper half blocks when a 50-row
// screen does not fit. Every colour is one the mode shows. Without `utf8` the
// cells hold ASCII alone: a glyph beyond it, or two rows in one, is a blank
// of the colour its dots mix to.
Grid compose_screen(const emu::Screen& screen, int cols, int rows, ColourMode mode, bool utf8 = true);
// The notice shown in place of the show while the terminal is too small.
Grid compose_too_small(int cols, int rows);

// Console bytes as terminal text: code page 437 glyphs, and CR, LF, backspace
// and bell acting as on the DOS console, which also wraps after column 80.
// `col` is the console's column, kept from call to call.
void append_console(const uint8_t* bytes, size_t n, int& col, std::string& out);
// UTF-8 text with every character beyond ASCII as '?'.
std::string ascii_only(const std::string& utf8);

}  // namespace host
