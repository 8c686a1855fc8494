#include "fx3d/fx3d.h"

namespace korvand {

void draw_landscape_frame(uint16_t) {}

}  // namespace korvand
