#include "fx3d/fx3d.h"
#include "shell/shell.h"

namespace korvand {

namespace {

// The integer part of 127 × sin(2πk / 256), k = 0..63.
constexpr int8_t QUARTER_WAVE[64] = {
    0,   3,   6,   9,   12,  15,  18,  21,  24,  27,  30,  33,  36,  39,  42,  45,
    48,  51,  54,  57,  59,  62,  65,  67,  70,  73,  75,  78,  80,  82,  85,  87,
    89,  91,  94,  96,  98,  100, 102, 103, 105, 107, 108, 110, 112, 113, 114, 116,
    117, 118, 119, 120, 121, 122, 123, 123, 124, 125, 125, 126, 126, 126, 126, 126,
};

// The full wave is built from the quarter wave with a two-entry crest at 64 and 65,
// so the positive half runs to entry 128 and the negative half is one below the
// mirrored quarter wave.
constexpr int8_t sine_entry(int i) {
    if (i < 64) return QUARTER_WAVE[i];
    if (i < 66) return 126;
    if (i < 130) return QUARTER_WAVE[129 - i];
    if (i < 193) return static_cast<int8_t>(-QUARTER_WAVE[i - 129] - 1);
    return sine_entry(385 - i);
}

struct wave {
    int8_t entry[256];
};

constexpr wave build_wave() {
    wave w{};
    for (int i = 0; i < 256; ++i) w.entry[i] = sine_entry(i);
    return w;
}

constexpr wave SINE_WAVE = build_wave();

}  // namespace

uint32_t random_state = 1;

const int8_t (&sine_table)[256] = SINE_WAVE.entry;

const uint8_t depth_distance[DEPTH_SLICES] = {1, 2, 3, 4, 5, 6, 7, 9, 12, 16, 21, 27};
const int16_t depth_scale[DEPTH_SLICES] = {128, 96, 72, 56, 40, 32, 24, 16, 12, 9, 7, 3};
const uint8_t depth_lift[DEPTH_SLICES] = {0, 14, 24, 32, 40, 48, 54, 60, 62, 64, 66, 67};

uint8_t heightmap[HEIGHTMAP_SIZE];
uint16_t ray_offsets[80][DEPTH_SLICES];
int16_t depth_heights[DEPTH_SLICES][64];

uint16_t next_random() {
    random_state = random_state * 22695477u + 1u;
    return static_cast<uint16_t>((random_state >> 16) & 0x7FFF);
}

void build_heightmap() {
    for (uint16_t i = 0; i < HEIGHTMAP_SIZE; ++i)
        heightmap[i] = static_cast<uint8_t>(next_random() & 0x3F);
    constexpr uint16_t WRAP = HEIGHTMAP_SIZE - 1;
    for (int pass = 0; pass < 4; ++pass) {
        // In place and in index order: the cells behind i already hold this pass's values.
        for (uint16_t i = 0; i < HEIGHTMAP_SIZE; ++i) {
            const uint16_t sum = static_cast<uint16_t>(
                heightmap[(i - 129) & WRAP] + heightmap[i] + heightmap[(i - 64) & WRAP] +
                heightmap[(i + 63) & WRAP]);
            heightmap[i] = static_cast<uint8_t>(sum >> 2);
        }
    }
}

void build_depth_tables() {
    for (int16_t i = 0; i < 80; ++i) {
        for (uint8_t j = 0; j < DEPTH_SLICES; ++j) {
            const int16_t spread = static_cast<int16_t>(((j + 3) * (i - 40)) / 8);
            ray_offsets[i][j] =
                static_cast<uint16_t>((depth_distance[j] * 256 + (spread & 63)) & 0x0FFF);
        }
    }
    for (uint8_t j = 0; j < DEPTH_SLICES; ++j) {
        for (int16_t h = 0; h < 64; ++h) {
            int16_t y = static_cast<int16_t>(((depth_scale[j] * h) >> 6) + depth_lift[j] - 40);
            if (tall_mode == 0) y = static_cast<int16_t>(y >> 1);
            depth_heights[j][h] = y;
        }
    }
}

void precompute() {
    print("\n\ra millisecond please");
    build_heightmap();
    build_depth_tables();
}

}  // namespace korvand
