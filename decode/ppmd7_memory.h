// The memory of 7z's PPMd model (variant H) and its allocator, addressed by
// 32-bit offsets (0: none). The low end holds the text seen so far, growing
// up; the high end 12-byte units, each a context or a part of a context's
// array of states, given out from free lists of blocks of 1..128 units.
// The encoder runs the same model over the same symbols, so every
// allocation must succeed or fail as its own does: these rules are the
// format's.
#ifndef TARVIK_PPMD7_MEMORY_H
#define TARVIK_PPMD7_MEMORY_H

#include <stdint.h>
#include <string.h>

enum {
    PPMD7_UNIT = 12,
    PPMD7_INDEXES = 38,        // block sizes the free lists keep
    PPMD7_LARGEST_BLOCK = 128  // units
};

struct Ppmd7Memory {
    unsigned char *bytes;       // `base` bytes before the text
    uint32_t size;              // as the stream declares it
    uint32_t base;              // where the text starts: the units end 4-aligned
    uint32_t text;              // the next text byte
    uint32_t units_start;       // the lowest unit: the text must stay below it
    uint32_t low_unit;          // the room between these two is not given out yet
    uint32_t high_unit;
    uint32_t glue_count;        // failed searches of the lists before they are glued again
    uint32_t free_list[PPMD7_INDEXES];
    uint8_t index_units[PPMD7_INDEXES];       // the units of each list's blocks
    uint8_t units_index[PPMD7_LARGEST_BLOCK]; // the list for a block of 1..128 units
};

// False when the memory cannot be had.
bool ppmd7_memory_open(Ppmd7Memory *memory, uint32_t size);
void ppmd7_memory_close(Ppmd7Memory *memory);

// All of it free again: no text, no units given out.
void ppmd7_memory_reset(Ppmd7Memory *memory);

// A block of the list `index`'s size, or 0 when none is left.
uint32_t ppmd7_alloc_units(Ppmd7Memory *memory, unsigned index);
// One unit for a context, taken from the top first.
uint32_t ppmd7_alloc_context(Ppmd7Memory *memory);
// A block of `old_units` that needs only `new_units` now: moved to a smaller
// block where one is free, else its tail given back. Where it is now.
uint32_t ppmd7_shrink_units(Ppmd7Memory *memory, uint32_t block, unsigned old_units,
                            unsigned new_units);
void ppmd7_free_units(Ppmd7Memory *memory, uint32_t block, unsigned index);

inline unsigned ppmd7_index_of(const Ppmd7Memory *memory, unsigned units)
{
    return memory->units_index[units - 1];
}

// Fields by offset. memcpy: units are 4-aligned but states only 2-aligned,
// and a context's one state overlays its other fields.
inline unsigned ppmd7_get16(const Ppmd7Memory *memory, uint32_t at)
{
    uint16_t value;
    memcpy(&value, memory->bytes + at, 2);
    return value;
}

inline void ppmd7_set16(Ppmd7Memory *memory, uint32_t at, unsigned value)
{
    uint16_t narrow = static_cast<uint16_t>(value);
    memcpy(memory->bytes + at, &narrow, 2);
}

inline uint32_t ppmd7_get32(const Ppmd7Memory *memory, uint32_t at)
{
    uint32_t value;
    memcpy(&value, memory->bytes + at, 4);
    return value;
}

inline void ppmd7_set32(Ppmd7Memory *memory, uint32_t at, uint32_t value)
{
    memcpy(memory->bytes + at, &value, 4);
}

#endif
