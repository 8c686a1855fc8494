// Text-mode display: screen layouts, the attribute canvas and its primitives,
// crunched pictures.
#pragma once

#include <cstdint>

#include "platform/pc.h"

namespace korvand {

// Layout ids, which are also the render modes of effect_mode.
constexpr uint8_t MODE_PICTURE = 0;
constexpr uint8_t MODE_WORDS = 1;
constexpr uint8_t MODE_PANEL = 2;
constexpr uint8_t MODE_LANDSCAPE = 3;
constexpr uint8_t MODE_SCROLLER = 4;
constexpr uint8_t MODE_ORBIT = 5;

void set_screen_layout(uint8_t id);
void video_bios(uint16_t ax);

// The canvas: 50 rows of 80 attributes, composed off screen by the 3D modes.
constexpr uint16_t CANVAS_SIZE = 4000;
extern uint8_t canvas[CANVAS_SIZE];

constexpr uint16_t BLIT_NARROW = 0x4000;
constexpr uint16_t BLIT_SHORT = 0x8000;

// Offset 0 of the text screen at screen_segment.
pc::far_ptr screen_start();

void fill_words(uint8_t* dst, uint16_t value, uint16_t count);
void fill_words(pc::far_ptr dst, uint16_t value, uint16_t count);
void present_canvas(const uint8_t* source, uint16_t segment, uint16_t count);
void wait_retrace();
// ORs a sprite image (16 rows of 64 bytes, or 32 with BLIT_NARROW; 00h is
// transparent) scaled by step / 256 into the canvas. At a step dividing 16384 the
// last column samples one byte past its row, so every image is followed by one
// zero byte (SPRITE_PAD) for its last row to read.
constexpr uint16_t SPRITE_PAD = 1;
void blit_scaled(uint16_t dst, const uint8_t* image, uint16_t control, uint16_t step);
void sample_column(const uint8_t* texel, uint16_t dst, uint16_t count, uint16_t start,
                   uint16_t vstep);
void fill_spans(uint16_t dst, const uint8_t* spans, uint16_t count, uint8_t fill);
void draw_line(uint8_t x0, uint8_t y0, uint8_t x1, uint8_t y1, uint8_t colour);

void draw_crunched(const uint8_t* data, pc::far_ptr dest, uint16_t length);
void show_portrait(uint8_t n);
void show_picture(uint8_t n);

}  // namespace korvand
