#include "text_fx/text_fx.h"

namespace korvand {

uint8_t scroll_ring[7 * 128];
uint16_t scroll_pos;
uint16_t scroll_text_pos;
void put_scroll_glyph(uint16_t, uint8_t) {}
void scroll_clear() {}
void scroll_feed(const char*) {}
void paint_scroll_band() {}

}  // namespace korvand
