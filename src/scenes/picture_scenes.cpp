/*
 * Scripts two scenes stepped once per tick from tick 0, where each sets its mode and layout and
 * puts up picture 0. The scroller then feeds its text on every tick, while the picture show acts
 * only on the ticks it names.
 */
#include "display/display.h"
#include "scenes/scenes.h"
#include "shell/shell.h"
#include "text_fx/text_fx.h"
#include "timing/timing.h"

namespace korvand {

const char scroll_text_en[] =
    "daddy`honey`r`we`now`elite`dudezz`as`wev`got`an`idns`konnexxion`|{|{|{```````````````"
    "yes`my`son``we`are`the`top`elite`in`the`world{{{{{";
const char scroll_text_fi[] =
    "isi`kulta`ollaanx`me`nyt`eliteitA`kun`meillA`on`oma`idns`liitymA`|{|{|{```````````````"
    "kyllA`poikani`me`olemme`maailman`eliteimpiA`{{{{{{";

void scene_scroller(uint16_t tick) {
    if (tick == 0) {
        // The scroller layout sets no mode: the picture's layout has to come first.
        effect_mode = MODE_PICTURE;
        set_screen_layout(MODE_PICTURE);
        show_picture(0);
        effect_mode = MODE_SCROLLER;
        set_screen_layout(MODE_SCROLLER);
    }
    const char* text = english_texts != 0 ? scroll_text_en : scroll_text_fi;
    scroll_feed(text);
    if ((tick & 1) != 0) scroll_feed(text);  // 1.5 columns a tick
}

void scene_pictures(uint16_t tick) {
    // Cases match exact ticks, so a skipped tick would lose its picture. Picture 1 stays for 128
    // ticks (64 to 192), pictures 0, 2, 3 and 4 for 64 each.
    switch (tick) {
        case 0:
            effect_mode = MODE_PICTURE;
            set_screen_layout(MODE_PICTURE);
            show_picture(0);
            break;
        case 64: show_picture(1); break;
        case 192: show_picture(2); break;
        case 256: show_picture(3); break;
        case 320: show_picture(4); break;
        case 384: show_picture(5); break;
        default: break;
    }
}

}  // namespace korvand
