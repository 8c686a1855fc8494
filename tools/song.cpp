// Converts the song sheet into the show's song_order and song_patterns.
// Usage: song OUTPUT.cpp SHEET
#include <cstdio>
#include <sstream>

#include "song_sheet.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: song OUTPUT.cpp SHEET\n");
        return 2;
    }
    auto sheet = tools::read_sheet("song", argv[2], song_sheet::parse);
    if (!sheet) return 1;
    const song_sheet::Song& song = *sheet;
    std::ostringstream out;
    out << "// Generated from art/song.txt by tools/song.cpp. Do not edit.\n"
           "#include \"sound/sound.h\"\n\nnamespace korvand {\n\n"
           "const uint8_t song_order[] = {";
    tools::write_bytes(out, song.order.data(), song.order.size(), 16);
    out << "};\n\n// Per row: channel 0, channel 1.\n"
           "const uint8_t song_patterns[PATTERN_COUNT * PATTERN_BYTES] = {";
    tools::write_bytes(out, song.patterns.data(), song.patterns.size(), 16);
    out << "};\n\n}  // namespace korvand\n";
    return tools::write_source("song", argv[1], out.str()) ? 0 : 1;
}
