/*
 * Runs the program from command line to exit. main sets defaults, lets the letters of the first
 * argument override them, shows the result and asks for the sound device; the choices are left in
 * globals for the rest of the program. Only then does it precompute, install the tick clock, run
 * the timeline and undo the clock again. Asking for help or declining the audio question returns
 * before the clock is installed, so there is nothing to undo.
 */
#include "shell/shell.h"

#include "display/display.h"
#include "fx3d/fx3d.h"
#include "platform/pc.h"
#include "timing/timing.h"

namespace korvand {

// main gives this one no default: it relies on static zero, so the texts are Finnish unless 'e' is
// given.
uint8_t english_texts;
uint16_t screen_segment;
uint8_t tall_mode;
uint8_t beam_sync;
uint8_t sound_on;
uint8_t use_adlib;

namespace {

uint16_t length_of(const char* text) {
    uint16_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

// The one formatted print the shell needs: "%x" in `format` becomes `value` in
// lower-case hexadecimal without leading zeros.
void print_hex(const char* format, uint16_t value) {
    char out[64];
    uint16_t n = 0;
    // Stopping at 60 leaves room for the four digits one step can add; longer output is cut off.
    for (const char* p = format; *p != 0 && n < sizeof out - 4; ++p) {
        if (p[0] == '%' && p[1] == 'x') {
            char digits[4];
            uint8_t count = 0;
            // Digits come out lowest first and are then written backwards: 0xB800 is collected as
            // 0, 0, 8, b. Testing at the end makes zero print as "0".
            do {
                digits[count++] = "0123456789abcdef"[value & 0xF];
                // This uses up `value`, so a format can hold only one "%x".
                value = static_cast<uint16_t>(value >> 4);
            } while (value != 0);
            while (count > 0) out[n++] = digits[--count];
            ++p;
        } else {
            out[n++] = *p;
        }
    }
    pc::dos_write(out, n);
}

void clear_console() {
    // 0x184F is row 24, column 79, the last cell of an 80x25 screen.
    pc::bios_video(0x0600, 0x0700, 0x0000, 0x184F);  // scroll the whole screen away
    pc::bios_video(0x0200, 0x0000, 0x0000, 0x0000);  // cursor home
}

struct setting_char {
    char ch;
    const char* help;
};

// Only feeds the help output; main's switch does the parsing, so a new letter needs an entry in
// both.
constexpr setting_char setting_chars[] = {
    {'h', "h  help\n\r"},
    {'e', "e  english texts\n\r"},
    {'f', "f  finnish texts\n\r"},
    {'0', "0  screen starts at b000 (hgc/mda/mono)\n\r"},
    {'8', "8  screen starts at b800 (cga/ega/vga)\n\r"},
    {'2', "2  shrink 80x50 parts down to 80x25 (cga/mda)\n\r"},
    {'5', "5  yezz, i've got the sufficient pentium multimedia for 80x50\n\r"},
    {'r', "r  no vertical retrace sync (if the framerate is too low :)\n\r"},
};

}  // namespace

void print(const char* text) { pc::dos_write(text, length_of(text)); }

void print_settings() {
    clear_console();
    print("hUrM presents -- KORVANDiSTO pART ][ -- released on Vorbentia '97 in dA kAlMiSO");
    print("\n\r\n\r");
    print("Current settings:");
    print(english_texts == 1 ? "English; " : "Finnish; ");
    print(tall_mode == 1 ? "80x43/50 supported; " : "80x25; ");
    print_hex("Screen at %x;  ", screen_segment);
    print(beam_sync == 1 ? "BeamSync On" : "No BeamSync");
    print("\n\r");
    print("Run with korvand2 h if you think these settings wouldn't be a rulezz thingie");
    print("\n\r\n\r");
}

bool ask_audio() {
    print(english_texts == 1 ? "What are your audio capabilities like?\n\r"
                             : "Millaiset ovat audiomahdollisuutesi?\n\r");
    print("[0] NoSound. [1] iBM Speaker. [2] ADLiB/SB \n\r");
    print(english_texts == 1
              ? "GUS RULEZ D00DZ: press [esc], write [S] [B] [O] [S] (enter) and select adlib"
              : "GUS-ELiTET painaa nyt [esc], k\x84ynnist\x84\x84 sbossin ja valitsee adlibin");
    // Any value above 3 means no answer yet, so the loop runs at least once.
    uint8_t choice = 4;
    while (choice > 3) {
        uint8_t key = pc::dos_read_key();
        // The subtraction wraps in 8 bits, so keys below '0' are refused too: Enter, 13 - 48,
        // becomes 221. Escape is turned into 3, which returns false below.
        choice = key == 27 ? 3 : static_cast<uint8_t>(key - '0');
    }
    switch (choice) {
        case 0: sound_on = 0; return true;
        case 1: sound_on = 1; use_adlib = 0; return true;
        case 2: sound_on = 1; use_adlib = 1; return true;
        default: return false;
    }
}

void say_goodbye() {
    video_bios(0x0003);
    clear_console();
    print("Aneemisuus on tulevaisuuden sana.\n\n\r");
}

int main(int argc, const char* const* argv) {
    screen_segment = 0xB800;
    tall_mode = 1;
    beam_sync = 1;
    uint8_t help_requested = 0;

    if (argc > 1) {
        // Only the first word is read, so letters must be joined, as in "e0r". The last of two
        // conflicting letters wins: "08" ends at B800h.
        for (const char* p = argv[1]; *p != 0; ++p) {
            switch (*p) {
                case 'h': help_requested = 1; break;
                case 'e': english_texts = 1; break;
                case 'f': english_texts = 0; break;
                case '0': screen_segment = 0xB000; break;
                case '8': screen_segment = 0xB800; break;
                case '2': tall_mode = 0; break;
                case '5': tall_mode = 1; break;
                case 'r': beam_sync = 0; break;
                default: break;
            }
        }
    }

    if (help_requested) {
        print("\n\r");
        print("uSagE: kOrvAnd2 [SetTinGchAraCterS] wHeRe tHe vAliD SeTTinGchARacTErS ARe:\n\r\n\r");
        for (const setting_char& s : setting_chars) print(s.help);
        return 0;
    }

    print_settings();
    if (!ask_audio()) return 0;
    precompute();
    install_tick_clock();
    run_timeline();
    remove_tick_clock();
    say_goodbye();
    return 0;
}

}  // namespace korvand
