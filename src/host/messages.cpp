/*
 * Writes text from anywhere as one line on standard error that a terminal can show. say() has
 * locale_is_utf8() read the environment, and the answer tells escaped() whether bytes beyond ASCII
 * may pass through printable_utf8() or are spelt out. The closing newline is added after the
 * escaping, so it is the only one in the line.
 */
#include "host/messages.h"

#include <cstdio>
#include <cstdlib>

namespace host {

namespace {

bool names_utf8(std::string_view locale) {
    std::string lower;
    for (char c : locale) lower += c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
}

// The length of the UTF-8 sequence of a printable character at the start of
// `s`, or 0: malformed, overlong, a surrogate, beyond U+10FFFF, or one of the
// C1 controls U+0080..U+009F (which a terminal obeys).
size_t printable_utf8(std::string_view s) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char b = byte(0);
    // `s` must not be empty. C0 and C1 could only start overlong forms and F5 upwards lies beyond
    // U+10FFFF, so neither counts as a lead byte.
    size_t n = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    if (n == 0 || s.size() < n) return 0;
    // The shift leaves the lead byte's payload bits: E2 82 AC has n = 3, mask 0x0F, and grows 0x2,
    // 0x82, 0x20AC.
    char32_t c = b & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
        if ((byte(k) & 0xC0) != 0x80) return 0;
        c = c << 6 | (byte(k) & 0x3F);
    }
    bool overlong = (n == 3 && c < 0x800) || (n == 4 && c < 0x10000);
    if (overlong || c < 0xA0 || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return 0;
    return n;
}

}  // namespace

bool locale_is_utf8(const char* lc_all, const char* lc_ctype, const char* lang) {
    // The first variable set and not empty decides alone: LC_ALL=C gives false even beside
    // LANG=en_US.UTF-8.
    for (const char* v : {lc_all, lc_ctype, lang})
        if (v != nullptr && *v != '\0') return names_utf8(v);
    return false;
}

bool locale_is_utf8() {
    return locale_is_utf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
}

std::string escaped(std::string_view text, bool utf8) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < text.size();) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        // 0 marks a byte to be escaped on its own; the scan then resumes at the very next byte.
        size_t n = b < 0x80 ? 1 : utf8 ? printable_utf8(text.substr(i)) : 0;
        if (b >= 0x20 && b < 0x7F && b != '\\') {
            out += char(b);
        } else if (n > 1) {
            out.append(text.substr(i, n));
            i += n;
            continue;
        } else {
            switch (b) {
                case '\\': out += "\\\\"; break;
                case 0x1B: out += "\\e"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                default: out += {'\\', 'x', HEX[b >> 4], HEX[b & 0xF]};
            }
        }
        ++i;
    }
    return out;
}

void say(std::string_view text) {
    std::string line = "korvand2: " + escaped(text, locale_is_utf8()) + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

}  // namespace host
