/*
 * Writes captions in 3x5 glyphs into caption_buffer, either one character per caption_type call or
 * all at once with caption_show. caption_cursor indexes both the text and its cell, so call
 * caption_clear before typing a new text.
 */
#include "data/small_font.h"
#include "display/display.h"
#include "text_fx/text_fx.h"

namespace korvand {

uint8_t caption_buffer[BAND_SIZE];
uint8_t caption_cursor;

namespace {

// Character cell c of the caption: rows 1..5, columns 4c..4c+2.
uint16_t caption_cell(uint8_t c) { return static_cast<uint16_t>(80 + 4 * c); }

}  // namespace

void put_small_glyph(uint16_t dest, uint8_t ch) {
    const uint8_t* glyph = small_font + SMALL_GLYPH_BYTES * static_cast<uint8_t>(ch - SMALL_FONT_FIRST);
    for (uint16_t r = 0; r < 5; ++r)
        for (uint16_t j = 0; j < 3; ++j) caption_buffer[dest + 80 * r + j] = glyph[3 * r + j];
}

void caption_clear() {
    fill_words(caption_buffer, 0, BAND_SIZE / 2);
    caption_cursor = 0;
}

void caption_type(const char* text) {
    const uint8_t ch = static_cast<uint8_t>(text[caption_cursor]);
    // At the end the cursor stays put, so further calls change nothing.
    if (ch == 0) return;
    put_small_glyph(caption_cell(caption_cursor), ch);
    ++caption_cursor;
}

void caption_show(const char* text) {
    caption_clear();
    for (; text[caption_cursor] != 0; ++caption_cursor)
        put_small_glyph(caption_cell(caption_cursor), static_cast<uint8_t>(text[caption_cursor]));
}

}  // namespace korvand
