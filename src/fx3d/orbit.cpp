#include "fx3d/fx3d.h"

namespace korvand {

void draw_orbit_frame() {}

}  // namespace korvand
