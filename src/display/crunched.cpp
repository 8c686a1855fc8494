#include "display/display.h"

namespace korvand {

void draw_crunched(const uint8_t*, pc::far_ptr, uint16_t) {}
void show_portrait(uint8_t) {}
void show_picture(uint8_t) {}

}  // namespace korvand
