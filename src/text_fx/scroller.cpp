#include "display/display.h"
#include "platform/pc.h"
#include "text_fx/text_fx.h"

namespace korvand {

uint8_t scroll_ring[SCROLL_RING_ROWS * SCROLL_RING_COLUMNS];
uint16_t scroll_pos;
uint16_t scroll_text_pos;

namespace {

uint8_t& ring(uint16_t row, uint16_t column) {
    return scroll_ring[row * SCROLL_RING_COLUMNS + (column & (SCROLL_RING_COLUMNS - 1))];
}

}  // namespace

void put_scroll_glyph(uint16_t column, uint8_t ch) {
    const uint8_t* glyph = big_glyph(ch);
    for (uint16_t r = 0; r < 5; ++r) {
        for (uint16_t c = 0; c < 4; ++c) ring(r + 1, column + c) = glyph[r * 4 + c];
        ring(r + 1, column + 4) = 0x00;  // the gap before the next letter
    }
    for (uint16_t c = 0; c < 4; ++c) ring(0, column + c) = 0x00;
    if (has_umlaut(ch)) {
        ring(0, column) = 0xFF;
        ring(0, column + 2) = 0xFF;
    }
}

void scroll_clear() { fill_words(scroll_ring, 0x0000, sizeof scroll_ring / 2); }

void scroll_feed(const char* text) {
    ++scroll_pos;
    if (scroll_pos % 5 != 0) return;
    uint8_t ch = static_cast<uint8_t>(text[scroll_text_pos]);
    if (ch != 0) ++scroll_text_pos;  // past the end, blanks scroll on
    // Just right of the visible window: it comes into view on the next step.
    put_scroll_glyph(static_cast<uint16_t>(scroll_pos + 80), ch);
}

// The attribute bytes of the top 7 rows.
void paint_scroll_band() {
    uint8_t shown[BAND_SIZE];
    uint8_t* out = shown;
    for (uint16_t r = 0; r < 7; ++r)
        for (uint16_t j = 0; j < 80; ++j) *out++ = ring(r, j + scroll_pos) & 0xEE;
    pc::copy_stride2(band_segment(), 1, shown, BAND_SIZE);
}

}  // namespace korvand
