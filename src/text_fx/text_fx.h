// Text effects: the big-letter word band, the scroller band, small-font captions.
#pragma once

#include <cstdint>

namespace korvand {

constexpr uint16_t BAND_SIZE = 560;  // 7 rows of 80 attributes

extern uint8_t word_buffer[BAND_SIZE];
void put_big_glyph(uint8_t column, uint8_t ch);
void draw_big_word(const char* text);
void paint_word_band(uint16_t phase);

extern uint8_t scroll_ring[7 * 128];
extern uint16_t scroll_pos;
extern uint16_t scroll_text_pos;
void put_scroll_glyph(uint16_t column, uint8_t ch);
void scroll_clear();
void scroll_feed(const char* text);
void paint_scroll_band();

extern uint8_t caption_buffer[BAND_SIZE];
extern uint8_t caption_cursor;
void put_small_glyph(uint16_t dest, uint8_t ch);
void caption_clear();
void caption_type(const char* text);
void caption_show(const char* text);

}  // namespace korvand
