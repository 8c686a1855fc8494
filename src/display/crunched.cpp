/*
 * Draws pictures stored as streams of colour codes, line breaks, runs and plain characters
 * straight into text memory. show_portrait and show_picture look up a stream and its length;
 * draw_crunched decodes it, carrying the current attribute and write position from code to code.
 * Only show_picture blanks the screen first, so a portrait is laid over what is already there.
 */
#include "data/pictures.h"
#include "display/display.h"
#include "platform/pc.h"
#include "shell/shell.h"

namespace korvand {

namespace {

// Stores `count` copies of one cell, character then attribute, from `pos` on.
uint16_t put_cells(uint16_t segment, uint16_t pos, uint8_t ch, uint8_t attr, uint16_t count) {
    pc::fill16(segment, pos, static_cast<uint16_t>(ch | (attr << 8)), count);
    return static_cast<uint16_t>(pos + 2 * count);
}

}  // namespace

void draw_crunched(const uint8_t* data, pc::far_ptr dest, uint16_t length) {
    uint8_t attr = 0;
    uint16_t line = dest.offset;
    uint16_t pos = dest.offset;
    uint16_t remaining = length;
    for (;;) {
        uint8_t code = *data++;
        if (code == 27) {
            attr ^= 0x80;
        } else if (code < 16) {
            attr = static_cast<uint8_t>((attr & 0x70) | code);
        } else if (code == 24) {
            // A new line goes back to the picture's own left edge.
            line = static_cast<uint16_t>(line + 160);
            pos = line;
        } else if (code < 24) {
            // Codes 16 to 23 set the background: 20 puts 4 into bits 4 to 6, keeping foreground
            // and bit 7.
            attr = static_cast<uint8_t>((attr & 0x8F) | ((code - 16) << 4));
        } else if (code == 25) {
            uint8_t n = *data++;
            --remaining;
            pos = put_cells(dest.segment, pos, 0x20, attr, static_cast<uint16_t>(n + 1));
        } else if (code == 26) {
            uint8_t n = *data++;
            uint8_t ch = *data++;
            remaining = static_cast<uint16_t>(remaining - 2);
            pos = put_cells(dest.segment, pos, ch, attr, static_cast<uint16_t>(n + 1));
        } else {
            pos = put_cells(dest.segment, pos, code, attr, 1);
        }
        // A length of 0 still decodes one code and arrives here with 0; without this test the
        // decrement would wrap to 65535 and decoding would run on.
        if (remaining == 0) return;
        if (--remaining == 0) return;
    }
}

void show_portrait(uint8_t n) {
    const portrait_entry& p = portrait_table[n];
    draw_crunched(p.data, pc::far_ptr{p.screen_offset, screen_segment}, p.length);
}

void show_picture(uint8_t n) {
    fill_words(screen_start(), 0x0000, 2000);
    draw_crunched(picture_table[n].data, screen_start(), picture_table[n].length);
}

}  // namespace korvand
