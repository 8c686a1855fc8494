// Builds the renderer's VGA fonts: reads console-setup's PSF fonts (gzip), finds
// the glyph of every code page 437 character through the font's Unicode table
// and writes them as C++ arrays indexed by the CP437 byte.
//
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "shared/cp437.h"

namespace {

struct Font {
    int height = 0;
    std::vector<uint8_t> glyphs;          // glyph count × height bytes, one a scan line
    std::map<char32_t, int> glyph_of;     // Unicode code point → glyph number
};

bool load(const char* path, Font& font) {
    gzFile in = gzopen(path, "rb");
    if (!in) return false;
    std::vector<uint8_t> data;
    uint8_t buf[4096];
    int n;
    while ((n = gzread(in, buf, sizeof buf)) > 0) data.insert(data.end(), buf, buf + n);
    gzclose(in);
    // PSF1: 36h 04h, mode (1: 512 glyphs, 2 or 4: Unicode table), bytes per glyph.
    if (data.size() < 4 || data[0] != 0x36 || data[1] != 0x04) {
        std::fprintf(stderr, "vga_font: %s is not a PSF1 font\n", path);
        return false;
    }
    int count = (data[2] & 1) ? 512 : 256;
    font.height = data[3];
    size_t table = 4 + size_t(count) * font.height;
    if (!(data[2] & 6) || data.size() < table) {
        std::fprintf(stderr, "vga_font: %s has no Unicode table\n", path);
        return false;
    }
    font.glyphs.assign(data.begin() + 4, data.begin() + table);
    // Per glyph: 16-bit code points, FFFEh starts a combining sequence (skipped),
    // FFFFh ends the glyph's entry.
    int glyph = 0;
    bool in_sequence = false;
    for (size_t i = table; i + 1 < data.size() && glyph < count; i += 2) {
        char32_t c = data[i] | data[i + 1] << 8;
        if (c == 0xFFFF) {
            ++glyph;
            in_sequence = false;
        } else if (c == 0xFFFE) {
            in_sequence = true;
        } else if (!in_sequence) {
            font.glyph_of.emplace(c, glyph);
        }
    }
    return true;
}

// The shapes console fonts often carry in place of CP437's pointers.
char32_t alternate(char32_t c) {
    switch (c) {
        case 0x25BA: return 0x25B6;  // black right-pointing pointer → triangle
        case 0x25C4: return 0x25C0;  // black left-pointing pointer → triangle
        default: return 0;
    }
}

const uint8_t* glyph(const Font& f, char32_t c) {
    auto g = f.glyph_of.find(c);
    return c == 0 || g == f.glyph_of.end() ? nullptr : &f.glyphs[g->second * f.height];
}

// Console fonts stand one picture in for several characters they lack (single
// lines for double ones, a Latin letter for a Greek one): a picture that font
// `last`, or one preferred to it, also draws for another CP437 character is
// no one's.
bool stands_for_another(const std::vector<Font>& fonts, size_t last, char32_t c, const uint8_t* lines) {
    int height = fonts.front().height;
    if (std::all_of(lines, lines + height, [](uint8_t l) { return l == 0; })) return false;  // blanks
    for (size_t i = 0; i <= last; ++i)
        for (int b = 0; b < 256; ++b) {
            const Font& f = fonts[i];
            char32_t other = shared::cp437_to_unicode(static_cast<uint8_t>(b));
            const uint8_t* o = glyph(f, other);
            if (other != c && o && std::equal(lines, lines + height, o)) return true;
        }
    return false;
}

// The glyph of CP437 byte `b` from the first font that draws it (or its
// alternate shape) as its own; nullptr when none does.
const uint8_t* find_glyph(const std::vector<Font>& fonts, int b) {
    char32_t c = shared::cp437_to_unicode(static_cast<uint8_t>(b));
    for (char32_t want : {c, alternate(c)})
        for (size_t i = 0; i < fonts.size(); ++i)
            if (const uint8_t* g = glyph(fonts[i], want); g && !stands_for_another(fonts, i, want, g)) return g;
    return nullptr;
}

void write_glyph(std::FILE* out, const uint8_t* lines, int height, int b, const char* note = "") {
    std::fprintf(out, "    {");
    for (int y = 0; y < height; ++y) std::fprintf(out, "0x%02x%s", lines[y], y + 1 < height ? "," : "");
    std::fprintf(out, "},  // %02xh%s\n", b, note);
}

}  // namespace

// vga_font OUT.cpp 16:FONT.psf.gz... 8:FONT.psf.gz...: the fonts of each height
// in order of preference. An 8x8 glyph no font has is the 8x16 one halved, each
// pair of scan lines merged.
int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: vga_font OUT.cpp 16:FONT.psf.gz... 8:FONT.psf.gz...\n");
        return 2;
    }
    std::vector<Font> tall, short_fonts;
    for (int a = 2; a < argc; ++a) {
        std::string arg = argv[a];
        size_t colon = arg.find(':');
        int height = colon == std::string::npos ? 0 : std::atoi(arg.substr(0, colon).c_str());
        Font f;
        if ((height != 16 && height != 8) || !load(arg.c_str() + colon + 1, f) || f.height != height) {
            std::fprintf(stderr, "vga_font: %s is not a readable %s font\n", argv[a],
                         height ? (height == 16 ? "8x16" : "8x8") : "16: or 8:");
            return 1;
        }
        (height == 16 ? tall : short_fonts).push_back(std::move(f));
    }
    std::string tmp = std::string(argv[1]) + ".tmp";
    std::FILE* out = std::fopen(tmp.c_str(), "w");
    if (!out) return 1;
    std::fprintf(out, "// Generated by tools/vga_font.cpp from console-setup's VGA fonts; do not edit.\n"
                      "#include \"shared/render.h\"\n\nnamespace shared {\n\nconst uint8_t FONT_8X16[256][16] = {\n");
    bool ok = true;
    uint8_t tall_glyphs[256][16] = {};
    for (int b = 0; b < 256; ++b) {
        const uint8_t* g = find_glyph(tall, b);
        if (!g) {
            std::fprintf(stderr, "vga_font: no 8x16 glyph for CP437 %02Xh (U+%04X)\n", b,
                         unsigned(shared::cp437_to_unicode(static_cast<uint8_t>(b))));
            ok = false;
            continue;
        }
        std::copy(g, g + 16, tall_glyphs[b]);
        write_glyph(out, g, 16, b);
    }
    std::fprintf(out, "};\n\nconst uint8_t FONT_8X8[256][8] = {\n");
    for (int b = 0; b < 256; ++b) {
        uint8_t halved[8];
        if (const uint8_t* g = find_glyph(short_fonts, b)) {
            write_glyph(out, g, 8, b);
            continue;
        }
        for (int y = 0; y < 8; ++y) halved[y] = tall_glyphs[b][2 * y] | tall_glyphs[b][2 * y + 1];
        write_glyph(out, halved, 8, b, ", halved from 8x16");
    }
    std::fprintf(out, "};\n\n}  // namespace shared\n");
    ok = std::fclose(out) == 0 && ok;
    if (!ok || std::rename(tmp.c_str(), argv[1]) != 0) {
        std::remove(tmp.c_str());
        return 1;
    }
    return 0;
}
