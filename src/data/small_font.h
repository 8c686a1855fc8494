// The 3x5 caption font for "@" (blank) and "A" to "Z": 15 attribute bytes a glyph.
#pragma once

#include <cstdint>

namespace korvand {

constexpr uint8_t SMALL_FONT_FIRST = 0x40;  // "@"
constexpr uint16_t SMALL_GLYPH_BYTES = 15;
constexpr uint16_t SMALL_FONT_SIZE = 27 * SMALL_GLYPH_BYTES;

extern const uint8_t small_font[SMALL_FONT_SIZE];

}  // namespace korvand
