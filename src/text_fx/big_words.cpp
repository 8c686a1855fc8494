#include "text_fx/text_fx.h"

namespace korvand {

uint8_t word_buffer[BAND_SIZE];
void put_big_glyph(uint8_t, uint8_t) {}
void draw_big_word(const char*) {}
void paint_word_band(uint16_t) {}

}  // namespace korvand
