// The demo shell: settings, console dialogue, start-up and shut-down order.
#pragma once

#include <cstdint>

namespace korvand {

// Settings, fixed before the show starts.
extern uint8_t english_texts;    // 1: English texts, 0: Finnish
extern uint16_t screen_segment;  // B800h or B000h
extern uint8_t tall_mode;        // 1: 3D layouts in 80x50
extern uint8_t beam_sync;        // 1: frames wait for the vertical retrace
extern uint8_t sound_on;         // 1: a sound device plays the song
extern uint8_t use_adlib;        // 1: the OPL2 chip, 0: the PC speaker

// Console output at the cursor, unchanged.
void print(const char* text);
void print_settings();
bool ask_audio();
void say_goodbye();

// The program's entry point, given the words of the command line.
int main(int argc, const char* const* argv);

}  // namespace korvand
