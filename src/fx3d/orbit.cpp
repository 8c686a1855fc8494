#include "data/images.h"
#include "display/display.h"
#include "fx3d/fx3d.h"
#include "platform/pc.h"
#include "shell/shell.h"
#include "text_fx/text_fx.h"
#include "timing/timing.h"

namespace korvand {

namespace {

// The lettering's colour, one for every 64 ticks.
constexpr uint8_t orbit_fill_colours[8] = {0xEE, 0xAE, 0xCC, 0xAA, 0xEC, 0xCD, 0xEF, 0xAB};

// One orbit pass over the four figures, a quarter turn apart; the far half
// (depth 128 and more) or the near half.
void orbit_pass(uint16_t T, bool far_half) {
    for (uint16_t k = 0; k < 256; k += 64) {
        const int16_t a = static_cast<int16_t>(sine_table[(2 * T + k) & 255] >> 1);
        const int16_t b = static_cast<int16_t>(sine_table[(2 * T + k + 64) & 255] + 128);
        if ((b >= 128) == far_half) draw_orbiter(T, a, b);
    }
}

}  // namespace

void draw_orbiter(uint16_t T, int16_t a, int16_t b) {
    const int16_t dv = static_cast<int16_t>(10 * b + 256);
    const int16_t step = static_cast<int16_t>(2 * b + 256);
    const int16_t w = static_cast<int16_t>(sine_table[(T + 10) & 255] >> 2);
    int16_t row = static_cast<int16_t>((a * 180) / dv + 25);
    int16_t column = static_cast<int16_t>((w * 256) / dv + 40);
    if (tall_mode == 0) row = static_cast<int16_t>(row >> 1);
    const int16_t size = static_cast<int16_t>(16384 / step);
    const int16_t height = static_cast<int16_t>(size >> (3 - tall_mode));
    column = static_cast<int16_t>(column - (size >> 2));  // the narrow image is size / 2 wide
    row = static_cast<int16_t>(row - (height >> 1));
    blit_scaled(static_cast<uint16_t>(row * 80 + column), orbit_image,
                static_cast<uint16_t>((tall_mode ? 0 : BLIT_SHORT) | BLIT_NARROW | size),
                static_cast<uint16_t>(step));
}

void draw_orbit() {
    const uint16_t T = tick_count;  // one read: the whole frame belongs to one tick
    orbit_pass(T, true);
    const uint8_t colour = orbit_fill_colours[(T >> 6) & 7];
    if (tall_mode)
        fill_spans(1280, span_picture_tall, SPAN_PICTURE_TALL_SPANS, colour);
    else
        fill_spans(640, span_picture_short, SPAN_PICTURE_SHORT_SPANS, colour);
    orbit_pass(T, false);
}

void draw_orbit_frame() {
    pc::copy(canvas, caption_buffer, BAND_SIZE);
    fill_words(canvas + BAND_SIZE, 0, tall_mode ? 1720 : 720);
    draw_orbit();
}

}  // namespace korvand
