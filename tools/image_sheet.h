// The image sheets (art/images/*.txt): character grids with a key from each
// character to an attribute byte. Parsed by the build-time converter and by its
// tests.
//
//   ; comment
//   sprite craft_image 64 16        kind, name, width, height
//   key . 00                        a character and its attribute byte (hex)
//   |....ggg....|                   one line a row, exactly width characters
//
// Kinds: "sprite" (a blit image, followed by one zero byte), "texture" (the bytes
// alone), "spans" (cells are on where their byte is not 0; the converter writes
// NAME_tall from every row and NAME_short from every second row, as run/skip pairs).
#pragma once

#include <cstdint>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "sheet.h"

namespace image_sheet {

struct Image {
    std::string kind, name;
    int width = 0, height = 0;
    std::vector<uint8_t> cells;  // row-major attribute bytes
};

using tools::SheetError;

inline Image parse(const std::string& text) {
    Image img;
    std::map<char, uint8_t> key;
    int line_no = 0, rows = 0;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        ++line_no;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '|') {
            if (img.kind.empty()) throw SheetError(line_no, "a row before the image line");
            if (rows == img.height) throw SheetError(line_no, "more rows than the height");
            if (static_cast<int>(line.size()) != img.width + 2 || line.back() != '|')
                throw SheetError(line_no, "a row must be |, " + std::to_string(img.width) +
                                              " characters, |");
            for (int x = 0; x < img.width; ++x) {
                auto k = key.find(line[1 + x]);
                if (k == key.end())
                    throw SheetError(line_no, std::string("no key for '") + line[1 + x] + "'");
                img.cells.push_back(k->second);
            }
            ++rows;
            continue;
        }
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word == "sprite" || word == "texture" || word == "spans") {
            if (!img.kind.empty()) throw SheetError(line_no, "a second image line");
            img.kind = word;
            if (!(words >> img.name >> img.width >> img.height) || img.width < 1 ||
                img.height < 1)
                throw SheetError(line_no, "expected: " + word + " NAME WIDTH HEIGHT");
        } else if (word == "key") {
            std::string ch, hex;
            if (!(words >> ch >> hex) || ch.size() != 1 || hex.size() != 2 ||
                hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                throw SheetError(line_no, "expected: key CHARACTER HH");
            if (!key.emplace(ch[0], static_cast<uint8_t>(std::stoi(hex, nullptr, 16))).second)
                throw SheetError(line_no, "key '" + ch + "' twice");
        } else {
            throw SheetError(line_no, "unknown line '" + word + "'");
        }
    }
    if (img.kind.empty()) throw SheetError(line_no, "no image line");
    if (rows != img.height)
        throw SheetError(line_no, std::to_string(rows) + " rows, not " + std::to_string(img.height));
    return img;
}

// The cells of every second row, starting with the first.
inline std::vector<uint8_t> every_second_row(const Image& img) {
    std::vector<uint8_t> out;
    for (int y = 0; y < img.height; y += 2)
        out.insert(out.end(), img.cells.begin() + y * img.width,
                   img.cells.begin() + (y + 1) * img.width);
    return out;
}

// Run/skip byte pairs covering all cells: a run of cells that are not 0, then the
// 0 cells up to the next run. A run or skip longer than 255 goes on in the next pair
// (a zero skip, or a zero run).
inline std::vector<uint8_t> encode_spans(const std::vector<uint8_t>& cells) {
    std::vector<uint8_t> spans;
    size_t i = 0;
    while (i < cells.size()) {
        size_t run = 0, skip = 0;
        while (i < cells.size() && cells[i] != 0 && run < 255) ++run, ++i;
        if (run < 255 || i == cells.size() || cells[i] == 0)
            while (i < cells.size() && cells[i] == 0 && skip < 255) ++skip, ++i;
        spans.push_back(static_cast<uint8_t>(run));
        spans.push_back(static_cast<uint8_t>(skip));
    }
    return spans;
}

}  // namespace image_sheet
