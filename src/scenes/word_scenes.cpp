/*
 * Shows two stories one word at a time, in English or Finnish. Each scene divides its tick by 16
 * to get a table index and draws a word only on the first tick of such a step. Both set the words
 * mode and layout at tick 0, so that call has to come first. The opening also brings in portraits
 * and, at tick 511, switches to the picture mode.
 */
#include "display/display.h"
#include "scenes/scenes.h"
#include "shell/shell.h"
#include "text_fx/text_fx.h"
#include "timing/timing.h"

namespace korvand {

namespace {

// The columns share their timing, not their meaning: each language spreads its own sentence over
// the same entries, so a pair need not translate each other.
struct story_word {
    const char* english;
    const char* finnish;
};

// One word every 16 ticks; entry 0 of the opening is the layout change alone.
const story_word intro_words[32] = {
    {"", ""},
    {"if`you", "jos"},
    {"thought", "luulet"},
    {"you`were", "olevasi"},
    {"the`only", "maailman"},
    {"non", "ainoa"},
    {"lamer", "epA"},
    {"in`the", "lameri"},
    {"world", "niin"},
    {"you", "et"},
    {"surely", "ole"},
    {"havent", "varmaan"},
    {"met", "tutustunut"},
    {"him", "hAneen"},
    {"him", "hAneen"},
    {"or", "etkA"},
    {"him", "hAneen"},
    {"they", "he"},
    {"are", "ovat"},
    {"great", "suuria"},
    {"multi", "multi"},
    {"media", "media"},
    {"robots", "robotteja"},
    {"who`ve", "jotka"},
    {"come", "ovat"},
    {"from`the", "saapuneet"},
    {"future", "tulevaisuudesta"},
    {"to", "pelastamaan"},
    {"save", "lAnsi"},
    {"the", "maisen"},
    {"western", "yhteis"},
    {"society", "kunnan"},
};

const story_word outro_words[31] = {
    {"like", "tAllA"},
    {"this", "tavoin"},
    {"do`the", "kolme"},
    {"three", "suurta"},
    {"great", "multi"},
    {"multi", "media"},
    {"media", "robottia"},
    {"robots", "varjelee"},
    {"protect", "tulevaisuuden"},
    {"the`world", "maailmaa"},
    {"against", "hirveiltA"},
    {"horrible", "ja"},
    {"evil", "pahoilta"},
    {"cyber", "kyber"},
    {"criminals", "rosvoilta"},
    {"", ""},
    {"just", "ole"},
    {"be", "sinAkin"},
    {"a`lamer", "saman"},
    {"like", "lainen"},
    {"the", "lameri"},
    {"others", "kuin"},
    {"so", "muutkin"},
    {"you", "niin"},
    {"wont", "et"},
    {"get`in", "joudu"},
    {"their", "heidAn"},
    {"blood", "veren"},
    {"thirsty", "himoisiin"},
    {"hands", "kynsiinsA"},
    {"", ""},
};

void draw_story_word(const story_word& w) { draw_big_word(english_texts != 0 ? w.english : w.finnish); }

}  // namespace

void scene_intro_words(uint16_t tick) {
    uint16_t entry = tick / 16;
    // Tick 512 would give entry 32, one past the table, hence the bound beside the step test.
    if ((tick & 15) == 0 && entry < 32) {
        if (entry == 0) {
            effect_mode = MODE_WORDS;
            set_screen_layout(MODE_WORDS);
        } else {
            draw_story_word(intro_words[entry]);
            // "him", three times: each robot appears under the band.
            if (entry == 13) show_portrait(0);
            if (entry == 14) show_portrait(1);
            if (entry == 16) show_portrait(2);
        }
    }
    // The last tick of entry 31, which began at 496.
    if (tick == 511) {
        // The band is cleared unseen: no words frame is drawn after this.
        draw_big_word("");
        effect_mode = MODE_PICTURE;
    }
}

void scene_outro_words(uint16_t tick) {
    uint16_t entry = tick / 16;
    // Entry 30, at tick 480, is the last; from tick 496 on the index would pass the table.
    if ((tick & 15) != 0 || entry > 30) return;
    if (entry == 0) {
        effect_mode = MODE_WORDS;
        set_screen_layout(MODE_WORDS);
    }
    // Unlike the opening, entry 0 is drawn too, on the same tick and after the layout is set.
    draw_story_word(outro_words[entry]);
}

}  // namespace korvand
