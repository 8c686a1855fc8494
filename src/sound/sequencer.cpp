#include "shell/shell.h"
#include "sound/sound.h"

namespace korvand {

const uint16_t note_table[12] = {343, 363, 385, 408, 432, 458, 485, 514, 544, 577, 611, 647};

uint8_t song_order_pos = 0;
uint8_t song_pattern = 2;  // song_order[0]
uint8_t song_row = 0;

namespace {

void play(uint8_t ch, uint8_t n) {
    if (n == NOTE_REST) {
        if (use_adlib != 0)
            adlib_rest(ch);
        else
            speaker_rest(ch);
        return;
    }
    // A semitone past the table's end is not a note the song can hold: such a
    // byte is passed over like a hold.
    if (n == NOTE_HOLD || (n & 0x0F) >= 12) return;
    uint16_t t = note_table[n & 0x0F];
    if (use_adlib != 0)
        adlib_note(ch, n, t);
    else
        speaker_note(ch, n, t);
}

}  // namespace

void music_step() {
    for (uint8_t ch = 0; ch < 2; ++ch)
        play(ch, song_patterns[song_pattern * PATTERN_BYTES + song_row * 2 + ch]);
    song_row = static_cast<uint8_t>(song_row + 1);
    if (song_row == PATTERN_ROWS) {
        song_row = 0;
        song_order_pos = static_cast<uint8_t>(song_order_pos + 1);
        song_pattern = song_order[song_order_pos];
        // ORDER_END, and anything else that is no pattern, returns to the start.
        if (song_pattern >= PATTERN_COUNT) {
            song_order_pos = 0;
            song_pattern = song_order[0];
        }
    }
}

}  // namespace korvand
