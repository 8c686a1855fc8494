#include "scenes/scenes.h"

namespace korvand {

void scene_scroller(uint16_t) {}
void scene_pictures(uint16_t) {}

}  // namespace korvand
