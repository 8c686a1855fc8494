#include "sound/sound.h"

namespace korvand {

void sound_init() {}

}  // namespace korvand
