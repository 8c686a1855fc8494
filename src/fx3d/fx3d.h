// 3D effects: start-up precomputation and the three 3D render modes.
#pragma once

#include <cstdint>

namespace korvand {

// One period of a sine wave, amplitude about 127, indexed by an angle byte.
extern const int8_t (&sine_table)[256];

// The one pseudo-random generator, never reseeded: the heightmap and the beams
// share its sequence.
extern uint32_t random_state;  // 1 at program load
uint16_t next_random();

// The terrain: 64 x 64 heights, index arithmetic modulo 4096.
constexpr uint16_t HEIGHTMAP_SIZE = 4096;
constexpr uint8_t DEPTH_SLICES = 12;  // slice 0 nearest
extern uint8_t heightmap[HEIGHTMAP_SIZE];
extern const uint8_t depth_distance[DEPTH_SLICES];  // x 4 heightmap rows behind the camera
extern const int16_t depth_scale[DEPTH_SLICES];     // rows per unit of height, in 1/64ths
extern const uint8_t depth_lift[DEPTH_SLICES];      // rows the whole slice is raised
// Subtracted from the camera index for lateral position i - 40 and slice j.
extern uint16_t ray_offsets[80][DEPTH_SLICES];
// Rows above the bottom row that height h reaches at slice j (halved in 80x25).
extern int16_t depth_heights[DEPTH_SLICES][64];

void build_heightmap();
void build_depth_tables();
void precompute();

// Figure parameters, written by the scenes.
extern int16_t sprite_a_on, sprite_a_x, sprite_a_y, sprite_a_dist;
extern int16_t sprite_b_x, sprite_b_y, sprite_b_dist;
extern int16_t scene_flags;

void draw_landscape_frame(uint16_t t);
void draw_terrain(uint16_t camera, uint8_t light_column, uint8_t light_slice);

void draw_panel_frame(uint16_t t);
void draw_panel(uint16_t t);
void draw_panel_column(uint8_t column, uint8_t half_height, uint8_t u);
void blit_figure(const uint8_t* image, int16_t x, int16_t y, int16_t dist);

void draw_orbit_frame();
void draw_orbit();
void draw_orbiter(uint16_t T, int16_t a, int16_t b);

}  // namespace korvand
