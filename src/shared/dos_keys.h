// Keys as DOS gives them to a program: a character as its code page 437 byte,
// a key without one (arrows, function and editing keys) as 0 and then its scan
// code. Every host's key table takes the scan codes from here.
#pragma once

#include <cstdint>

#include "emu/devices.h"

namespace shared {

struct Key {
    bool extended = false;  // true: DOS gives 0, then `code` as the scan code
    uint8_t code = 0;
    bool operator==(const Key&) const = default;
};

// The scan codes of the keys that have no character. F1 to F10 follow each other.
constexpr uint8_t SCAN_F1 = 0x3B, SCAN_F11 = 0x85, SCAN_F12 = 0x86;
constexpr uint8_t SCAN_UP = 0x48, SCAN_DOWN = 0x50, SCAN_LEFT = 0x4B, SCAN_RIGHT = 0x4D;
constexpr uint8_t SCAN_HOME = 0x47, SCAN_END = 0x4F, SCAN_PGUP = 0x49, SCAN_PGDN = 0x51;
constexpr uint8_t SCAN_INSERT = 0x52, SCAN_DELETE = 0x53, SCAN_BACKTAB = 0x0F;

// The scan code of Alt with a letter or digit, or 0 for any other character.
inline uint8_t scan_of_alt(uint8_t ch) {
    static constexpr char ROWS[] = "qwertyuiop\0\0\0\0asdfghjkl\0\0\0\0\0zxcvbnm";
    if (ch >= 'A' && ch <= 'Z') ch = uint8_t(ch - 'A' + 'a');
    if (ch >= 'a' && ch <= 'z')
        for (unsigned i = 0; i < sizeof ROWS - 1; ++i)
            if (ROWS[i] == ch) return uint8_t(0x10 + i);
    if (ch >= '1' && ch <= '9') return uint8_t(0x78 + ch - '1');
    if (ch == '0') return 0x81;
    return 0;
}

// Types `key` on the emulated keyboard.
inline void push_key(emu::Keyboard& keyboard, Key key) {
    if (key.extended)
        keyboard.push_extended(key.code);
    else
        keyboard.push(key.code);
}

}  // namespace shared
