// The big-letter font of the word band and the scroller.
#pragma once

#include <cstdint>

namespace korvand {

// Glyph 0 is blank, 1 to 26 the letters a to z, 27 "!" and 28 "?". Each byte is
// the attribute of one upper-half-block cell: 0Fh lights the upper pixel, F0h the
// lower, FFh both.
constexpr uint8_t BIG_FONT_GLYPHS = 29;
extern const uint8_t big_font[BIG_FONT_GLYPHS * 20];

}  // namespace korvand
