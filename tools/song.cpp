// Converts the song sheet into the show's song_order and song_patterns.
// Usage: song SHEET OUTPUT.cpp
#include <cstdio>
#include <fstream>
#include <sstream>

#include "byte_array.h"
#include "song_sheet.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: song SHEET OUTPUT.cpp\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "song: cannot read %s\n", argv[1]);
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    song_sheet::Song song;
    try {
        song = song_sheet::parse(text.str());
    } catch (const song_sheet::SheetError& e) {
        std::fprintf(stderr, "%s:%d: %s\n", argv[1], e.line, e.message.c_str());
        return 1;
    }
    std::ostringstream out;
    out << "// Generated from art/song.txt by tools/song.cpp. Do not edit.\n"
           "#include \"sound/sound.h\"\n\nnamespace korvand {\n\n"
           "const uint8_t song_order[] = {";
    tools::write_bytes(out, song.order.data(), song.order.size(), 16);
    out << "};\n\n// Per row: channel 0, channel 1.\n"
           "const uint8_t song_patterns[PATTERN_COUNT * PATTERN_BYTES] = {";
    tools::write_bytes(out, song.patterns.data(), song.patterns.size(), 16);
    out << "};\n\n}  // namespace korvand\n";
    std::ofstream file(argv[2]);
    file << out.str();
    if (!file.flush()) {
        std::fprintf(stderr, "song: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
