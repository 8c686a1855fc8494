// 3D effects: start-up precomputation and the three 3D render modes.
#pragma once

#include <cstdint>

namespace korvand {

extern int8_t sine_table[256];
uint16_t next_random();
void build_heightmap();
void build_depth_tables();
void precompute();

// Figure parameters, written by the scenes.
extern int16_t sprite_a_on, sprite_a_x, sprite_a_y, sprite_a_dist;
extern int16_t sprite_b_x, sprite_b_y, sprite_b_dist;
extern int16_t scene_flags;

void draw_landscape_frame(uint16_t t);
void draw_panel_frame(uint16_t t);
void draw_orbit_frame();

}  // namespace korvand
