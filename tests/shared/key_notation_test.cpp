/*
 * Runs shared::parse_keys over two tables: texts that must give an exact list of keys with their
 * times, and malformed texts that must raise UsageError.
 */
#include <gtest/gtest.h>

#include <vector>

#include "shared/key_notation.h"

namespace {

using shared::TimedKey;

constexpr emu::nanos SECOND = 1'000'000'000;

TEST(HostKeys, NamesTimesAndPlainCharacters) {
    struct Case {
        const char* text;
        std::vector<TimedKey> keys;
    };
    // A time applies to the key after it, so in "2@3a" the '2' stays at 0 and the 'a' gets 3
    // seconds.
    const Case cases[] = {
        {"", {}},
        {"0", {{'0', 0}}},
        {"<esc>", {{27, 0}}},
        {"a<enter><space>b", {{'a', 0}, {13, 0}, {' ', 0}, {'b', 0}}},
        {"<ESC><Enter>", {{27, 0}, {13, 0}}},
        {"x y", {{'x', 0}, {' ', 0}, {'y', 0}}},
        {"<lt><at>>", {{'<', 0}, {'@', 0}, {'>', 0}}},
        {"@1.5<esc>", {{27, 1'500'000'000}}},
        {"2@3a", {{'2', 0}, {'a', 3 * SECOND}}},
        // A digit right after a time belongs to the number ("@10" is a time
        // without a key); ':' ends the time.
        {"@10:0", {{'0', 10 * SECOND}}},
        {"@2::", {{':', 2 * SECOND}}},
        {"@.25x", {{'x', SECOND / 4}}},
        {"@0<space>", {{' ', 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(shared::parse_keys(c.text), c.keys);
    }
}

TEST(HostKeys, MalformedKeysAreRefused) {
    // "@10" reads as the number 10 with no key after it, and "@1@2a" has a time where the first
    // time's key should be.
    const char* bad[] = {"<foo>", "<esc", "<>", "a<", "@", "@x", "@1", "@1:", "@1@2a", "@1..2a", "@10",
                         "@-1a", "\xC3\xA4", "a\tb"};
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        EXPECT_THROW(shared::parse_keys(text), shared::UsageError);
    }
}

}  // namespace
