#include "sound/sound.h"

namespace korvand {

void speaker_update() {}

}  // namespace korvand
