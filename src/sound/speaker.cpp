#include "platform/pc.h"
#include "sound/sound.h"
#include "timing/timing.h"

namespace korvand {

uint16_t speaker_freq[2];

void speaker_rest(uint8_t ch) { speaker_freq[ch] = 0; }

void speaker_note(uint8_t ch, uint8_t n, uint16_t t) {
    // Octave nibble 6 plays the table's Hz; each nibble above doubles it. The
    // nibbles 4 and 5 would shift right, and are silent instead.
    int8_t shift = static_cast<int8_t>((((n >> 4) - 4) & 15) - 2);
    speaker_freq[ch] = shift < 0 ? 0 : static_cast<uint16_t>(uint32_t{t} << shift);
}

void speaker_update() {
    uint16_t f = speaker_freq[speaker_voice & 1];
    if (f != 0)
        speaker_tone(f);
    else
        speaker_off();
}

void speaker_tone(uint16_t hz) {
    if (hz <= 18) return;  // the divisor would not fit 16 bits
    uint16_t divisor = static_cast<uint16_t>(1193181u / hz);
    uint8_t gate = pc::in(0x61);
    if ((gate & 3) == 0) {
        pc::out(0x61, static_cast<uint8_t>(gate | 3));  // channel 2 gate and speaker data on
        pc::out(0x43, 0xB6);  // channel 2, low then high byte, mode 3, binary
    }
    pc::out(0x42, static_cast<uint8_t>(divisor & 0xFF));
    pc::out(0x42, static_cast<uint8_t>(divisor >> 8));
}

void speaker_off() { pc::out(0x61, static_cast<uint8_t>(pc::in(0x61) & 0xFC)); }

}  // namespace korvand
