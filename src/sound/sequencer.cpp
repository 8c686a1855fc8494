#include "sound/sound.h"

namespace korvand {

void music_step() {}

}  // namespace korvand
