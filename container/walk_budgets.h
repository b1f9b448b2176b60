// The bounds of a container walk: how deep it goes, how much it decodes and
// holds, and the work a top-level container may cause, as constants and as
// the budgets a walk is given (a test gives smaller ones). Both the walk and
// each of its levels keep to them.
#ifndef TARVIK_WALK_BUDGETS_H
#define TARVIK_WALK_BUDGETS_H

#include <stdint.h>

#include "decoder_memory.h"

enum {
    CONTAINER_DEPTH_MAX = 8,              // containers inside containers, the top one counted
    CONTAINER_PATH_INSIDE_CAPACITY = 1024, // an event's path inside, its terminator included
    CONTAINER_DECODE_MAX = 1 << 20,       // bytes an entry that starts with the jump may decode
                                          // to (a FAT image's, read where they lie, any size)
    CONTAINER_HELD_MAX = 16 << 20,        // bytes of nested containers one walk holds at once
    // The work one top-level container may cause, nested ones included:
    // CONTAINER_WORK_BASE plus CONTAINER_WORK_RATIO times its own size, in
    // bytes decoded (to test an entry, to hold a nested container, to pass
    // over an entry of a compressed stream or a solid archive) plus
    // CONTAINER_ENTRY_WORK for each entry visited and CONTAINER_OPEN_WORK
    // for each nested container opened (a reader's state and buffers). Real
    // archives stay far below the ratio; bombs reach a million.
    CONTAINER_WORK_RATIO = 100,
    CONTAINER_ENTRY_WORK = 256,
    CONTAINER_OPEN_WORK = 64 << 10
};
static const unsigned long long CONTAINER_WORK_BASE = 256ull << 20;

// The bounds one walk keeps to: the constants above (and the decoders'
// memory, decoder_memory.h) unless a caller gives others, as a test does
// to reach each with a small fixture.
struct WalkBudgets {
    uint64_t work_base;          // CONTAINER_WORK_BASE
    uint64_t work_ratio;         // CONTAINER_WORK_RATIO
    uint64_t entry_work;         // CONTAINER_ENTRY_WORK
    uint64_t open_work;          // CONTAINER_OPEN_WORK
    uint64_t decode_max;         // CONTAINER_DECODE_MAX
    uint64_t held_max;           // CONTAINER_HELD_MAX
    uint64_t decoder_memory_max; // DECODER_MEMORY_MAX
};
static const WalkBudgets DEFAULT_WALK_BUDGETS = {
    CONTAINER_WORK_BASE,  CONTAINER_WORK_RATIO, CONTAINER_ENTRY_WORK, CONTAINER_OPEN_WORK,
    CONTAINER_DECODE_MAX, CONTAINER_HELD_MAX,   DECODER_MEMORY_MAX,
};

#endif
