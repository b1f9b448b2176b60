// The DOS services only the test helpers need: making files, running a
// program with its handles redirected, clearing the screen, and handing out
// memory and looking at its arena. The same conventions as dos_services.h,
// whose wrappers the helpers use too.
#ifndef TARVIK_RUNCASE_SERVICES_H
#define TARVIK_RUNCASE_SERVICES_H

#include "dos_services.h"

// Function 3Ch: creates or truncates `path`, open for writing.
static inline int dos_create(const char *path, int *handle)
{
    DosWord ax;
    bool carry;
    asm volatile("int $0x21"
                 : "=a"(ax), "=@ccc"(carry)
                 : "a"(0x3C00), "c"(0), "d"(path)
                 : "memory");
    if (!carry)
        *handle = ax;
    return dos_result(carry, ax);
}

// Function 45h: a new handle for the same file as `handle`.
static inline int dos_duplicate_handle(int handle, int *copy)
{
    DosWord ax;
    bool carry;
    asm volatile("int $0x21" : "=a"(ax), "=@ccc"(carry) : "a"(0x4500), "b"(handle));
    if (!carry)
        *copy = ax;
    return dos_result(carry, ax);
}

// Function 46h: makes `target` refer to the file of `handle`.
static inline int dos_force_duplicate(int handle, int target)
{
    DosWord ax;
    bool carry;
    asm volatile("int $0x21"
                 : "=a"(ax), "=@ccc"(carry)
                 : "a"(0x4600), "b"(handle), "c"(target));
    return dos_result(carry, ax);
}

// Function 4Ah: resizes the memory block at `segment` to `paragraphs`.
static inline int dos_resize_block(DosWord segment, DosWord paragraphs)
{
    DosWord ax;
    bool carry;
    // On failure BX comes back as the largest size there is room for.
    asm volatile("pushw %%es\n\tmov %%dx, %%es\n\tint $0x21\n\tpopw %%es"
                 : "=a"(ax), "=@ccc"(carry), "+b"(paragraphs)
                 : "a"(0x4A00), "d"(segment)
                 : "memory");
    return dos_result(carry, ax);
}

// Function 48h: allocates a block of `paragraphs`, its segment in
// `*segment`; on failure `*largest` is the largest block there is room for.
static inline int dos_allocate(DosWord paragraphs, DosWord *segment, DosWord *largest)
{
    DosWord ax;
    bool carry;
    asm volatile("int $0x21"
                 : "=a"(ax), "=@ccc"(carry), "+b"(paragraphs)
                 : "a"(0x4800)
                 : "memory");
    if (carry)
        *largest = paragraphs;
    else
        *segment = ax;
    return dos_result(carry, ax);
}

// Function 49h: frees the block at `segment`.
static inline int dos_free(DosWord segment)
{
    DosWord ax;
    bool carry;
    asm volatile("pushw %%es\n\tmov %%dx, %%es\n\tint $0x21\n\tpopw %%es"
                 : "=a"(ax), "=@ccc"(carry)
                 : "a"(0x4900), "d"(segment)
                 : "memory");
    return dos_result(carry, ax);
}

enum { DOS_FIRST_FIT = 0, DOS_LAST_FIT = 2 };

// Function 5800h: how function 48h chooses among the free blocks.
static inline DosWord dos_allocation_strategy()
{
    DosWord ax;
    asm volatile("int $0x21" : "=a"(ax) : "a"(0x5800) : "cc");
    return ax;
}

// Function 5801h.
static inline int dos_set_allocation_strategy(DosWord strategy)
{
    DosWord ax;
    bool carry;
    asm volatile("int $0x21" : "=a"(ax), "=@ccc"(carry) : "a"(0x5801), "b"(strategy) : "memory");
    return dos_result(carry, ax);
}

// Function 52h: the segment of the first arena header, the word before the
// list of lists.
static inline DosWord dos_first_arena_header()
{
    DosWord segment, offset;
    asm volatile("pushw %%es\n\tint $0x21\n\tmov %%es, %%ax\n\tpopw %%es"
                 : "=a"(segment), "=b"(offset)
                 : "a"(0x5200)
                 : "cc", "memory");
    DosWord first = 0;
    dos_copy_from_far(segment, static_cast<DosWord>(offset - 2), &first, sizeof first);
    return first;
}

// Stores `count` bytes of `value` at `segment`:`offset`.
static inline void dos_fill_far(DosWord segment, DosWord offset, unsigned char value,
                                unsigned count)
{
    unsigned target = offset; // the string instruction may use all of EDI
    asm volatile("pushw %%es\n\tmov %%dx, %%es\n\tcld\n\trep stosb\n\tpopw %%es"
                 : "+D"(target), "+c"(count)
                 : "a"(value), "d"(segment)
                 : "memory");
}

// The parameter block of function 4B00h, as DOS lays it out.
struct __attribute__((packed)) DosExecBlock {
    DosWord environment_segment; // 0: a copy of the parent's
    DosWord tail_offset, tail_segment;
    DosWord fcb1_offset, fcb1_segment;
    DosWord fcb2_offset, fcb2_segment;
};

// Function 4B00h: loads and runs `program`. DOS 3.0 and later keep SS:SP
// across the call, but not the other registers.
static inline int dos_execute(const char *program, DosExecBlock *block)
{
    DosWord ax;
    bool carry;
    asm volatile("push %%ebp\n\tpushw %%ds\n\tpushw %%es\n\t"
                 "mov %%ds, %%cx\n\tmov %%cx, %%es\n\t"
                 "int $0x21\n\t"
                 "popw %%es\n\tpopw %%ds\n\tpop %%ebp"
                 : "=a"(ax), "=@ccc"(carry), "+b"(block), "+d"(program)
                 : "a"(0x4B00)
                 : "ecx", "esi", "edi", "memory");
    return dos_result(carry, ax);
}

// Function 4Dh: the exit status of the program that ended last.
static inline int dos_child_status()
{
    DosWord ax;
    asm volatile("int $0x21" : "=a"(ax) : "a"(0x4D00) : "cc");
    return ax & 0xFF;
}

// Interrupt 10h function 00h: sets the text mode 3, which clears the screen.
static inline void bios_set_text_mode()
{
    DosWord ax;
    // Some BIOSes lose BP in this call.
    asm volatile("push %%ebp\n\tint $0x10\n\tpop %%ebp"
                 : "=a"(ax)
                 : "a"(0x0003)
                 : "ebx", "ecx", "edx", "esi", "edi", "cc", "memory");
}

// Interrupt 16h function 05h: puts a keystroke in the keyboard buffer, as if
// typed; false when the buffer is full.
static inline bool bios_store_key(unsigned char character)
{
    DosWord ax;
    asm volatile("int $0x16" : "=a"(ax) : "a"(0x0500), "c"(character) : "cc", "memory");
    return (ax & 0xFF) == 0;
}

// Interrupt 16h functions 01h and 00h: the character of the next keystroke in
// the buffer, taken out of it, or -1 when the buffer is empty.
static inline int bios_take_key()
{
    DosWord ax;
    bool empty;
    asm volatile("int $0x16" : "=a"(ax), "=@ccz"(empty) : "a"(0x0100) : "memory");
    if (empty)
        return -1;
    asm volatile("int $0x16" : "=a"(ax) : "a"(0x0000) : "cc", "memory");
    return ax & 0xFF;
}

#endif
