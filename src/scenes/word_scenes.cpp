#include "scenes/scenes.h"

namespace korvand {

void scene_intro_words(uint16_t) {}
void scene_outro_words(uint16_t) {}

}  // namespace korvand
