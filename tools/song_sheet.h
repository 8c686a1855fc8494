// The song sheet (art/song.txt): an order line and eight patterns of 64 rows,
// each row a bass and a melody cell. Parsed by the build-time converter and by
// its tests.
//
//   ; comment                       order 2 3 0 1 ... end
//   pattern 2                        0  C-7  C-7      (row, channel 0, channel 1)
//
// A cell is a note (C- D- D# F- G- G# A- A# B-, then the octave 5..8), "off"
// (rest) or "---" (hold). Anything else is an error naming its line.
#pragma once

#include <array>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "sheet.h"

namespace song_sheet {

constexpr uint8_t REST = 0xFE, HOLD = 0xFF, END = 99;
constexpr int PATTERNS = 8, ROWS = 64;

struct Song {
    std::vector<uint8_t> order;               // pattern numbers, then END
    std::array<uint8_t, PATTERNS * ROWS * 2> patterns{};  // pattern × 128 + row × 2 + channel
};

using tools::SheetError;

// The note byte of one cell: octave nibble high, semitone low.
inline uint8_t parse_cell(const std::string& cell, int line) {
    if (cell == "off") return REST;
    if (cell == "---") return HOLD;
    static const char* const names[12] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                          "F#", "G-", "G#", "A-", "A#", "B-"};
    // The scale the song keeps to: no C#, E or F#.
    static const bool in_scale[12] = {true, false, true, true, false, true,
                                      false, true, true, true, true, true};
    if (cell.size() == 3) {
        for (int s = 0; s < 12; ++s) {
            if (cell.compare(0, 2, names[s]) != 0) continue;
            if (!in_scale[s]) throw SheetError(line, "note " + cell + " is outside the song's scale");
            char o = cell[2];
            if (o < '5' || o > '8') throw SheetError(line, "note " + cell + ": octave must be 5 to 8");
            return static_cast<uint8_t>((o - '0') << 4 | s);
        }
    }
    throw SheetError(line, "'" + cell + "' is not a note, off or ---");
}

inline Song parse(const std::string& text) {
    Song song;
    std::array<bool, PATTERNS> seen{};
    int pattern = -1, next_row = ROWS, line_no = 0;
    bool have_order = false;
    std::istringstream lines(text);
    std::string line;
    auto finish_pattern = [&](int at) {
        if (pattern >= 0 && next_row != ROWS)
            throw SheetError(at, "pattern " + std::to_string(pattern) + " has " +
                                     std::to_string(next_row) + " rows, not 64");
    };
    while (std::getline(lines, line)) {
        ++line_no;
        line = line.substr(0, line.find(';'));
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string s; words >> s;) w.push_back(s);
        if (w.empty()) continue;
        if (w[0] == "order") {
            if (have_order) throw SheetError(line_no, "a second order line");
            have_order = true;
            for (size_t i = 1; i < w.size(); ++i) {
                if (w[i] == "end") {
                    if (i + 1 != w.size()) throw SheetError(line_no, "order goes on after end");
                    song.order.push_back(END);
                    break;
                }
                if (w[i].size() != 1 || w[i][0] < '0' || w[i][0] >= '0' + PATTERNS)
                    throw SheetError(line_no, "order entry '" + w[i] + "' is no pattern 0 to 7");
                song.order.push_back(static_cast<uint8_t>(w[i][0] - '0'));
            }
            if (song.order.size() < 2 || song.order.back() != END)
                throw SheetError(line_no, "order must list patterns and finish with end");
            if (song.order.size() > 255) throw SheetError(line_no, "order is too long");
        } else if (w[0] == "pattern") {
            finish_pattern(line_no);
            if (w.size() != 2 || w[1].size() != 1 || w[1][0] < '0' || w[1][0] >= '0' + PATTERNS)
                throw SheetError(line_no, "pattern needs one number 0 to 7");
            pattern = w[1][0] - '0';
            if (seen[pattern]) throw SheetError(line_no, "pattern " + w[1] + " twice");
            seen[pattern] = true;
            next_row = 0;
        } else {
            if (pattern < 0 || next_row == ROWS) throw SheetError(line_no, "a row outside a pattern");
            if (w.size() != 3) throw SheetError(line_no, "a row is its number and two cells");
            if (w[0] != std::to_string(next_row))
                throw SheetError(line_no, "expected row " + std::to_string(next_row));
            for (int ch = 0; ch < 2; ++ch)
                song.patterns[pattern * ROWS * 2 + next_row * 2 + ch] = parse_cell(w[1 + ch], line_no);
            ++next_row;
        }
    }
    finish_pattern(line_no);
    if (!have_order) throw SheetError(line_no, "no order line");
    for (int p = 0; p < PATTERNS; ++p)
        if (!seen[p]) throw SheetError(line_no, "pattern " + std::to_string(p) + " is missing");
    return song;
}

}  // namespace song_sheet
