// The emulated screen as terminal cells, and the bytes that bring a terminal
// from the last frame written to the next one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pc/machine.h"

namespace host {

enum class ColourMode { ansi16, truecolor };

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

// Whether blinking foregrounds show at this retrace (the VGA's 32-frame cycle).
inline bool blink_visible(uint64_t frame) { return (frame & 16) == 0; }

// Whether two screens look the same: a frame not worth drawing again.
bool same_picture(const emu::Screen& a, const emu::Screen& b);

// `screen` centred in a terminal of cols × rows (at least 80x25): a cell for a
// cell, or two emulated rows in one with upper half blocks when a 50-row
// screen does not fit. In ansi16 mode every colour is one of the 16.
Grid compose_screen(const emu::Screen& screen, int cols, int rows, ColourMode mode);
// The notice shown in place of the show while the terminal is too small.
Grid compose_too_small(int cols, int rows);

// Console bytes as terminal text: code page 437 glyphs, and CR, LF, backspace
// and bell acting as on the DOS console, which also wraps after column 80.
// `col` is the console's column, kept from call to call.
void append_console(const uint8_t* bytes, size_t n, int& col, std::string& out);

// The rows of `screen` that hold text (not only blanks, blocks and shades),
// as plain lines, each ended by CR LF.
std::string closing_text(const emu::Screen& screen);

// Writes frames as the difference from the one written before: cursor moves
// only over unchanged cells, colours only where they change.
class FrameEncoder {
public:
    explicit FrameEncoder(ColourMode mode) : mode_(mode) {}
    // Appends to `out` what turns the terminal into `next`. A first frame, or
    // one of another size, clears the terminal and draws every cell that is
    // not blank in the default colours.
    void encode(const Grid& next, std::string& out);
    // The terminal's contents are unknown (resized, or written by others).
    void invalidate() { shown_ = Grid(); }

private:
    // The terminal's current colours and underline.
    struct Pen {
        uint32_t fg = DEFAULT_COLOUR, bg = DEFAULT_COLOUR;
        bool underline = false;
    };
    void move_to(int col, int row, const Grid& next, std::string& out);
    // Writes `c` at the cursor, changing what `pen` lacks of it.
    void put(const Cell& c, Pen& pen, std::string& out) const;
    void set_colours(const Cell& c, Pen& pen, std::string& out) const;

    ColourMode mode_;
    Grid shown_;
    int col_ = -1, row_ = -1;  // where the cursor is, -1 when unknown
    Pen pen_;
};

}  // namespace host
