// Sound: the song and its sequencer, the OPL2 output and the PC speaker output.
#pragma once

#include <cstdint>

namespace korvand {

// --- the song and its sequencer ------------------------------------------------

constexpr uint8_t NOTE_REST = 0xFE;  // the device's rest action for the channel
constexpr uint8_t NOTE_HOLD = 0xFF;  // nothing changes on the channel
constexpr uint8_t ORDER_END = 99;    // back to the first order entry
constexpr uint8_t PATTERN_COUNT = 8;
constexpr uint8_t PATTERN_ROWS = 64;
constexpr uint16_t PATTERN_BYTES = PATTERN_ROWS * 2;  // channel 0's byte, then channel 1's

// Built from the song sheet (art/song.txt).
extern const uint8_t song_order[];  // pattern numbers, ended by ORDER_END
extern const uint8_t song_patterns[PATTERN_COUNT * PATTERN_BYTES];

// F-numbers on the OPL2, frequencies in Hz on the speaker, by semitone.
extern const uint16_t note_table[12];

// The song position: changed only by music_step, never reset.
extern uint8_t song_order_pos;
extern uint8_t song_pattern;
extern uint8_t song_row;

// Plays the row at the song position on both channels and moves on one row.
void music_step();

// Resets the chosen device, leaving it silent.
void sound_init();

// --- OPL2 output ---------------------------------------------------------------

extern uint8_t opl_cache[256];  // the value last sent to each chip register
extern const uint8_t instrument_regs[11];
extern const uint8_t song_instrument[11];

void opl_write(uint8_t reg, uint8_t value);
void opl_set(uint8_t reg, uint8_t value);
void load_instrument(uint8_t ch, const uint8_t* instrument);
void adlib_rest(uint8_t ch);
void adlib_note(uint8_t ch, uint8_t n, uint16_t t);

// --- PC speaker output ---------------------------------------------------------

extern uint16_t speaker_freq[2];  // Hz per voice, 0 silent

void speaker_rest(uint8_t ch);
void speaker_note(uint8_t ch, uint8_t n, uint16_t t);
void speaker_update();
void speaker_tone(uint16_t hz);
void speaker_off();

}  // namespace korvand
