// Terminal input bytes as DOS keys.
#include <gtest/gtest.h>

#include "shared/key_parser.h"

using shared::Key;
using shared::KeyParser;

namespace {

// Shorthands for expected keys: ch gives a plain character code, ext an extended key named by its
// scan code.
Key ch(uint8_t c) { return Key{false, c}; }
Key ext(uint8_t scan) { return Key{true, scan}; }
const Key ESCAPE = ch(27);

// Feeds each chunk as one read; "|" between chunks in the table stands for a
// pause longer than the Escape timeout.
std::vector<Key> parse(const std::vector<std::string>& reads) {
    // One parser takes all the reads of a case, so a sequence left open by one read goes on in the
    // next: "\x1b", "[", "2", "4~" ends as the single key 86h.
    KeyParser p;
    std::vector<Key> keys;
    for (const std::string& r : reads) {
        if (r == "|") {
            // A pause means something only while a sequence is open; after complete keys it adds
            // nothing.
            if (p.pending()) p.timeout(keys);
            continue;
        }
        p.feed(reinterpret_cast<const uint8_t*>(r.data()), r.size(), keys);
    }
    // The end of the input counts as one more pause. Without this a lone "\x1b" would stay open in
    // the parser and the case would see no key at all.
    if (p.pending()) p.timeout(keys);
    return keys;
}

}  // namespace

TEST(TerminalKeys, Table) {
    struct Case {
        const char* what;
        std::vector<std::string> reads;
        std::vector<Key> keys;
    };
    // Literals such as "\x1b" "A" are split because a hex escape takes in every hex digit after
    // it, and A, 1 and 0 are hex digits. In the UTF-8 case the second letter's two bytes, C3h and
    // 96h, arrive in different reads and must still join to the one character 99h.
    const Case cases[] = {
        {"plain characters", {"0a Z"}, {ch('0'), ch('a'), ch(' '), ch('Z')}},
        {"Enter and Backspace", {"\r\x7f"}, {ch(13), ch(8)}},
        {"Ctrl-C as its byte", {"\x03"}, {ch(3)}},
        {"a lone Escape after the pause", {"\x1b"}, {ESCAPE}},
        {"Escape, pause, then a key", {"\x1b", "|", "1"}, {ESCAPE, ch('1')}},
        {"Escape pressed twice", {"\x1b\x1b"}, {ESCAPE, ESCAPE}},
        {"arrows", {"\x1b[A\x1b[B\x1b[C\x1b[D"}, {ext(0x48), ext(0x50), ext(0x4D), ext(0x4B)}},
        {"arrows in application mode", {"\x1bOA\x1bOD"}, {ext(0x48), ext(0x4B)}},
        {"modified arrow is the arrow", {"\x1b[1;5C"}, {ext(0x4D)}},
        {"Home End in both spellings", {"\x1b[H\x1b[F\x1b[1~\x1b[4~"}, {ext(0x47), ext(0x4F), ext(0x47), ext(0x4F)}},
        {"editing keys", {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~"}, {ext(0x52), ext(0x53), ext(0x49), ext(0x51)}},
        {"F1-F4", {"\x1bOP\x1bOQ\x1bOR\x1bOS"}, {ext(0x3B), ext(0x3C), ext(0x3D), ext(0x3E)}},
        {"F5-F12", {"\x1b[15~\x1b[17~\x1b[21~\x1b[23~\x1b[24~"}, {ext(0x3F), ext(0x40), ext(0x44), ext(0x85), ext(0x86)}},
        {"Linux console F1 and F5", {"\x1b[[A\x1b[[E"}, {ext(0x3B), ext(0x3F)}},
        {"Shift-Tab", {"\x1b[Z"}, {ext(0x0F)}},
        {"Alt with letters and digits", {"\x1bx\x1b" "A\x1b" "1\x1b" "0"}, {ext(0x2D), ext(0x1E), ext(0x78), ext(0x81)}},
        {"a sequence split over reads", {"\x1b", "[", "2", "4~"}, {ext(0x86)}},
        {"an arrow right after a key", {"q\x1b[Aq"}, {ch('q'), ext(0x48), ch('q')}},
        {"unknown sequences are swallowed", {"\x1b[I\x1b[?1;2c\x1b[99~x"}, {ch('x')}},
        {"a cut sequence is dropped, never Escape", {"\x1b[1;", "|", "y"}, {ch('y')}},
        {"a control byte ends a sequence and counts", {"\x1b[1\x03"}, {ch(3)}},
        {"UTF-8 letters as code page 437", {"\xc3\xa4\xc3", "\x96"}, {ch(0x84), ch(0x99)}},
        {"characters code page 437 lacks are dropped", {"\xe2\x82\xac!"}, {ch('!')}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse(c.reads), c.keys) << c.what;
}

// Feeds the up arrow one byte at a time. The parser must report an open sequence after Escape and
// after the bracket, since a caller has to know when a timeout is needed, and must close it on the
// final 'A' with just the arrow in the list.
TEST(TerminalKeys, PendingOnlyWhileASequenceIsOpen) {
    KeyParser p;
    std::vector<Key> keys;
    const uint8_t esc = 0x1B, bracket = '[', a = 'A';
    EXPECT_FALSE(p.pending());
    p.feed(&esc, 1, keys);
    EXPECT_TRUE(p.pending());
    p.feed(&bracket, 1, keys);
    EXPECT_TRUE(p.pending());
    p.feed(&a, 1, keys);
    EXPECT_FALSE(p.pending());
    EXPECT_EQ(keys, std::vector<Key>{ext(0x48)});
}
