// Helpers of the word-band and scroller tests: the bands as the screen shows them,
// the words as the band shows them, and the scroller's second account of its ring.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "data/big_font.h"
#include "emu/machine.h"
#include "shell/shell.h"
#include "show_run.h"
#include "text_fx/text_fx.h"
#include "timing/timing.h"

namespace testing_support {

using Band = std::array<uint8_t, 560>;

// The show's state at program load, with the default settings and the language.
inline void load_show_state(uint8_t english) {
    reset_show_globals();
    korvand::english_texts = english;
    korvand::screen_segment = 0xB800;
    korvand::tall_mode = 1;
    korvand::beam_sync = 1;
    std::memset(korvand::word_buffer, 0, sizeof korvand::word_buffer);
}

// The AX of every BIOS video call.
struct VideoCalls : emu::Observer {
    std::vector<uint16_t> ax;
    void interrupt_call(emu::nanos, uint8_t number, uint16_t value) override {
        if (number == 0x10) ax.push_back(value);
    }
};

// Attributes of screen rows 6 to 12, where the word band is painted.
inline Band word_band(const emu::Screen& s) {
    Band b{};
    for (int i = 0; i < 560; ++i) b[i] = s.cells[961 + 2 * i];
    return b;
}

// Attributes of screen rows 0 to 6, where the scroller band is painted.
inline Band scroll_band(const emu::Screen& s) {
    Band b{};
    for (int i = 0; i < 560; ++i) b[i] = s.cells[2 * i + 1];
    return b;
}

// The word band that `word` gives under the fade mask `mask`; word_buffer is kept.
inline Band drawn(const char* word, uint8_t mask) {
    Band saved;
    std::memcpy(saved.data(), korvand::word_buffer, 560);
    korvand::draw_big_word(word);
    Band b;
    for (int i = 0; i < 560; ++i) b[i] = korvand::word_buffer[i] & mask;
    std::memcpy(korvand::word_buffer, saved.data(), 560);
    return b;
}

// The colours of one word's 16 ticks: white, light grey, half dark, dark grey, black.
inline uint8_t fade_mask(int phase) {
    const char* course = "WWLLLLLLLLHDDBBB";
    switch (course[phase & 15]) {
        case 'W': return 0xFF;
        case 'L': return 0x77;
        case 'H': return 0x78;
        case 'D': return 0x88;
        default: return 0x00;
    }
}

// The scroller band after `steps` feeds of `text`, worked out from the text and
// the font alone.
inline Band scroll_band_after(const char* text, int steps) {
    Band band{};
    int length = static_cast<int>(std::strlen(text));
    for (int j = 0; j < 80; ++j) {
        // Screen column j shows the step's column j + steps; character m (from 1)
        // was drawn at columns 5m + 80 to 5m + 84 on step 5m.
        int a = j + steps - 80;
        if (a < 5) continue;
        int m = a / 5, k = a % 5;
        uint8_t ch = m - 1 < length ? static_cast<uint8_t>(text[m - 1]) : 0;
        int g = ch & 0x1F;
        if (g > 28 || k == 4) continue;
        for (int r = 0; r < 5; ++r) band[(r + 1) * 80 + j] = korvand::big_font[g * 20 + r * 4 + k] & 0xEE;
        if ((ch & 0x60) == 0x40 && (k == 0 || k == 2)) band[j] = 0xEE;
    }
    return band;
}

}  // namespace testing_support
