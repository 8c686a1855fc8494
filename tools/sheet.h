// What the converters of the art sheets share: the error that names a sheet's
// line, reading and parsing a sheet with one line on a failure, and writing
// the generated source with its byte arrays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace tools {

// A fault on line `line` of a sheet; `message` says what, without the line.
struct SheetError : std::runtime_error {
    SheetError(int at, const std::string& what)
        : std::runtime_error("line " + std::to_string(at) + ": " + what), line(at), message(what) {}
    int line;
    std::string message;
};

// The sheet `path` as `parse` (text -> sheet, throwing SheetError) makes it;
// nothing, after one line on standard error, when it cannot be read
// ("TOOL: cannot read PATH") or parsed ("PATH:LINE: what").
template <class Parse>
auto read_sheet(const char* tool, const char* path, Parse parse) -> std::optional<decltype(parse(""))> {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "%s: cannot read %s\n", tool, path);
        return std::nullopt;
    }
    std::stringstream text;
    text << in.rdbuf();
    try {
        return parse(text.str());
    } catch (const SheetError& e) {
        std::fprintf(stderr, "%s:%d: %s\n", path, e.line, e.message.c_str());
        return std::nullopt;
    }
}

// Writes the generated source `text` to `path`; false, after one line on
// standard error, when it cannot.
inline bool write_source(const char* tool, const char* path, const std::string& text) {
    std::ofstream file(path);
    file << text;
    if (!file.flush()) {
        std::fprintf(stderr, "%s: cannot write %s\n", tool, path);
        return false;
    }
    return true;
}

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
