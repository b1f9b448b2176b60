// The interrupt 21h services the DOS build uses, one wrapper each.
//
// This is the only header that knows the register conventions: each wrapper
// loads the registers, issues the interrupt and returns the carry flag as a
// result code (0 for success, otherwise the DOS error code in AX). The code
// is built with g++ -m16, so pointers are offsets in the one segment that
// holds code, data and stack (DS = ES = SS).
#ifndef TARVIK_DOS_SERVICES_H
#define TARVIK_DOS_SERVICES_H

typedef unsigned short DosWord;

enum { STANDARD_OUTPUT_HANDLE = 1, STANDARD_ERROR_HANDLE = 2 };

// AX when the carry flag is set, otherwise 0.
static inline int dos_result(bool carry, DosWord ax)
{
    return carry ? (ax != 0 ? ax : 1) : 0;
}

// Function 30h: the major version number (0 for DOS 1).
static inline int dos_major_version()
{
    DosWord ax;
    asm volatile("int $0x21" : "=a"(ax) : "a"(0x3000) : "ebx", "ecx", "cc");
    return ax & 0xFF;
}

// Function 0Bh: a pending Ctrl-C or Ctrl-Break ends the program through DOS.
static inline void dos_check_break()
{
    DosWord ax;
    asm volatile("int $0x21" : "=a"(ax) : "a"(0x0B00) : "cc", "memory");
}

// Function 1Ah: where 4Eh and 4Fh write the find record.
static inline void dos_set_transfer_area(void *area)
{
    DosWord ax;
    asm volatile("int $0x21" : "=a"(ax) : "a"(0x1A00), "d"(area) : "cc", "memory");
}

// Function 4Eh: the first match of `pattern` with `attributes`.
static inline int dos_find_first(const char *pattern, DosWord attributes)
{
    DosWord ax;
    bool carry;
    asm volatile("int $0x21"
                 : "=a"(ax), "=@ccc"(carry)
                 : "a"(0x4E00), "c"(attributes), "d"(pattern)
                 : "memory");
    return dos_result(carry, ax);
}

// Function 4Fh: the next match of the search in the transfer area.
static inline int dos_find_next()
{
    DosWord ax;
    bool carry;
    asm volatile("int $0x21" : "=a"(ax), "=@ccc"(carry) : "a"(0x4F00) : "memory");
    return dos_result(carry, ax);
}

// Function 4300h: the attribute word of `path`.
static inline int dos_get_attributes(const char *path, DosWord *attributes)
{
    DosWord ax, cx;
    bool carry;
    asm volatile("int $0x21"
                 : "=a"(ax), "=c"(cx), "=@ccc"(carry)
                 : "a"(0x4300), "d"(path)
                 : "memory");
    if (!carry)
        *attributes = cx;
    return dos_result(carry, ax);
}

// Function 3Dh: opens `path` with access `mode` (0 for reading).
static inline int dos_open(const char *path, int mode, int *handle)
{
    DosWord ax;
    bool carry;
    asm volatile("int $0x21"
                 : "=a"(ax), "=@ccc"(carry)
                 : "a"(0x3D00 | (mode & 0xFF)), "d"(path)
                 : "memory");
    if (!carry)
        *handle = ax;
    return dos_result(carry, ax);
}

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

// Function 3Fh: reads up to `count` bytes; `*done` is the number read.
static inline int dos_read(int handle, void *buffer, DosWord count, DosWord *done)
{
    DosWord ax;
    bool carry;
    asm volatile("int $0x21"
                 : "=a"(ax), "=@ccc"(carry)
                 : "a"(0x3F00), "b"(handle), "c"(count), "d"(buffer)
                 : "memory");
    if (!carry)
        *done = ax;
    return dos_result(carry, ax);
}

// Function 40h: writes `count` bytes; `*done` may be short of it (disk full).
static inline int dos_write(int handle, const void *data, DosWord count, DosWord *done)
{
    DosWord ax;
    bool carry;
    asm volatile("int $0x21"
                 : "=a"(ax), "=@ccc"(carry)
                 : "a"(0x4000), "b"(handle), "c"(count), "d"(data)
                 : "memory");
    if (!carry)
        *done = ax;
    return dos_result(carry, ax);
}

enum { DOS_SEEK_FROM_START = 0, DOS_SEEK_FROM_END = 2 };

// Function 42h: moves the file position; `*position` is the new one.
static inline int dos_seek(int handle, int method, long offset, unsigned long *position)
{
    DosWord ax, dx;
    bool carry;
    asm volatile("int $0x21"
                 : "=a"(ax), "=d"(dx), "=@ccc"(carry)
                 : "a"(0x4200 | method), "b"(handle),
                   "c"(static_cast<DosWord>(static_cast<unsigned long>(offset) >> 16)),
                   "d"(static_cast<DosWord>(offset))
                 : "memory");
    if (!carry)
        *position = static_cast<unsigned long>(dx) << 16 | ax;
    return dos_result(carry, ax);
}

// Function 3Eh.
static inline int dos_close(int handle)
{
    DosWord ax;
    bool carry;
    asm volatile("int $0x21" : "=a"(ax), "=@ccc"(carry) : "a"(0x3E00), "b"(handle) : "memory");
    return dos_result(carry, ax);
}

enum { DEVICE_INFO_IS_DEVICE = 0x80, DEVICE_INFO_CONSOLE_OUTPUT = 0x02 };

// Function 4400h: the device information word of `handle`.
static inline int dos_device_info(int handle, DosWord *info)
{
    DosWord ax, dx;
    bool carry;
    asm volatile("int $0x21"
                 : "=a"(ax), "=d"(dx), "=@ccc"(carry)
                 : "a"(0x4400), "b"(handle));
    if (!carry)
        *info = dx;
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

// Function 4Ch: ends the program with `status`.
[[noreturn]] static inline void dos_terminate(int status)
{
    asm volatile("int $0x21" : : "a"(0x4C00 | (status & 0xFF)) : "memory");
    __builtin_unreachable();
}

// The segment that holds the program, its PSP at offset 0.
static inline DosWord dos_program_segment()
{
    DosWord segment;
    asm("mov %%cs, %0" : "=r"(segment));
    return segment;
}

// Copies `count` bytes from `segment`:`offset` to `target` in our segment.
static inline void dos_copy_from_far(DosWord segment, DosWord offset, void *target,
                                     unsigned count)
{
    unsigned source = offset; // the string instruction may use all of ESI
    asm volatile("pushw %%ds\n\tmov %%ax, %%ds\n\tcld\n\trep movsb\n\tpopw %%ds"
                 : "+S"(source), "+D"(target), "+c"(count)
                 : "a"(segment)
                 : "memory");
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
