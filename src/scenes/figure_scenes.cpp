#include "scenes/scenes.h"

namespace korvand {

void scene_panel(int16_t) {}
void scene_scanning(int16_t) {}
void scene_detected(int16_t) {}

}  // namespace korvand
