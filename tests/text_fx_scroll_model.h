// What the scroller band shows after a number of steps, worked out from the text
// and the font alone: a second account of the ring, for comparing with the screen.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "data/big_font.h"

namespace testing_support {

// Attributes of the band's 7 rows of 80 cells after `steps` feeds of `text`.
inline std::array<uint8_t, 560> scroll_band_after(const char* text, int steps) {
    std::array<uint8_t, 560> band{};
    int length = static_cast<int>(std::strlen(text));
    for (int j = 0; j < 80; ++j) {
        // Screen column j shows the step's column j + steps; character m (from 1)
        // was drawn at columns 5m + 80 to 5m + 84 on step 5m.
        int a = j + steps - 80;
        if (a < 5) continue;
        int m = a / 5, k = a % 5;
        uint8_t ch = m - 1 < length ? static_cast<uint8_t>(text[m - 1]) : 0;
        int g = ch & 0x1F;
        if (g > 28 || k == 4) continue;
        for (int r = 0; r < 5; ++r) band[(r + 1) * 80 + j] = korvand::big_font[g * 20 + r * 4 + k] & 0xEE;
        if ((ch & 0x60) == 0x40 && (k == 0 || k == 2)) band[j] = 0xEE;
    }
    return band;
}

}  // namespace testing_support
