#include "display/display.h"
#include "fx3d/fx3d.h"
#include "scenes/scenes.h"
#include "text_fx/text_fx.h"
#include "timing/timing.h"

namespace korvand {

namespace {

// Two names joined by a double blank, except line 9 (three names), line 11 (one
// name) and the closing line.
const char* const greeting_lines[12] = {
    "NOVAFLUX@@KRILX", "ZYMOTIC@@PURBLE", "GLOAMER@@VEXTOR", "QUIBBLE@@ORNAX",
    "MOXIWAVE@@TEFT",  "DRIZZEL@@ULTRAN", "SPLONK@@FARGOTH", "BRIMBLE@@GUNDO",
    "ZOG@@PLIM@@YARK", "WOMBLAT@@KRUX",   "OBLONGULAR",      "AND@YOU",
};

// Every 32 ticks from tick 512: the greeting line shown (1..12), or 0 for a blank
// pause after each group.
constexpr uint8_t greeting_schedule[16] = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 0, 12};

}  // namespace

void scene_credits(uint16_t tick) {
    if (tick == 0) {
        effect_mode = MODE_ORBIT;
        set_screen_layout(MODE_ORBIT);
        scene_flags = 0;
    }
    if ((tick & 3) != 0) return;
    // Each test on its own, in this order: a finished caption's last type call,
    // then its clear, then the next caption's first letter, all in one tick.
    if (tick == 256) caption_clear();
    if (tick >= 256 && tick <= 352) caption_type("CODE@BY@QUORAX");
    if (tick == 352) caption_clear();
    if (tick >= 352 && tick <= 448) caption_type("BEEPS@BY@QUORAX");
    if (tick == 448) caption_clear();
    if (tick >= 448 && tick < 512) caption_type("GREETINGS");
    if (tick >= 512 && (tick & 31) == 0) {
        const uint8_t line = greeting_schedule[(tick - 512) >> 5];
        if (line == 0)
            caption_clear();
        else
            caption_show(greeting_lines[line - 1]);
    }
}

}  // namespace korvand
