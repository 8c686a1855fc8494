// Writing constant byte arrays into generated C++ sources.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ostream>

namespace tools {

// The bytes as "0xNN," items, `per_line` to a line, each line indented.
inline void write_bytes(std::ostream& out, const uint8_t* bytes, size_t count, size_t per_line) {
    for (size_t i = 0; i < count; ++i) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X,", bytes[i]);
        out << (i % per_line == 0 ? "\n    " : " ") << hex;
    }
    out << "\n";
}

}  // namespace tools
