/*
 * Plays the show by running one scene step per clock tick and drawing one frame after each batch
 * of steps. The interrupt-driven tick_count sets the pace: run_timeline works through the ticks
 * that have passed, run_scene hands each to the scene owning that stretch, and render_frame draws
 * by effect_mode. When drawing is slow, frames are dropped but steps are not, so scenes stay in
 * time with the clock.
 */
#include "display/display.h"
#include "fx3d/fx3d.h"
#include "platform/pc.h"
#include "scenes/scenes.h"
#include "shell/shell.h"
#include "text_fx/text_fx.h"
#include "timing/timing.h"

namespace korvand {

uint16_t effect_mode;
uint16_t mode_start_tick;

namespace {

void run_scene(uint16_t i) {
    if (i < 512)
        scene_intro_words(i);
    else if (i < 1024)
        scene_panel(static_cast<int16_t>(i - 512));
    else if (i < 1536)
        scene_scanning(static_cast<int16_t>(i - 1024));
    else if (i < 2048)
        scene_scroller(static_cast<uint16_t>(i - 1536));
    else if (i < 2560)
        scene_detected(static_cast<int16_t>(i - 2048));
    else if (i < 3072)
        scene_pictures(static_cast<uint16_t>(i - 2560));
    else if (i < 3584)
        scene_outro_words(static_cast<uint16_t>(i - 3072));
    else
        scene_credits(static_cast<uint16_t>(i - 3584));
}

}  // namespace

void run_timeline() {
    uint16_t i = 0;
    uint8_t quit = 0;
    while (quit == 0) {
        uint16_t frame_tick = tick_count;
        // With i at 10 and tick_count at 12, steps 10, 11 and 12 run before the next frame.
        while (i <= tick_count) {
            if (i < SHOW_TICKS)
                run_scene(i);
            else
                quit = 1;
            // OR keeps an Escape seen earlier in the batch, since the remaining steps still run.
            quit |= poll_escape();
            ++i;
        }
        render_frame(static_cast<uint8_t>(effect_mode), frame_tick);
    }
}

uint8_t poll_escape() {
    if (!pc::dos_key_waiting()) return 0;
    return pc::dos_read_key() == 27 ? 1 : 0;
}

void render_frame(uint8_t mode, uint16_t frame_tick) {
    switch (mode) {
        case MODE_WORDS:
            if (beam_sync == 1) wait_retrace();
            paint_word_band(static_cast<uint16_t>(frame_tick - mode_start_tick));
            return;
        case MODE_PANEL:
            draw_panel_frame(frame_tick);
            break;
        case MODE_LANDSCAPE:
            draw_landscape_frame(frame_tick);
            break;
        case MODE_SCROLLER:
            wait_retrace();
            paint_scroll_band();
            return;
        case MODE_ORBIT:
            draw_orbit_frame();
            break;
        default:
            return;
    }
    if (beam_sync == 1) wait_retrace();
    // Twice the cells when tall_mode is 1: 4000 instead of 2000.
    present_canvas(canvas, screen_segment, static_cast<uint16_t>(2000 << tall_mode));
}

}  // namespace korvand
