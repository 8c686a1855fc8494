/* KORVAND2.COM: a tiny-model .COM, code, data, bss and stack in one 64 KB
   segment that DOS loads at offset 100h after the program segment prefix. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

MIN_STACK = 4096;

SECTIONS
{
    . = 0x100;
    .text : {
        KEEP(*(.text.start))
        *(.text .text.*)
    }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) }
    /* Nothing runs before the show's entry: a global that needs a
       constructor has no one to call it. */
    .ctors : { *(.ctors .ctors.* .init_array .init_array.* .preinit_array .fini_array* .dtors*) }
    ASSERT(SIZEOF(.ctors) == 0, "static constructors are not supported in the .COM")
    __image_end = .;
    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.* COMMON)
        __bss_end = .;
    }
    __stack_bottom = ALIGN(16);
    __stack_top = 0xFFF0;
    __stack_size = __stack_top - __stack_bottom;
    ASSERT(__stack_bottom + MIN_STACK <= __stack_top,
           "code, data, bss and a 4 KB stack do not fit in one 64 KB segment")
    /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.got*) *(.plt*) *(.rel*) *(.dynamic) }
}
