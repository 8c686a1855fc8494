// Code page 437, the program's own console and screen characters.
#pragma once

#include <cstdint>
#include <string>

namespace shared {

// The Unicode code point a VGA shows for CP437 byte `b` (0 and controls as glyphs).
char32_t cp437_to_unicode(uint8_t b);
// Appends `c` as UTF-8.
void append_utf8(std::string& out, char32_t c);
// Console bytes as UTF-8 text: control characters (CR, LF, BS, BEL...) pass unchanged.
std::string console_utf8(const uint8_t* bytes, size_t n);

}  // namespace shared
