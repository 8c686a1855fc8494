/*
 * Two stateless lookups turn SDL keycodes into DOS key bytes; no key is in both, and 0 means no
 * match, so a caller can test one after the other.
 */
#include "host/window/keys.h"

#include "shared/dos_keys.h"

namespace host {

uint8_t extended_scan(SDL_Keycode k) {
    using namespace shared;
    // Both numberings run consecutively here, so SDLK_F3 gives SCAN_F1 + 2; F11 and F12 don't
    // follow F10 in DOS and need their own cases.
    if (k >= SDLK_F1 && k <= SDLK_F10) return static_cast<uint8_t>(SCAN_F1 + (k - SDLK_F1));
    switch (k) {
        case SDLK_F11: return SCAN_F11;
        case SDLK_F12: return SCAN_F12;
        case SDLK_UP: return SCAN_UP;
        case SDLK_DOWN: return SCAN_DOWN;
        case SDLK_LEFT: return SCAN_LEFT;
        case SDLK_RIGHT: return SCAN_RIGHT;
        case SDLK_HOME: return SCAN_HOME;
        case SDLK_END: return SCAN_END;
        case SDLK_PAGEUP: return SCAN_PGUP;
        case SDLK_PAGEDOWN: return SCAN_PGDN;
        case SDLK_INSERT: return SCAN_INSERT;
        case SDLK_DELETE: return SCAN_DELETE;
        default: return 0;
    }
}

uint8_t control_byte(SDL_Keycode k) {
    switch (k) {
        case SDLK_ESCAPE: return 27;
        case SDLK_RETURN:
        // The keypad's Enter becomes the same carriage return.
        case SDLK_KP_ENTER: return 13;
        case SDLK_BACKSPACE: return 8;
        case SDLK_TAB: return 9;
        default: return 0;
    }
}

}  // namespace host
