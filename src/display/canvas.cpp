#include "display/display.h"
#include "platform/pc.h"
#include "shell/shell.h"

namespace korvand {

uint8_t canvas[CANVAS_SIZE];

pc::far_ptr screen_start() { return pc::far_ptr{0, screen_segment}; }

void fill_words(uint8_t* dst, uint16_t value, uint16_t count) {
    for (uint16_t i = 0; i < count; ++i) {
        dst[2 * i] = static_cast<uint8_t>(value);
        dst[2 * i + 1] = static_cast<uint8_t>(value >> 8);
    }
}

void fill_words(pc::far_ptr dst, uint16_t value, uint16_t count) {
    for (uint16_t i = 0; i < count; ++i)
        pc::poke16(dst.segment, static_cast<uint16_t>(dst.offset + 2 * i), value);
}

void present_canvas(const uint8_t* source, uint16_t segment, uint16_t count) {
    for (uint16_t i = 0; i < count; ++i)
        pc::poke(segment, static_cast<uint16_t>(2 * i + 1), source[i]);
}

void wait_retrace() {
    while ((pc::in(0x3DA) & 0x08) == 0) {
    }
}

void blit_scaled(uint16_t, const uint8_t*, uint16_t, uint16_t) {}
void sample_column(const uint8_t*, uint16_t, uint16_t, uint16_t, uint16_t) {}
void fill_spans(uint16_t, const uint8_t*, uint16_t, uint8_t) {}
void draw_line(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t) {}

}  // namespace korvand
