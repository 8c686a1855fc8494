// One frame of each 3D mode, composed and presented (without the retrace wait),
// in 80x50 and in 80x25 (the argument is tall_mode), on the emulated PC. Each
// frame is drawn in its heaviest scene: the panel with both figures at their
// nearest, the landscape with the beams on, the orbit under a caption.
#include <benchmark/benchmark.h>

#include "display/display.h"
#include "emulated_pc.h"
#include "fx3d/fx3d.h"
#include "text_fx/text_fx.h"
#include "timing/timing.h"

namespace {

void start_mode(uint8_t mode) {
    korvand::random_state = 1;
    korvand::build_heightmap();
    korvand::build_depth_tables();
    korvand::effect_mode = mode;
    korvand::set_screen_layout(mode);
}

void BM_PanelFrame(benchmark::State& state) {
    on_emulated_pc(
        state,
        [] {
            start_mode(korvand::MODE_PANEL);
            korvand::sprite_a_on = korvand::scene_flags = 1;
            korvand::sprite_a_x = korvand::sprite_b_x = 40;
            korvand::sprite_a_y = 16;
            korvand::sprite_b_y = 36;
            korvand::sprite_a_dist = korvand::sprite_b_dist = 252;
        },
        [](uint16_t t) { korvand::render_frame(korvand::MODE_PANEL, static_cast<uint16_t>(512 + t)); },
        static_cast<uint8_t>(state.range(0)));
}
BENCHMARK(BM_PanelFrame)->Arg(1)->Arg(0);

void BM_LandscapeFrame(benchmark::State& state) {
    on_emulated_pc(
        state,
        [] {
            start_mode(korvand::MODE_LANDSCAPE);
            korvand::scene_flags = 1;
            korvand::caption_show("SCANNING@FOR@ELITES");
        },
        [](uint16_t t) {
            korvand::render_frame(korvand::MODE_LANDSCAPE, static_cast<uint16_t>(1024 + t));
        },
        static_cast<uint8_t>(state.range(0)));
}
BENCHMARK(BM_LandscapeFrame)->Arg(1)->Arg(0);

void BM_OrbitFrame(benchmark::State& state) {
    on_emulated_pc(
        state,
        [] {
            start_mode(korvand::MODE_ORBIT);
            korvand::caption_show("BEEPS@BY@QUORAX");
        },
        [](uint16_t t) {
            korvand::tick_count = static_cast<uint16_t>(3584 + t);
            korvand::render_frame(korvand::MODE_ORBIT, 0);
        },
        static_cast<uint8_t>(state.range(0)));
}
BENCHMARK(BM_OrbitFrame)->Arg(1)->Arg(0);

}  // namespace

BENCHMARK_MAIN();
