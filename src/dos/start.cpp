// Start-up of the tiny-model .COM: DOS enters at 100h with CS = DS = ES = SS =
// the program segment prefix and the rest of the 64 KB segment ours.
#include "dos/dos.h"
#include "platform/pc.h"
#include "shell/shell.h"

extern "C" [[noreturn]] void dos_start();

// The test variant KORVOLD.COM reads the flags as an 8086 would.
#ifdef KORVAND_DOS_OLD_CPU
#define AS_ON_AN_8086 "    orw $0xF000, %ax\n"
#else
#define AS_ON_AN_8086 ""
#endif

// Up to start_386 the code is 8086 code, so that an older PC gets a message
// rather than an invalid opcode: the flags' bits 12-15 stay set on an 8086 and
// clear on a 286 in real mode. Then the memory check.
asm(R"(
    .pushsection .text.start,"ax",@progbits
    .globl _start
_start:
    pushfw
    popw %bx
    movw %bx, %ax
    andw $0x0FFF, %ax
    pushw %ax
    popfw
    pushfw
    popw %ax
)" AS_ON_AN_8086 R"(
    andw $0xF000, %ax
    cmpw $0xF000, %ax
    je old_cpu
    movw %bx, %ax
    orw $0xF000, %ax
    pushw %ax
    popfw
    pushfw
    popw %ax
    pushw %bx
    popfw
    testw $0xF000, %ax
    jz old_cpu
    movw %cs, %ax
    movw 2, %dx            # PSP 2: the first segment beyond our memory
    subw %ax, %dx
    cmpw $MIN_PARAGRAPHS, %dx
    jae start_386
    movw $no_memory, %dx
    jmp 1f
old_cpu:
    movw $needs_386, %dx
1:  movb $9, %ah
    int $0x21
    movw $0x4C01, %ax
    int $0x21
start_386:
    movl $__stack_top, %esp
    cld
    movl $__bss_start, %edi
    movl $__bss_end, %ecx
    subl %edi, %ecx
    xorl %eax, %eax
    rep stosb
    calll dos_start
no_memory:
    .ascii "korvand2: not enough memory\r\n$"
needs_386:
    .ascii "korvand2: needs a 386 or better\r\n$"
    .popsection
)");

#ifdef KORVAND_DOS_LOG
asm(".set MIN_PARAGRAPHS, 0x6000");  // and 320 KB for the log and the screen copies
#else
asm(".set MIN_PARAGRAPHS, 0x1000");
#endif

namespace dos {

uint16_t own_segment() {
    uint16_t segment;
    asm("movw %%cs, %0" : "=r"(segment));
    return segment;
}

}  // namespace dos

namespace {

char settings[128];

bool is_blank(uint8_t c) { return c == ' ' || c == '\t'; }

}  // namespace

// The command tail is at PSP 81h, its length at 80h, ended by a carriage return.
// The show reads the first word of it as its settings word.
void dos_start() {
    const uint16_t psp = dos::own_segment();
    const uint8_t length = pc::peek(psp, 0x80);
    uint16_t p = 0x81;
    const uint16_t end = static_cast<uint16_t>(0x81 + (length < 127 ? length : 127));
    while (p < end && is_blank(pc::peek(psp, p))) ++p;
    uint16_t n = 0;
    while (p < end && !is_blank(pc::peek(psp, p)) && pc::peek(psp, p) != '\r')
        settings[n++] = static_cast<char>(pc::peek(psp, p++));
    settings[n] = 0;
    dos::console_start();
#ifdef KORVAND_DOS_LOG
    char tail[128];
    uint16_t t = 0;
    while (p < end && pc::peek(psp, p) != '\r') tail[t++] = static_cast<char>(pc::peek(psp, p++));
    tail[t] = 0;
    dos::log_start(tail);
#endif
    const char* const argv[] = {"KORVAND2", settings, nullptr};
    pc::dos_exit(static_cast<uint8_t>(korvand::main(n > 0 ? 2 : 1, argv)));
}
