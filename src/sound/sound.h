// Sound: the song and its sequencer, the OPL2 output and the PC speaker output.
#pragma once

#include <cstdint>

namespace korvand {

void music_step();
void sound_init();
void speaker_update();

}  // namespace korvand
