// The nine crunched pictures: three portraits, six full-screen pictures, stored
// back to back in crunched_streams.
#pragma once

#include <cstdint>

namespace korvand {

struct portrait_entry {
    const uint8_t* data;
    uint16_t length;
    uint16_t screen_offset;  // byte offset of its first cell: 160 × row + 2 × column
};

struct picture_entry {
    const uint8_t* data;
    uint16_t length;
};

extern const uint8_t crunched_streams[];
extern const portrait_entry portrait_table[3];
extern const picture_entry picture_table[6];

}  // namespace korvand
