// The DOS console of the PC API: output, keys, and the two keys a DOS user
// stops a program with.
//
// MS-DOS looks for Ctrl-C and Ctrl-Break inside its console calls (0Bh and 40h
// among them) and runs int 23h; left to DOS's own handler, that ends the
// program on the spot with the timer and the screen still the show's. The
// program's handler only records the key and returns, so DOS goes on with its
// call, and the key calls report Escape from then on: the show ends the way
// Escape ends it, at the question as 3 does. DOS puts int 23h back from the
// program segment prefix at exit.
//
// Keys redirected from a file or NUL end: a test for a key then finds none, and
// a wait for one ends the program as the native program ends at the end of its
// keys, with exit status 3.
#include "dos/dos.h"
#include "platform/pc.h"

extern "C" {
volatile uint8_t break_pressed;
void break_handler();
}

asm(R"(
    .pushsection .text
break_handler:
    movb $1, %cs:break_pressed
    iretw
    .popsection
)");

namespace {

constexpr uint8_t ESCAPE = 27;
constexpr uint8_t CTRL_C = 3;

// Standard input: the keyboard (or another character device), a file, or NUL.
enum class input_kind : uint8_t { device, file, nul };
input_kind input;

bool input_ended() {
    if (input == input_kind::device) return false;
    if (input == input_kind::nul) return true;
    uint16_t ax = 0x4406;  // IOCTL input status: AL = 0 at the end of the file
    asm volatile("int $0x21" : "+a"(ax) : "b"(0) : "memory", "cc");
    return static_cast<uint8_t>(ax) == 0;
}

[[noreturn]] void no_keys_left() {
    static constexpr char line[] = "korvand2: the program waits for a key and its input has ended\r\n";
    dos::write(2, line, sizeof line - 1);
    pc::dos_exit(3);
}

}  // namespace

namespace dos {

void console_start() {
    set_vector(0x23, pc::far_ptr{static_cast<uint16_t>(reinterpret_cast<uintptr_t>(break_handler)), own_segment()});
    // IOCTL device information of standard input: bit 7 a device, then bit 2
    // NUL and bit 0 the console's input; clear bit 7, a file.
    uint16_t ax = 0x4400, info;
    bool failed;
    asm volatile("int $0x21" : "+a"(ax), "=d"(info), "=@ccc"(failed) : "b"(0) : "memory");
    if (failed) return;
    if ((info & 0x80) == 0)
        input = input_kind::file;
    else if ((info & 0x04) != 0)
        input = input_kind::nul;
}

void write(uint16_t handle, const char* text, uint16_t length) {
    uint16_t ax = 0x4000;
    asm volatile("int $0x21" : "+a"(ax) : "b"(handle), "c"(length), "d"(text) : "memory", "cc");
}

// Not through pc::dos_set_vector: the tests' log holds the show's own vectors.
void set_vector(uint8_t number, pc::far_ptr routine) {
    uint16_t ax = static_cast<uint16_t>(0x2500 | number);
    asm volatile("pushw %%ds\n\tmovw %w2, %%ds\n\tint $0x21\n\tpopw %%ds"
                 : "+a"(ax)
                 : "d"(routine.offset), "c"(routine.segment)
                 : "memory", "cc");
}

}  // namespace dos

namespace pc {

void dos_write(const char* text, uint16_t length) { dos::write(1, text, length); }

bool dos_key_waiting() {
    uint16_t ax = 0x0B00;
    asm volatile("int $0x21" : "+a"(ax) : : "memory", "cc");
    return break_pressed != 0 || (static_cast<uint8_t>(ax) != 0 && !input_ended());
}

// 07h does not look for Ctrl-C: the wait is made of 0Bh calls, which do. A
// Ctrl-C that reaches 07h all the same (DOSBox never looks) counts as one.
uint8_t dos_read_key() {
    while (!dos_key_waiting())
        if (input_ended()) no_keys_left();
    if (break_pressed != 0) return ESCAPE;
    uint16_t ax = 0x0700;
    asm volatile("int $0x21" : "+a"(ax) : : "memory", "cc");
    const uint8_t key = static_cast<uint8_t>(ax);
    if (key != CTRL_C || input != input_kind::device) return key;
    break_pressed = 1;
    return ESCAPE;
}

}  // namespace pc
