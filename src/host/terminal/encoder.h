// The bytes that bring a terminal from the last frame written to the next one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/terminal/cells.h"

namespace host {

// Writes frames as the difference from the one written before. The changed
// cells are drawn pen by pen (one set of colours and underline at a time), so
// that a frame sets each colour about once instead of at every change along a
// row; the cursor takes the shortest way to the next cell, over a short gap by
// writing it, and a long run of blanks is erased in the background colour
// (ECH, EL) rather than written, where the terminal erases in the current
// background (xterm, VTE, tmux, the Linux console; GNU screen only when told to),
// and with ECH only where the terminal has it.
class FrameEncoder {
public:
    explicit FrameEncoder(ColourMode mode, bool erases_in_colour = true, bool erases_chars = true)
        : mode_(mode), erases_(erases_in_colour), erases_chars_(erases_chars) {}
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
    bool erases_, erases_chars_;
    Grid shown_;
    int col_ = -1, row_ = -1;  // where the cursor is, -1 when unknown
    Pen pen_;
};

}  // namespace host
