#include "scenes/scenes.h"

namespace korvand {

void scene_credits(uint16_t) {}

}  // namespace korvand
