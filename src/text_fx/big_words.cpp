#include "data/big_font.h"
#include "display/display.h"
#include "platform/pc.h"
#include "shell/shell.h"
#include "text_fx/text_fx.h"

namespace korvand {

uint8_t word_buffer[BAND_SIZE];

// Each word flashes white, stays light grey, darkens and is gone before the next.
const uint8_t word_fade[16] = {0xFF, 0xFF, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77,
                               0x77, 0x77, 0x78, 0x88, 0x88, 0x00, 0x00, 0x00};

uint16_t band_segment() { return (screen_segment & 0x0800) != 0 ? 0xB800 : 0xB000; }

const uint8_t* big_glyph(uint8_t ch) {
    uint8_t g = ch & 0x1F;
    if (g >= BIG_FONT_GLYPHS) g = 0;  // no text uses these codes: blank
    return big_font + g * 20;
}

bool has_umlaut(uint8_t ch) { return (ch & 0x60) == 0x40; }

void put_big_glyph(uint8_t column, uint8_t ch) {
    const uint8_t* glyph = big_glyph(ch);
    for (uint16_t r = 0; r < 5; ++r)
        for (uint16_t c = 0; c < 4; ++c) word_buffer[(r + 1) * 80 + column + c] = glyph[r * 4 + c];
    if (has_umlaut(ch)) {
        word_buffer[column] = 0xFF;
        word_buffer[column + 3] = 0xFF;
    }
}

void draw_big_word(const char* text) {
    fill_words(word_buffer, 0x0000, BAND_SIZE / 2);
    uint16_t n = 0;
    while (text[n] != 0) ++n;
    int16_t start = static_cast<int16_t>(40 - (static_cast<int16_t>(5 * n) >> 1));
    for (uint16_t i = 0; i < n; ++i)
        put_big_glyph(static_cast<uint8_t>(start + 5 * i), static_cast<uint8_t>(text[i]));
}

void paint_word_band(uint16_t phase) {
    const uint8_t mask = word_fade[phase & 15];
    uint8_t shown[BAND_SIZE];
    for (uint16_t i = 0; i < BAND_SIZE; ++i) shown[i] = word_buffer[i] & mask;
    // Attribute bytes of rows 6 to 12: 6 rows of 160 bytes in, then every second byte.
    pc::copy_stride2(band_segment(), 961, shown, BAND_SIZE);
}

}  // namespace korvand
