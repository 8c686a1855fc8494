#include "platform/pc.h"
#include "shell/shell.h"
#include "sound/sound.h"

namespace korvand {

uint8_t opl_cache[256];

const uint8_t instrument_regs[11] = {0x20, 0x23, 0x60, 0x63, 0x80, 0x83,
                                     0xE0, 0xE3, 0xC0, 0x40, 0x43};

// Both operators sustaining at full level with instant attack, modulator on
// waveform 2 and carrier on waveform 1, added together.
const uint8_t song_instrument[11] = {0x21, 0x22, 0xFF, 0xFF, 0x0F, 0x0F,
                                     0x02, 0x01, 0x01, 0x42, 0x00};

void opl_write(uint8_t reg, uint8_t value) {
    // The chip needs time after the index and after the data; reading the
    // status port is a bus cycle each.
    pc::out(0x388, reg);
    for (uint8_t i = 0; i < 6; ++i) pc::in(0x388);
    pc::out(0x389, value);
    for (uint8_t i = 0; i < 35; ++i) pc::in(0x388);
}

void opl_set(uint8_t reg, uint8_t value) {
    if (opl_cache[reg] == value) return;
    opl_write(reg, value);
    opl_cache[reg] = value;
}

void load_instrument(uint8_t ch, const uint8_t* instrument) {
    for (uint8_t i = 0; i < 11; ++i)
        opl_set(static_cast<uint8_t>(instrument_regs[i] + ch), instrument[i]);
}

void sound_init() {
    if (use_adlib == 0) {
        speaker_off();
        return;
    }
    // Poison the cache so that every register really gets its zero.
    for (uint16_t reg = 0; reg < 0xF0; ++reg) opl_cache[reg] = 0xFE;
    for (uint16_t reg = 0; reg < 0xF0; ++reg) opl_set(static_cast<uint8_t>(reg), 0x00);
    opl_set(0x01, 0x20);  // waveform selection on
    load_instrument(0, song_instrument);
    load_instrument(1, song_instrument);
}

void adlib_rest(uint8_t ch) { opl_set(static_cast<uint8_t>(0x43 + ch), 0x0F); }

void adlib_note(uint8_t ch, uint8_t n, uint16_t t) {
    uint8_t octave = static_cast<uint8_t>(n >> 4);
    // Channel 1 plays an octave above channel 0.
    uint8_t block = static_cast<uint8_t>((octave - (ch == 0 ? 4 : 3)) & 7);
    opl_set(static_cast<uint8_t>(0x43 + ch), 0x02);
    opl_set(static_cast<uint8_t>(0x40 + ch), 0x02);
    opl_set(static_cast<uint8_t>(0xB0 + ch), static_cast<uint8_t>((t >> 8) | (block << 2) | 0x20));
    opl_set(static_cast<uint8_t>(0xA0 + ch), static_cast<uint8_t>(t & 0xFF));
}

}  // namespace korvand
