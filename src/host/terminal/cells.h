// The emulated screen as terminal cells, and the bytes that bring a terminal
// from the last frame written to the next one.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "emu/machine.h"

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

// Writes frames as the difference from the one written before. The changed
// cells are drawn pen by pen (one set of colours and underline at a time), so
// that a frame sets each colour about once instead of at every change along a
// row; the cursor takes the shortest way to the next cell, over a short gap by
// writing it, and a long run of blanks is erased in the background colour
// (ECH, EL) rather than written, where the terminal erases in the current
// background (xterm, VTE, tmux, the Linux console; GNU screen only when told to).
class FrameEncoder {
public:
    explicit FrameEncoder(ColourMode mode, bool erases_in_colour = true)
        : mode_(mode), erases_(erases_in_colour) {}
    // Appends to `out` what turns the terminal into `next`. A first frame, or
    // one of another size, clears the terminal and draws every cell that is
    // not blank in the default colours.
    void encode(const Grid& next, std::string& out);
    // The terminal's contents are unknown (resized, or written by others).
    void invalidate() { shown_ = Grid(); }

    // The terminal's colours and underline.
    struct Pen {
        uint32_t fg = DEFAULT_COLOUR, bg = DEFAULT_COLOUR;
        bool underline = false;
    };

private:
    struct Group;
    // The pen that draws `group`, coming from the current one, and the bytes
    // it takes to set.
    std::pair<Pen, size_t> pen_for(const Group& group) const;
    // Draws every group the current pen draws.
    void draw_with_pen(std::vector<Group>& groups, const Grid& next, std::string& out);
    // Erases the run of blanks from the cursor when that is shorter than
    // writing them; returns whether it did.
    bool erase_run(const Grid& next, std::string& out);
    void move_to(int col, int row, const Grid& next, std::string& out);
    // The bytes that change the current pen to `want`, and how many they are.
    void append_sgr(const Pen& want, std::string& out) const;
    size_t sgr_size(const Pen& want) const;
    void append_colour(uint32_t rgb, unsigned base, std::string& out) const;

    ColourMode mode_;
    bool erases_;
    Grid shown_;
    int col_ = -1, row_ = -1;  // where the cursor is, -1 when unknown
    Pen pen_;
};

}  // namespace host
