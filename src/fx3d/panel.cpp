/*
 * Draws a frame of an upright textured panel turning about its vertical axis, with up to two
 * scaled figures over it. The canvas is cleared first and the figures come last, so they land on
 * top of the panel. The angle gives the panel's two edges in perspective; height and texture
 * position are then stepped from the left edge to the right, one canvas column at a time.
 */
#include "data/images.h"
#include "display/display.h"
#include "fx3d/fx3d.h"
#include "shell/shell.h"

namespace korvand {

int16_t sprite_a_on, sprite_a_x, sprite_a_y, sprite_a_dist;
int16_t sprite_b_x, sprite_b_y, sprite_b_dist;
// Bit 0 shows the second figure here and the beams over the terrain; bit 1 makes the terrain's
// craft use sprite_b_x and sprite_b_dist.
int16_t scene_flags;

void draw_panel_column(uint8_t column, uint8_t half_height, uint8_t u) {
    const int16_t cy = tall_mode ? 24 : 12;
    const int16_t limit = tall_mode ? 49 : 25;
    const int16_t h = half_height;
    const int16_t top = static_cast<int16_t>(cy - h);
    const int16_t bottom = cy + h < limit ? static_cast<int16_t>(cy + h) : limit;
    // Needs a nonzero half_height; draw_panel passes at least 3. In tall mode 30 gives top -6 and
    // vstep 8, so start is 48 and 49 rows are drawn.
    const uint16_t vstep = static_cast<uint16_t>(512 / (2 * h));
    int16_t first_row = top;
    uint16_t start = 0;
    if (top < 0) {  // the panel's row on canvas row 0
        first_row = 0;
        start = static_cast<uint16_t>(-top * vstep);
    }
    sample_column(panel_texture + (u & 31), static_cast<uint16_t>(first_row * 80 + column),
                  static_cast<uint16_t>(bottom - first_row), start, vstep);
}

void draw_panel(uint16_t t) {
    const uint8_t angle = static_cast<uint8_t>(2 * t);
    const int16_t X = static_cast<int16_t>((sine_table[angle] * 40) >> 7);
    const int16_t dz = sine_table[static_cast<uint8_t>(angle + 64)];
    const int16_t H = tall_mode ? 15 : 7;
    // dz stays within -127 to 126, so both depths lie between 33 and 287 and can divide.
    const int16_t z1 = static_cast<int16_t>(160 + dz);
    const int16_t z2 = static_cast<int16_t>(160 - dz);
    int16_t x1 = static_cast<int16_t>((X * 128) / z1 + 40);
    int16_t h1 = static_cast<int16_t>((H * 128) / z1);
    int16_t x2 = static_cast<int16_t>((-X * 128) / z2 + 40);
    int16_t h2 = static_cast<int16_t>((H * 128) / z2);
    if (x1 == x2) return;  // edge-on
    // Its sign, taken before the edges are ordered, tells which face is seen.
    const int16_t tstep = static_cast<int16_t>(1024 / (x2 - x1));
    if (x1 > x2) {
        const int16_t x = x1, h = h1;
        x1 = x2;
        h1 = h2;
        x2 = x;
        h2 = h;
    }
    const int16_t hstep = static_cast<int16_t>(((h2 - h1) * 256) / (x2 - x1));
    const int16_t hm = static_cast<int16_t>(((h1 * 256) + (h2 * 256)) >> 1);
    int16_t hcur = static_cast<int16_t>(h1 * 256);
    uint16_t u_acc = 0;
    for (int16_t column = x1; column < x2; ++column) {
        // Columns off the canvas are skipped but still stepped, keeping height and texture
        // aligned.
        if (column >= 0 && column <= 79)
            draw_panel_column(static_cast<uint8_t>(column), static_cast<uint8_t>(hcur >> 8),
                              static_cast<uint8_t>(static_cast<int16_t>(u_acc) >> 9));
        // Narrower (farther) columns advance the texture faster.
        const int16_t shrink = static_cast<int16_t>(hcur >> 4);
        // 16 at mean height: a panel 32 columns wide has tstep 32 or -32, so u_acc moves 512, one
        // texture column, per canvas column.
        const int16_t ratio = static_cast<int16_t>(hm / (shrink < 0 ? -shrink : shrink));
        u_acc = static_cast<uint16_t>(u_acc - static_cast<uint16_t>(ratio * tstep));
        hcur = static_cast<int16_t>(hcur + hstep);
    }
}

void blit_figure(const uint8_t* image, int16_t x, int16_t y, int16_t dist) {
    const uint8_t column_x = static_cast<uint8_t>(x);
    uint8_t row_y = static_cast<uint8_t>(y);
    if (tall_mode == 0) row_y = static_cast<uint8_t>(row_y >> 1);
    // Fits a byte only for dist above 64; 256 gives 64 columns, 32 of them left of x.
    const uint8_t size = static_cast<uint8_t>(static_cast<int16_t>(16384 / dist));
    const uint8_t height = static_cast<uint8_t>(size >> (3 - tall_mode));
    const uint8_t column = static_cast<uint8_t>(column_x - (size >> 1));
    const uint8_t row = static_cast<uint8_t>(row_y - (height >> (2 - tall_mode)));
    blit_scaled(static_cast<uint16_t>(row * 80 + column), image,
                static_cast<uint16_t>((tall_mode ? 0 : BLIT_SHORT) | size),
                static_cast<uint16_t>(dist));
}

void draw_panel_frame(uint16_t t) {
    fill_words(canvas, 0, tall_mode ? 2000 : 1000);
    draw_panel(t);
    if (sprite_a_on & 1) blit_figure(panel_image_a, sprite_a_x, sprite_a_y, sprite_a_dist);
    if (scene_flags & 1) blit_figure(panel_image_b, sprite_b_x, sprite_b_y, sprite_b_dist);
}

}  // namespace korvand
