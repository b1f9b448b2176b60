// The interrupt 21h services the DOS build uses, one wrapper each (those only
// the test helper needs are in tests/dos/runcase_services.h).
//
// These two are the only headers that know the register conventions: each
// wrapper loads the registers, issues the interrupt and returns the carry
// flag as a result code (0 for success, otherwise the DOS error code in AX).
// The code is built with g++ -m16, so pointers are offsets in the one
// segment that holds code, data and stack (DS = ES = SS).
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

enum { DOS_QUALIFIED_NAME_CAPACITY = 128 };

// Function 60h (DOS 3.0 and later; DOS 2 answers with AL = 0): the full
// name of `name`, with drive and the current directory, into `qualified`.
// DOS checks the text only, not whether the folders exist; a name over
// DOS's path limit fails with error 3, "path not found".
static inline int dos_qualify_name(const char *name, char *qualified)
{
    DosWord ax;
    bool carry;
    asm volatile("int $0x21"
                 : "=a"(ax), "=@ccc"(carry)
                 : "a"(0x6000), "S"(name), "D"(qualified)
                 : "memory");
    return dos_result(carry, ax);
}

// Function 36h, free space of drive `drive` (1 for A:): whether it is there.
static inline bool dos_drive_exists(DosWord drive)
{
    DosWord ax;
    asm volatile("int $0x21" : "=a"(ax) : "a"(0x3600), "d"(drive) : "ebx", "ecx", "cc");
    return ax != 0xFFFF;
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

#endif
