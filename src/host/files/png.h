// PNG files of rendered screens, through libpng.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

// `pixels` are width × height values of 0x??RRGGBB, row after row. The file has
// a palette when they hold at most 256 colours (a screen holds 16), else RGB.
std::vector<uint8_t> encode_png(const uint32_t* pixels, int width, int height);
// Writes the PNG through OutputFile; throws FileError.
void write_png(const std::string& path, const uint32_t* pixels, int width, int height);

}  // namespace host
