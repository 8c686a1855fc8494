#include "fx3d/fx3d.h"

namespace korvand {

int16_t sprite_a_on, sprite_a_x, sprite_a_y, sprite_a_dist;
int16_t sprite_b_x, sprite_b_y, sprite_b_dist;
int16_t scene_flags;

void draw_panel_frame(uint16_t) {}

}  // namespace korvand
