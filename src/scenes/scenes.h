// The scene scripts: one call per tick of their slot, with the slot-relative tick.
#pragma once

#include <cstdint>

namespace korvand {

void scene_intro_words(uint16_t tick);
void scene_panel(int16_t t);
void scene_scanning(int16_t t);
void scene_scroller(uint16_t tick);
void scene_detected(int16_t t);
void scene_pictures(uint16_t tick);

// The dialogue of the scroller scene, in the big font's characters.
extern const char scroll_text_en[];
extern const char scroll_text_fi[];
void scene_outro_words(uint16_t tick);
void scene_credits(uint16_t tick);

}  // namespace korvand
