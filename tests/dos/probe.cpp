// PROBE.COM: a resident test program that makes DOSBox look for Ctrl-C and
// Ctrl-Break the way MS-DOS does, raises them at a chosen timer tick, and
// reports the state a program leaves the PC in.
//
//   PROBE C<n>  Ctrl-C n timer ticks (18.2 a second) from now; 0 raises none
//   PROBE B<n>  Ctrl-Break likewise
//   PROBE S     the machine's state, then what became of the last key raised
//
// The first C or B stays resident. From then on int 21h functions 0Bh and 40h
// look for a pending Ctrl-C (03h at the head of the BIOS keyboard buffer) or
// Ctrl-Break (the flag that int 1Bh sets, DOS's own handler being the probe's)
// and run int 23h as DOS does: with the caller's registers and stack; if it
// returns with IRET, or with RETF and the carry clear, the call goes on; with
// RETF and the carry set, the program is ended.
#include <cstdint>

#include "dos/dos.h"
#include "platform/pc.h"
#include "shell/shell.h"

// The resident part's state. A later PROBE reaches it in the resident copy's
// segment: the same program, so the same offsets.
extern "C" {
pc::far_ptr old_int21, old_int1c, old_int1b;
volatile uint16_t countdown;  // ticks until the key is raised; 0: none armed
volatile uint8_t key_kind;    // 'C' or 'B'
volatile uint8_t break_flag;
volatile uint8_t outcome;     // of int 23h: '-' not run, 'i' IRET, 'r' RETF, 'e' ended the program
volatile uint8_t raised;
volatile uint16_t raised_at;  // the time of day's low word when the key was raised
pc::far_ptr raised_timer;     // vector 08h then
volatile uint8_t raised_rows; // the screen's rows less one then
uint16_t sp_before_23, sp_after_23;
void probe_int21();
void probe_int1c();
void probe_int1b();
}

asm(R"(
    .pushsection .text
probe_int21:
    cmpw $0xD44B, %ax           # is the probe resident? AX = 4B4Fh, ES its segment
    jne 1f
    movw $0x4B4F, %ax
    pushw %cs
    popw %es
    iretw
1:  cmpb $0x0B, %ah
    je probe_check
    cmpb $0x40, %ah
    je probe_check
probe_dos:
    ljmpw *%cs:old_int21
probe_check:
    cmpb $0, %cs:break_flag
    jne 3f
    pushw %ds
    pushw %bx
    pushw %ax
    movw $0x40, %ax
    movw %ax, %ds
    movw 0x1A, %bx              # the keyboard buffer's head
    cmpw 0x1C, %bx              # and tail
    je 2f
    cmpb $3, (%bx)
    jne 2f
    addw $2, %bx                # DOS takes the Ctrl-C out of the buffer
    cmpw 0x82, %bx
    jb 4f
    movw 0x80, %bx
4:  movw %bx, 0x1A
    popw %ax
    popw %bx
    popw %ds
    jmp 5f
2:  popw %ax
    popw %bx
    popw %ds
    jmp probe_dos
3:  movb $0, %cs:break_flag
5:  clc
    movw %sp, %cs:sp_before_23
    int $0x23
    movw %sp, %cs:sp_after_23
    jc 6f
    pushw %ax
    movw %cs:sp_after_23, %ax
    cmpw %cs:sp_before_23, %ax
    popw %ax
    je 7f
    addw $2, %sp                # RETF left the flags on the stack
    movb $'r', %cs:outcome
    jmp probe_dos
7:  movb $'i', %cs:outcome
    jmp probe_dos
6:  movb $'e', %cs:outcome
    movw $0x4C00, %ax
    jmp probe_dos

probe_int1c:
    cmpw $0, %cs:countdown
    je 1f
    decw %cs:countdown
    jnz 1f
    pushw %ds
    pushw %ax
    pushw %bx
    xorw %ax, %ax
    movw %ax, %ds
    movw 0x20, %ax
    movw %ax, %cs:raised_timer
    movw 0x22, %ax
    movw %ax, %cs:raised_timer+2
    movw $0x40, %ax
    movw %ax, %ds
    movw 0x6C, %ax
    movw %ax, %cs:raised_at
    movb 0x84, %al
    movb %al, %cs:raised_rows
    movb $1, %cs:raised
    cmpb $'B', %cs:key_kind
    je 2f
    movw 0x1C, %bx              # Ctrl-C: 2E03h at the tail, as int 09h puts it
    movw %bx, %ax
    addw $2, %ax
    cmpw 0x82, %ax
    jb 3f
    movw 0x80, %ax
3:  cmpw 0x1A, %ax
    je 4f
    movw $0x2E03, (%bx)
    movw %ax, 0x1C
    jmp 4f
2:  int $0x1B                   # Ctrl-Break: as the BIOS's int 09h does
4:  popw %bx
    popw %ax
    popw %ds
1:  ljmpw *%cs:old_int1c

probe_int1b:
    movb $1, %cs:break_flag
    ljmpw *%cs:old_int1b
    .popsection
)");

extern "C" uint8_t __bss_end[];

namespace {

uint16_t offset_of(const volatile void* p) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p)); }

pc::far_ptr own_routine(void (*routine)()) {
    return pc::far_ptr{static_cast<uint16_t>(reinterpret_cast<uintptr_t>(routine)), dos::own_segment()};
}

void say(const char* text) {
    uint16_t n = 0;
    while (text[n] != 0) ++n;
    pc::dos_write(text, n);
}

void print_hex(uint32_t value, uint8_t digits) {
    char out[8];
    for (uint8_t i = digits; i-- > 0; value >>= 4) out[i] = "0123456789abcdef"[value & 15];
    pc::dos_write(out, digits);
}

void print_number(uint16_t value) {
    char out[5];
    uint8_t n = 5;
    do {
        out[--n] = static_cast<char>('0' + value % 10);
        value = static_cast<uint16_t>(value / 10);
    } while (value != 0);
    pc::dos_write(out + n, static_cast<uint16_t>(5 - n));
}

void print_vector(pc::far_ptr v) {
    print_hex(v.segment, 4);
    say(":");
    print_hex(v.offset, 4);
}

uint16_t peek16(uint16_t segment, uint16_t offset) {
    return static_cast<uint16_t>(pc::peek(segment, offset) | pc::peek(segment, static_cast<uint16_t>(offset + 1)) << 8);
}

uint16_t time_of_day() {
    pc::cli();
    const uint16_t t = peek16(0x40, 0x6C);
    pc::sti();
    return t;
}

uint16_t resident_segment() {
    uint16_t ax = 0xD44B, es;
    asm volatile("pushw %%es\n\tint $0x21\n\tmovw %%es, %%dx\n\tpopw %%es" : "+a"(ax), "=d"(es) : : "memory", "cc");
    return ax == 0x4B4F ? es : 0;
}

// Channel 0's count latched over and over: its highest value, rounded up to a
// power of two, is the divisor (10000h at the standard rate).
uint32_t timer_period() {
    uint16_t highest = 0;
    for (uint16_t i = 0; i < 4000; ++i) {
        pc::cli();
        pc::out(0x43, 0x00);
        const uint8_t low = pc::in(0x40);
        const uint16_t count = static_cast<uint16_t>(low | pc::in(0x40) << 8);
        pc::sti();
        if (count > highest) highest = count;
    }
    uint32_t period = 1;
    while (period <= highest) period <<= 1;
    return period;
}

void wait_retrace_start() {
    while ((pc::in(0x3DA) & 8) != 0) {}
    while ((pc::in(0x3DA) & 8) == 0) {}
}

// The time of day's ticks in 70 retraces of the VGA: a second.
uint16_t ticks_in_a_second() {
    wait_retrace_start();
    const uint16_t start = time_of_day();
    for (uint8_t i = 0; i < 70; ++i) wait_retrace_start();
    return static_cast<uint16_t>(time_of_day() - start);
}

void report() {
    const uint16_t now = time_of_day();
    static constexpr uint8_t vectors[] = {0x08, 0x09, 0x1C};
    for (uint8_t number : vectors) {
        say("vector ");
        print_hex(number, 2);
        say(" ");
        print_vector(pc::dos_get_vector(number));
        say("\r\n");
    }
    say("timer period ");
    print_hex(timer_period(), 5);
    say("\r\nvideo mode ");
    print_hex(pc::peek(0x40, 0x49), 2);
    say(", ");
    print_number(peek16(0x40, 0x4A));
    say("x");
    print_number(static_cast<uint16_t>(pc::peek(0x40, 0x84) + 1));
    say((pc::peek(0x40, 0x65) & 0x20) != 0 ? ", blinking\r\n" : ", bright backgrounds\r\n");
    say((pc::in(0x61) & 3) != 0 ? "speaker on\r\n" : "speaker off\r\n");
    say("time of day: ");
    print_number(ticks_in_a_second());
    say(" ticks a second\r\n");
    const uint16_t resident = resident_segment();
    if (resident == 0 || pc::peek(resident, offset_of(&raised)) == 0) {
        say("last key: none raised\r\n");
        return;
    }
    say("last key: ");
    say(pc::peek(resident, offset_of(&key_kind)) == 'B' ? "Ctrl-Break" : "Ctrl-C");
    say(" with vector 08 ");
    print_vector(pc::far_ptr{peek16(resident, offset_of(&raised_timer.offset)),
                             peek16(resident, offset_of(&raised_timer.segment))});
    say(" on ");
    print_number(static_cast<uint16_t>(pc::peek(resident, offset_of(&raised_rows)) + 1));
    say(" rows, ");
    print_number(static_cast<uint16_t>(now - peek16(resident, offset_of(&raised_at))));
    say(" ticks ago; int 23h ");
    switch (pc::peek(resident, offset_of(&outcome))) {
        case 'i': say("returned with IRET\r\n"); break;
        case 'r': say("returned with RETF\r\n"); break;
        case 'e': say("ended the program\r\n"); break;
        default: say("not run\r\n"); break;
    }
}

bool arm(char kind, const char* digits) {
    uint16_t ticks = 0;
    if (*digits == 0) return false;
    for (; *digits != 0; ++digits) {
        if (*digits < '0' || *digits > '9') return false;
        ticks = static_cast<uint16_t>(ticks * 10 + (*digits - '0'));
    }
    uint16_t segment = resident_segment();
    const bool install = segment == 0;
    if (install) segment = dos::own_segment();
    pc::cli();
    pc::poke(segment, offset_of(&key_kind), static_cast<uint8_t>(kind));
    pc::poke(segment, offset_of(&outcome), '-');
    pc::poke(segment, offset_of(&raised), 0);
    pc::poke16(segment, offset_of(&countdown), ticks);
    pc::sti();
    if (!install) return true;
    old_int21 = pc::dos_get_vector(0x21);
    old_int1b = pc::dos_get_vector(0x1B);
    old_int1c = pc::dos_get_vector(0x1C);
    dos::set_vector(0x21, own_routine(probe_int21));
    dos::set_vector(0x1B, own_routine(probe_int1b));
    dos::set_vector(0x1C, own_routine(probe_int1c));
    // Function 31h keeps the program up to its zeroed data; the stack above goes.
    const uint16_t paragraphs = static_cast<uint16_t>((offset_of(__bss_end) + 15) >> 4);
    asm volatile("int $0x21" : : "a"(0x3100), "d"(paragraphs) : "memory");
    __builtin_unreachable();
}

}  // namespace

int korvand::main(int argc, const char* const* argv) {
    const char* word = argc > 1 ? argv[1] : "";
    const char kind = static_cast<char>(word[0] & ~0x20);
    if (kind == 'S' && word[1] == 0) {
        report();
        return 0;
    }
    if ((kind == 'C' || kind == 'B') && arm(kind, word + 1)) return 0;
    say("usage: PROBE C<ticks> | B<ticks> | S\r\n");
    return 1;
}
