// Text effects: the big-letter word band, the scroller band, small-font captions.
#pragma once

#include <cstdint>

namespace korvand {

constexpr uint16_t BAND_SIZE = 560;  // 7 rows of 80 attributes

// The band painters' screen: B800h when bit 11 of screen_segment is set, else B000h.
uint16_t band_segment();

// The big font's character mapping: glyph (ch AND 1Fh), with two dots above for
// codes 40h..5Fh.
const uint8_t* big_glyph(uint8_t ch);
bool has_umlaut(uint8_t ch);

extern uint8_t word_buffer[BAND_SIZE];
extern const uint8_t word_fade[16];
void put_big_glyph(uint8_t column, uint8_t ch);
void draw_big_word(const char* text);
void paint_word_band(uint16_t phase);

constexpr uint16_t SCROLL_RING_ROWS = 7;
constexpr uint16_t SCROLL_RING_COLUMNS = 128;
extern uint8_t scroll_ring[SCROLL_RING_ROWS * SCROLL_RING_COLUMNS];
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
