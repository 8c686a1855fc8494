#include "text_fx/text_fx.h"

namespace korvand {

uint8_t caption_buffer[BAND_SIZE];
uint8_t caption_cursor;
void put_small_glyph(uint16_t, uint8_t) {}
void caption_clear() {}
void caption_type(const char*) {}
void caption_show(const char*) {}

}  // namespace korvand
