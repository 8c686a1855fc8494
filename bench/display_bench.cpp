// One frame of the word band and of the scroller band, and the longest picture
// decode, on the emulated PC. Besides the host's time, each reports the emulated
// PC's own time for the work ("emulated_ns"), which is what the show's frame rate
// depends on.
#include <benchmark/benchmark.h>

#include "data/pictures.h"
#include "display/display.h"
#include "emu/machine.h"
#include "emulated_pc.h"
#include "shell/shell.h"
#include "text_fx/text_fx.h"
#include "timing/timing.h"

namespace {

void BM_WordsFrame(benchmark::State& state) {
    on_emulated_pc(
        state,
        [] {
            korvand::set_screen_layout(korvand::MODE_WORDS);
            korvand::draw_big_word("tulevaisuudesta");
        },
        [](uint16_t t) { korvand::render_frame(korvand::MODE_WORDS, t); });
}
BENCHMARK(BM_WordsFrame);

void BM_ScrollerFrame(benchmark::State& state) {
    // A step and a half of feeding and one painted band, as in a tick of the scene;
    // the frame's retrace wait is left out.
    on_emulated_pc(
        state, [] { korvand::set_screen_layout(korvand::MODE_SCROLLER); },
        [](uint16_t t) {
            korvand::scroll_feed("daddy`honey`r`we`now`elite`dudezz");
            if ((t & 1) != 0) korvand::scroll_feed("daddy`honey`r`we`now`elite`dudezz");
            korvand::paint_scroll_band();
        });
}
BENCHMARK(BM_ScrollerFrame);

void BM_PictureDecode(benchmark::State& state) {
    // The longest stream of the six; show_picture clears the screen first.
    uint8_t longest = 0;
    for (uint8_t n = 1; n < 6; ++n)
        if (korvand::picture_table[n].length > korvand::picture_table[longest].length) longest = n;
    state.SetLabel("picture " + std::to_string(longest) + ", " +
                   std::to_string(korvand::picture_table[longest].length) + " bytes");
    on_emulated_pc(
        state, [] { korvand::set_screen_layout(korvand::MODE_PICTURE); },
        [&](uint16_t) { korvand::show_picture(longest); });
}
BENCHMARK(BM_PictureDecode);

}  // namespace

BENCHMARK_MAIN();
