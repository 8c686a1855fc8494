// The window's keys that type no text, as DOS keys: text input brings the rest.
#pragma once

#include <SDL2/SDL_keycode.h>

#include <cstdint>

namespace host {

// The DOS scan code of a key that has no character (DOS gives 0 and then
// it), or 0.
uint8_t extended_scan(SDL_Keycode k);
// The byte of a key that types a control character (Escape, Enter,
// Backspace, Tab), or 0.
uint8_t control_byte(SDL_Keycode k);

}  // namespace host
