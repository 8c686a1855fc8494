// Start-up of the tiny-model .COM: DOS enters at 100h with CS = DS = ES = SS =
// the program segment prefix and the rest of the 64 KB segment ours.
#include "dos/dos.h"
#include "platform/pc.h"
#include "shell/shell.h"

extern "C" [[noreturn]] void dos_start();

asm(R"(
    .pushsection .text.start,"ax",@progbits
    .globl _start
_start:
    movw %cs, %ax
    movw 2, %dx            # PSP 2: the first segment beyond our memory
    subw %ax, %dx
    cmpw $MIN_PARAGRAPHS, %dx
    jb 1f
    movl $__stack_top, %esp
    cld
    movl $__bss_start, %edi
    movl $__bss_end, %ecx
    subl %edi, %ecx
    xorl %eax, %eax
    rep stosb
    calll dos_start
1:  movw $no_memory, %dx
    movb $9, %ah
    int $0x21
    movw $0x4C01, %ax
    int $0x21
no_memory:
    .ascii "korvand2: not enough memory\r\n$"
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
