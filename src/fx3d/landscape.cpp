#include "data/images.h"
#include "display/display.h"
#include "fx3d/fx3d.h"
#include "platform/pc.h"
#include "shell/shell.h"
#include "text_fx/text_fx.h"

namespace korvand {

namespace {

// Indexed by 11 - slice: far slices first.
constexpr uint8_t terrain_ramp[DEPTH_SLICES] = {0x00, 0x01, 0x00, 0x01, 0x10, 0x11,
                                                0x19, 0x19, 0x91, 0x91, 0x99, 0x99};
// The lit terrain around the beams' target, level 0 brightest.
constexpr uint8_t scan_ramps[4][DEPTH_SLICES] = {
    {0x08, 0x07, 0x08, 0x07, 0x78, 0x77, 0x7F, 0x7F, 0xF7, 0xF7, 0xFF, 0xFF},
    {0x03, 0x07, 0x03, 0x07, 0x13, 0x37, 0x37, 0x73, 0x77, 0x7F, 0xF7, 0xFF},
    {0x01, 0x03, 0x01, 0x03, 0x11, 0x13, 0x39, 0x39, 0x93, 0x99, 0x9B, 0x9B},
    {0x01, 0x03, 0x01, 0x03, 0x11, 0x13, 0x39, 0x39, 0x93, 0x99, 0x9B, 0x9B},
};

int16_t distance(int16_t a, int16_t b) { return static_cast<int16_t>(a > b ? a - b : b - a); }

}  // namespace

// Column by column from the right, each painted upwards from the bottom row,
// near slices first.
void draw_terrain(uint16_t camera, uint8_t light_column, uint8_t light_slice) {
    // A slice's level is its distance from the light's slice plus the column's
    // shade; levels up to 3 are lit. The colours for shades 0 to 3, and for 4
    // and more (beams off counts as 128), made once a frame.
    uint8_t colours[5][DEPTH_SLICES];
    for (uint8_t shade = 0; shade <= 4; ++shade) {
        for (uint8_t j = 0; j < DEPTH_SLICES; ++j) {
            const uint8_t level = static_cast<uint8_t>(distance(j, light_slice) + shade);
            colours[shade][j] = level <= 3 ? scan_ramps[level][11 - j] : terrain_ramp[11 - j];
        }
    }
    uint8_t* bottom = canvas + (tall_mode ? 3920 + 79 : 1920 + 79);
    const uint16_t* offsets = ray_offsets[0];
    const bool lit = (scene_flags & 1) != 0;
    for (int16_t x = 80; x >= 1; --x, --bottom) {
        uint8_t* out = bottom;
        const int16_t shade = lit ? static_cast<int16_t>(distance(x, light_column) >> 2) : 4;
        const uint8_t* colour = colours[shade < 4 ? shade : 4];
        const int16_t* heights = depth_heights[0];
        int16_t top = 0;
        for (uint8_t j = 0; j < DEPTH_SLICES; ++j, heights += 64) {
            const int16_t y = heights[heightmap[static_cast<uint16_t>(camera - *offsets++) & 0x0FFF]];
            if (y <= top) continue;  // hidden behind nearer slices
            const uint8_t c = colour[j];
            for (uint16_t n = static_cast<uint16_t>(y - top); n > 0; --n) {
                *out = c;
                out -= 80;
            }
            top = y;
        }
    }
}

void draw_landscape_frame(uint16_t t) {
    const uint8_t light_column = static_cast<uint8_t>(24 + distance(32, t & 63));
    const uint8_t light_slice =
        static_cast<uint8_t>((sine_table[(2 * t + 64) & 255] >> 6) + 6);
    const uint16_t camera =
        static_cast<uint16_t>(64 * t + (sine_table[t & 255] >> 2) + 24);

    uint8_t column, row;
    uint16_t step;
    if (scene_flags & 2) {
        column = static_cast<uint8_t>(sprite_b_x);
        step = static_cast<uint16_t>(sprite_b_dist);
        row = static_cast<uint8_t>((sine_table[(2 * t + 10) & 255] >> 5) + 13);
    } else {
        column = static_cast<uint8_t>(distance(16, t & 31));
        step = static_cast<uint16_t>(624 + 3 * sine_table[(t + 60) & 255]);
        row = static_cast<uint8_t>((sine_table[(2 * t + 10) & 255] >> 4) + 17);
    }
    if (tall_mode == 0) row = static_cast<uint8_t>(row >> 1);

    pc::copy(canvas, caption_buffer, BAND_SIZE);
    // The rows below are repainted by the terrain in every frame.
    fill_words(canvas + BAND_SIZE, 0, tall_mode ? 1440 : 440);
    draw_terrain(camera, light_column, light_slice);

    const uint8_t size = static_cast<uint8_t>(16384 / step);
    const uint8_t hr = static_cast<uint8_t>((2048u << tall_mode) / step);
    if (scene_flags & 1) {
        const uint8_t target_row = static_cast<uint8_t>(depth_heights[light_slice][32]);
        // Two rows below the craft's last drawn row.
        const uint8_t start_row = static_cast<uint8_t>(row + hr);
        draw_line(column, start_row, light_column, target_row, 0xFF);
        draw_line(static_cast<uint8_t>(column + size), start_row, light_column, target_row, 0xFF);
        const uint8_t colour = static_cast<uint8_t>(next_random() & 0xEE);
        const uint16_t r = next_random();
        draw_line(static_cast<uint8_t>(column + r % size), start_row, light_column, target_row,
                  colour);
    }
    blit_scaled(static_cast<uint16_t>(row * 80 + column), craft_image,
                static_cast<uint16_t>((tall_mode ? 0 : BLIT_SHORT) | size), step);
}

}  // namespace korvand
