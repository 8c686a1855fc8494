#include "display/display.h"
#include "fx3d/fx3d.h"
#include "scenes/scenes.h"
#include "text_fx/text_fx.h"
#include "timing/timing.h"

namespace korvand {

namespace {

// A figure on the panel approaches by 11 a tick down to 252, holds, and from
// recede_from on moves away by recede_step a tick.
void move_figure(int16_t& dist, int16_t t, int16_t recede_from, int16_t recede_step) {
    if (t >= recede_from)
        dist = static_cast<int16_t>(dist + recede_step);
    else if (dist > 256)
        dist = static_cast<int16_t>(dist - 11);
}

}  // namespace

void scene_panel(int16_t t) {
    if (t == 0) {
        effect_mode = MODE_PANEL;
        set_screen_layout(MODE_PANEL);
    }
    if (t == 192) {
        sprite_a_on = static_cast<int16_t>(sprite_a_on | 1);
        sprite_a_x = 40;
        sprite_a_y = 16;
        sprite_a_dist = 1000;
    }
    if (t == 224) {
        scene_flags = static_cast<int16_t>(scene_flags | 1);
        sprite_b_x = 40;
        sprite_b_y = 36;
        sprite_b_dist = 1000;
    }
    move_figure(sprite_a_dist, t, 364, 15);
    move_figure(sprite_b_dist, t, 404, 16);
}

void scene_scanning(int16_t t) {
    if (t == 0) {
        effect_mode = MODE_LANDSCAPE;
        set_screen_layout(MODE_LANDSCAPE);
    }
    if (t == 192) scene_flags = 1;  // beams on
    if (t > 192 && (t & 3) == 0) caption_type("SCANNING@FOR@ELITES");
}

void scene_detected(int16_t t) {
    if (t == 0) {
        effect_mode = MODE_LANDSCAPE;
        set_screen_layout(MODE_LANDSCAPE);
        scene_flags = 3;  // beams on, the craft placed here
        sprite_b_x = 8;
        sprite_b_dist = 256;
    }
    if (t == 128) scene_flags = 2;  // beams off
    if (t > 128 && (t & 3) == 0) caption_type("ELITES@DETECTED");
    if (t > 256) {  // the craft drifts right and away
        sprite_b_dist = static_cast<int16_t>(sprite_b_dist + 8);
        if ((t & 3) == 0) sprite_b_x = static_cast<int16_t>(sprite_b_x + 1);
    }
}

}  // namespace korvand
