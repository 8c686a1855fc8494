// The PC API of platform/pc.h over the real machine: a tiny-model .COM in real
// mode, built by g++ -m16. CS = DS = ES = SS = the program segment; the compiler's
// code addresses memory with 32-bit registers, so the upper halves of ESP and of
// every offset must stay 0.
#include "dos/dos.h"
#include "platform/pc.h"

namespace pc {

uint8_t in(uint16_t port) {
    uint8_t value;
    asm volatile("inb %1, %0" : "=a"(value) : "d"(port));
#ifdef KORVAND_DOS_LOG
    dos::log_in(port, value);
#endif
    return value;
}

void out(uint16_t port, uint8_t value) {
#ifdef KORVAND_DOS_LOG
    const uint16_t flags = dos::interrupts_off();
    dos::log_out(port, value);
#endif
    asm volatile("outb %0, %1" : : "a"(value), "d"(port));
#ifdef KORVAND_DOS_LOG
    dos::restore_flags(flags);
#endif
}

void cli() { asm volatile("cli" : : : "memory"); }
void sti() { asm volatile("sti" : : : "memory"); }

// The old handler returns with a 16-bit IRET: flags and a far call in their
// 16-bit forms (the plain mnemonics are 32-bit in -m16 code). It saves only
// what it uses of the 16-bit registers, so the 32-bit ones are kept here.
void chain(far_ptr target) {
    asm volatile("pushal\n\tpushfw\n\tlcallw *(%0)\n\tpopal" : : "b"(&target) : "memory", "cc");
}

// ES is the segment register for far memory; it is given back at once because
// the compiler's own string instructions assume it equals DS.
uint8_t peek(uint16_t segment, uint16_t offset) {
    uint8_t value;
    asm volatile("pushw %%es\n\tmovw %w1, %%es\n\tmovb %%es:(%2), %0\n\tpopw %%es"
                 : "=q"(value)
                 : "r"(segment), "r"(static_cast<uint32_t>(offset))
                 : "memory");
    return value;
}

void poke(uint16_t segment, uint16_t offset, uint8_t value) {
    asm volatile("pushw %%es\n\tmovw %w0, %%es\n\tmovb %2, %%es:(%1)\n\tpopw %%es"
                 :
                 : "r"(segment), "r"(static_cast<uint32_t>(offset)), "q"(value)
                 : "memory");
}

void poke16(uint16_t segment, uint16_t offset, uint16_t value) {
    asm volatile("pushw %%es\n\tmovw %w0, %%es\n\tmovw %w2, %%es:(%1)\n\tpopw %%es"
                 :
                 : "r"(segment), "r"(static_cast<uint32_t>(offset)), "r"(value)
                 : "memory");
}

// The bulk stores are 16-bit string instructions on SI, DI and CX; the
// direction flag is clear, as the compiler keeps it.
void copy(uint8_t* dst, const uint8_t* source, uint16_t count) {
    asm volatile("shrw $1, %%cx\n\trep movsw\n\tadcw %%cx, %%cx\n\trep movsb"
                 : "+D"(dst), "+S"(source), "+c"(count)
                 :
                 : "memory", "cc");
}

void fill16(uint8_t* dst, uint16_t value, uint16_t count) {
    asm volatile("rep stosw" : "+D"(dst), "+c"(count) : "a"(value) : "memory");
}

void fill16(uint16_t segment, uint16_t offset, uint16_t value, uint16_t count) {
    uint32_t di = offset;
    asm volatile("pushw %%es\n\tmovw %w3, %%es\n\trep stosw\n\tpopw %%es"
                 : "+D"(di), "+c"(count)
                 : "a"(value), "r"(segment)
                 : "memory");
}

// Four bytes a turn of the loop, then the last count % 4 one by one.
void copy_stride2(uint16_t segment, uint16_t offset, const uint8_t* source, uint16_t count) {
    uint32_t di = offset;
    uint16_t rest = count & 3;
    count = static_cast<uint16_t>(count >> 2);
    asm volatile(
        "pushw %%es\n\tmovw %w4, %%es\n\tjcxz 2f\n"
        "1:\tmovsb\n\tincw %%di\n\tmovsb\n\tincw %%di\n\tmovsb\n\tincw %%di\n\tmovsb\n\tincw %%di\n\tloop 1b\n"
        "2:\tmovw %3, %%cx\n\tjcxz 4f\n"
        "3:\tmovsb\n\tincw %%di\n\tloop 3b\n"
        "4:\tpopw %%es"
        : "+D"(di), "+S"(source), "+c"(count)
        : "r"(rest), "r"(segment)
        : "memory", "cc");
}

// Some BIOSes lose BP, DS or ES in their video calls.
void bios_video(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx) {
    asm volatile(
        "pushl %%ebp\n\tpushw %%ds\n\tpushw %%es\n\tint $0x10\n\tpopw %%es\n\tpopw %%ds\n\tpopl %%ebp"
        : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx)
        :
        : "esi", "edi", "memory", "cc");
}

far_ptr dos_get_vector(uint8_t number) {
    uint16_t ax = static_cast<uint16_t>(0x3500 | number), offset, segment;
    asm volatile("pushw %%es\n\tint $0x21\n\tmovw %%es, %%dx\n\tpopw %%es"
                 : "+a"(ax), "=b"(offset), "=d"(segment)
                 :
                 : "memory", "cc");
    return far_ptr{offset, segment};
}

void dos_set_vector(uint8_t number, far_ptr routine) {
#ifdef KORVAND_DOS_LOG
    dos::log_vector(number);
#endif
    dos::set_vector(number, routine);
}

void dos_exit(uint8_t code) {
#ifdef KORVAND_DOS_LOG
    dos::log_save();
#endif
    asm volatile("int $0x21" : : "a"(static_cast<uint16_t>(0x4C00 | code)) : "memory");
    __builtin_unreachable();
}

// The shared values are plain volatile on DOS: nothing to do at a read.
void interrupt_point() {}
void shared_read(const volatile void*, uint32_t) {}

// vector_of: an entry stub per routine. Each stub saves every register, loads
// DS and ES with the program's segment, moves to a stack of the program's own
// when the interrupt came on a foreign one (DOS runs its calls on its own
// stack), clears the direction flag the compiler relies on, calls the routine
// and returns with a 16-bit IRET.
extern "C" {
isr isr_routines[2];
uint8_t isr_stack[1024];
void isr_stub_0();
void isr_stub_1();
}

asm(R"(
    .pushsection .text
    .globl isr_stub_0, isr_stub_1
isr_stub_0:
    pushal
    movl %cs:isr_routines, %ebx
    jmp isr_common
isr_stub_1:
    pushal
    movl %cs:isr_routines+4, %ebx
isr_common:
    pushw %ds
    pushw %es
    movw %cs, %ax
    movw %ax, %ds
    movw %ax, %es
)"
#ifdef KORVAND_DOS_LOG
    "    incw irq_count\n"
#endif
    R"(
    movw %ss, %dx
    movl %esp, %ecx
    cmpw %ax, %dx
    je 1f
    movw %ax, %ss
    movl $isr_stack+1024, %esp
    jmp 2f
1:  movzwl %sp, %esp
2:  pushl %ecx
    pushw %dx
    cld
)"
#ifdef KORVAND_DOS_PROFILE
    // The interrupted CS:IP, from the interrupted stack, to the log.
    R"(
    pushl %ebx
    movw %dx, %es
    movzwl %cx, %esi
    movzwl %es:36(%esi), %eax
    pushl %eax
    movzwl %es:38(%esi), %eax
    pushl %eax
    movw %ds, %ax
    movw %ax, %es
    calll log_sample
    addl $8, %esp
    popl %ebx
)"
#endif
    R"(
    calll *%ebx
    popw %dx
    popl %ecx
    movw %dx, %ss
    movl %ecx, %esp
    popw %es
    popw %ds
    popal
    iretw
    .popsection
)");

far_ptr vector_of(isr routine) {
    void (*const stubs[])() = {isr_stub_0, isr_stub_1};
    uint16_t slot = 0;
    while (slot < 1 && isr_routines[slot] != nullptr && isr_routines[slot] != routine) ++slot;
    isr_routines[slot] = routine;
    return far_ptr{static_cast<uint16_t>(reinterpret_cast<uintptr_t>(stubs[slot])), dos::own_segment()};
}

}  // namespace pc
