#include "display/display.h"
#include "platform/pc.h"
#include "shell/shell.h"

namespace korvand {

uint8_t canvas[CANVAS_SIZE];

pc::far_ptr screen_start() { return pc::far_ptr{0, screen_segment}; }

void fill_words(uint8_t* dst, uint16_t value, uint16_t count) { pc::fill16(dst, value, count); }

void fill_words(pc::far_ptr dst, uint16_t value, uint16_t count) {
    pc::fill16(dst.segment, dst.offset, value, count);
}

// The canvas holds attributes only: into the attribute bytes, characters kept.
void present_canvas(const uint8_t* source, uint16_t segment, uint16_t count) {
    pc::copy_stride2(segment, 1, source, count);
}

void wait_retrace() {
    while ((pc::in(0x3DA) & 0x08) == 0) {
    }
}

void blit_scaled(uint16_t dst, const uint8_t* image, uint16_t control, uint16_t step) {
    const bool is_short = (control & BLIT_SHORT) != 0;
    const bool narrow = (control & BLIT_NARROW) != 0;
    const uint16_t size = control & 0x1FF;
    const uint16_t n = static_cast<uint16_t>(size >> (is_short ? 3 : 2));
    const uint16_t rows = n >= 2 ? static_cast<uint16_t>(n - 1) : 1;
    const uint8_t width = static_cast<uint8_t>(narrow ? control >> 1 : control);
    const uint8_t row_shift = narrow ? 5 : 6;  // 32 or 64 bytes a row
    const uint16_t row_step = is_short ? static_cast<uint16_t>(2 * step) : step;
    uint16_t row_acc = 0;
    uint16_t at = dst;
    for (uint16_t k = rows; k > 0; --k) {
        row_acc = static_cast<uint16_t>(row_acc + row_step);
        // A far figure in 80x25 can sample a row past the image; it stays transparent.
        const uint16_t image_row = static_cast<uint16_t>(row_acc >> 8);
        if (image_row > 15) break;
        const uint8_t* src = image + (image_row << row_shift);
        uint8_t* out = canvas + at;
        uint16_t col_acc = 0;
        for (uint8_t j = width; j > 0; --j) {
            col_acc = static_cast<uint16_t>(col_acc + step);
            *out++ |= src[static_cast<uint8_t>(col_acc >> 8)];
        }
        at = static_cast<uint16_t>(at + 80);
    }
}

// The first two rows both sample the start.
void sample_column(const uint8_t* texel, uint16_t dst, uint16_t count, uint16_t start,
                   uint16_t vstep) {
    uint8_t* out = canvas + dst;
    *out = texel[start & 0xFFE0];
    uint16_t v = start;
    for (uint16_t k = count; k > 1; --k) {
        out += 80;
        *out = texel[v & 0xFFE0];
        v = static_cast<uint16_t>(v + vstep);
    }
}

void fill_spans(uint16_t dst, const uint8_t* spans, uint16_t count, uint8_t fill) {
    uint8_t* out = canvas + dst;
    for (uint16_t s = count; s > 0; --s) {
        for (uint8_t r = *spans++; r > 0; --r) *out++ = fill;
        out += *spans++;
    }
}

namespace {

// Steps one cell along the major axis per cell drawn and moves the minor axis by
// minor_step each time the 8.8 slope accumulator passes 255; the end cell is left out.
void step_line(uint16_t p, uint16_t cells, int16_t major_step, int16_t minor_step,
               uint16_t slope, uint8_t colour) {
    uint16_t acc = 0;
    for (uint16_t i = 0; i < cells; ++i) {
        canvas[p] = colour;
        p = static_cast<uint16_t>(p + major_step);
        acc = static_cast<uint16_t>(acc + slope);
        if (acc > 255) {
            acc = static_cast<uint16_t>(acc - 256);
            p = static_cast<uint16_t>(p + minor_step);
        }
    }
}

}  // namespace

void draw_line(uint8_t x0, uint8_t y0, uint8_t x1, uint8_t y1, uint8_t colour) {
    if (y0 > 49 || y1 > 49 || x0 > 79 || x1 > 79) return;
    const int16_t dx = static_cast<int16_t>(x1 > x0 ? x1 - x0 : x0 - x1);
    const int16_t dy = static_cast<int16_t>(y1 > y0 ? y1 - y0 : y0 - y1);
    const bool x_major = dx > dy;
    if (!x_major && y1 == y0) return;  // the endpoints are equal
    // Drawn from the end with the smaller major coordinate.
    if (x_major ? x1 < x0 : y1 < y0) {
        uint8_t t = x0;
        x0 = x1;
        x1 = t;
        t = y0;
        y0 = y1;
        y1 = t;
    }
    const int16_t major = static_cast<int16_t>(x_major ? x1 - x0 : y1 - y0);
    const int16_t minor = static_cast<int16_t>(x_major ? y1 - y0 : x1 - x0);
    int16_t slope = static_cast<int16_t>((minor * 256) / major);
    int16_t minor_step = x_major ? 80 : 1;
    if (slope < 0) {
        minor_step = static_cast<int16_t>(-minor_step);
        slope = static_cast<int16_t>(-slope);
    }
    step_line(static_cast<uint16_t>(y0 * 80 + x0), static_cast<uint16_t>(major), x_major ? 1 : 80,
              minor_step, static_cast<uint16_t>(slope), colour);
}

}  // namespace korvand
