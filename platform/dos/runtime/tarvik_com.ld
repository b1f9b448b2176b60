/* A tiny-model .COM program: code, data, heap and stack in one segment,
   loaded at offset 100h after the PSP. Linked as ELF; objcopy -O binary
   makes the image of what is loaded (.bss is not). */
OUTPUT_FORMAT(elf32-i386)
ENTRY(_start)

SECTIONS
{
    . = 0x100;
    .text : { KEEP(*(.start)) *(.text .text.*) }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) }
    /* Constructors would need running before main: there must be none. */
    .init_array : { *(.init_array .init_array.* .ctors .ctors.*) }
    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.* COMMON)
        __bss_end = .;
    }
    /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) }
}

ASSERT(SIZEOF(.init_array) == 0, "static constructors are not run")
/* Heap and stack need room below the top of the segment. */
ASSERT(__bss_end <= 0xE000, "the program leaves too little of its segment free")
