/*
 * Parses key scripts and times, reporting bad input by throwing UsageError. parse_keys walks the
 * text once, reading an optional time and then one key on each round, and keeps the keys in text
 * order. Times go through parse_seconds, which relies on parse_number giving NaN for anything that
 * is not a number.
 */
#include "shared/key_notation.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

namespace shared {

namespace {

[[noreturn]] void bad(const std::string& what) { throw UsageError(what); }

struct KeyName {
    const char* name;
    uint8_t byte;
};
constexpr KeyName KEY_NAMES[] = {{"esc", 27}, {"enter", 13}, {"space", ' '}, {"lt", '<'}, {"at", '@'}};

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

double parse_number(const std::string& text) {
    // strtod itself would skip leading blanks and take signs, "inf" or "nan"; testing the first
    // character refuses them.
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '.'))
        return NAN;
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    // Refuses trailing text, as in "5s", and values that overflow, as in "1e999".
    if (*end != 0 || !std::isfinite(v)) return NAN;
    return v;
}

emu::nanos parse_seconds(const std::string& text) {
    double s = parse_number(text);
    // Written as a negated range test because NaN fails both comparisons and so is refused too.
    if (!(s >= 0 && s <= MAX_SECONDS))
        bad("'" + text + "' is not a number of seconds from 0 to " + std::to_string(int(MAX_SECONDS)));
    return static_cast<emu::nanos>(std::llround(s * 1e9));
}

std::vector<TimedKey> parse_keys(const std::string& text) {
    std::vector<TimedKey> keys;
    size_t i = 0;
    while (i < text.size()) {
        // Reset for each key, so a time holds for one key only: "@2ab" gives a at 2 seconds and b
        // at 0.
        emu::nanos at = 0;
        if (text[i] == '@') {
            size_t end = i + 1;
            while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '.'))
                ++end;
            if (end == i + 1) bad("'@' without a number of seconds in '" + text + "'");
            at = parse_seconds(text.substr(i + 1, end - i - 1));
            i = end;
            // The colon lets a digit be the key: "@2:5" is key 5 at 2 seconds, while "@25" is a
            // time with no key.
            if (i < text.size() && text[i] == ':') ++i;
            if (i == text.size()) bad("a time with no key after it at the end of '" + text + "'");
        }
        uint8_t c = static_cast<uint8_t>(text[i]);
        if (c == '<') {
            size_t close = text.find('>', i);
            if (close == std::string::npos) bad("'<' without '>' (write <lt> for the key itself)");
            std::string name = lower(text.substr(i + 1, close - i - 1));
            const KeyName* found = nullptr;
            for (const KeyName& k : KEY_NAMES)
                if (name == k.name) found = &k;
            if (!found) bad("unknown key <" + name + "> (known: <esc> <enter> <space> <lt> <at>)");
            keys.push_back({found->byte, at});
            i = close + 1;
        } else if (c == '@') {
            // Reached only after a time, since an '@' at the start of a round is read as one
            // above.
            bad("a time right after a time in '" + text + "'");
        } else if (c >= 0x80 || c < 0x20) {
            bad("only printable ASCII characters are keys; name the others like <esc>");
        } else {
            keys.push_back({c, at});
            ++i;
        }
    }
    return keys;
}

}  // namespace shared
