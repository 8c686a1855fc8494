// The picture converter: readable picture sources (art/pictures/*.txt) to
// crunched streams, and the generated source that holds them.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace crunch {

// A fault in a source or in a picture's fit, with the place it was found.
struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Foreground of a cell whose character does not show one (a blank).
constexpr uint8_t NO_FG = 0xFF;

struct Cell {
    uint8_t ch = 0x20;
    uint8_t fg = NO_FG;  // 0..15
    uint8_t bg = 0;      // 0..7
};

// What a cell shows on screen. A cell that shows a single colour everywhere
// (a blank, a full block, or equal colours) is `solid`; every such cell looks
// alike whatever character and second colour it holds.
struct Look {
    bool solid;
    uint8_t ch;      // 0 when solid
    uint8_t colour;  // the solid colour, or the foreground
    uint8_t bg;      // 0 when solid
    bool operator==(const Look&) const = default;
};
Look look_of(uint8_t ch, uint8_t fg, uint8_t bg);
inline Look look_of(const Cell& c) { return look_of(c.ch, c.fg, c.bg); }

enum class Kind { portrait, picture };

struct Picture {
    std::string file;  // for messages
    Kind kind = Kind::picture;
    int number = 0;
    int column = 0, row = 0;  // the screen cell of its top-left corner
    int width = 0, height = 0;
    std::vector<Cell> cells;  // row-major, width × height
    const Cell& at(int col, int r) const { return cells[static_cast<size_t>(r * width + col)]; }
};

// Where a picture goes and how much it may cover, in screen cells.
struct Place {
    int column, row;  // first cell
    int width, height;  // the area: at most this much (portraits), exactly this (pictures)
    int blank_rows;     // rows at the top that must stay empty
};
Place place_of(Kind kind, int number);

// Reads one source; throws Error naming file and line.
Picture parse_picture(const std::string& text, const std::string& file);

// Throws Error unless the picture fits its place.
void check_place(const Picture& picture);

// The shortest crunched stream that draws the picture from its first cell onto
// a black screen. Cells that are black to the end of their row are left unwritten.
// A full-screen picture ends every one of its rows with a new-line code.
std::vector<uint8_t> crunch_picture(const Picture& picture);

// The generated C++ source defining crunched_streams, portrait_table and
// picture_table, for the nine pictures in the show's order.
std::string generate_source(const std::vector<Picture>& pictures,
                            const std::vector<std::vector<uint8_t>>& streams);

}  // namespace crunch
