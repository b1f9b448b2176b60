#include <stdlib.h>

#include "ppmd7_memory.h"

// A free block while the blocks are glued together: 0 at the start (where a
// context's count of states is never 0, nor a state's frequency), its units,
// and its neighbours in a list of all of them.
enum { NODE_STAMP = 0, NODE_UNITS = 2, NODE_NEXT = 4, NODE_PREV = 8 };

bool ppmd7_memory_open(Ppmd7Memory *m, uint32_t size)
{
    m->size = size;
    m->base = 4 - (size & 3);
    // The text's start, the model, and the glue's list head past its end.
    m->bytes = static_cast<unsigned char *>(malloc(m->base + size + PPMD7_UNIT));
    unsigned k = 0;
    for (unsigned i = 0; i < PPMD7_INDEXES; ++i) {
        // Sizes 1..4 step 1, then 6..12 step 2, 15..24 step 3, 28..128 step 4.
        unsigned step = i >= 12 ? 4 : (i >> 2) + 1;
        for (; step > 0; --step)
            m->units_index[k++] = static_cast<uint8_t>(i);
        m->index_units[i] = static_cast<uint8_t>(k);
    }
    return m->bytes != nullptr;
}

void ppmd7_memory_close(Ppmd7Memory *m)
{
    free(m->bytes);
}

void ppmd7_memory_reset(Ppmd7Memory *m)
{
    memset(m->free_list, 0, sizeof m->free_list);
    m->text = m->base;
    m->high_unit = m->text + m->size;
    m->low_unit = m->units_start = m->high_unit - m->size / 8 / PPMD7_UNIT * 7 * PPMD7_UNIT;
    m->glue_count = 0;
}

void ppmd7_free_units(Ppmd7Memory *m, uint32_t block, unsigned index)
{
    ppmd7_set32(m, block, m->free_list[index]);
    m->free_list[index] = block;
}

static uint32_t remove_node(Ppmd7Memory *m, unsigned index)
{
    uint32_t node = m->free_list[index];
    m->free_list[index] = ppmd7_get32(m, node);
    return node;
}

// Gives back the part of a block of `old_index`'s size past `new_index`'s.
static void split_block(Ppmd7Memory *m, uint32_t block, unsigned old_index, unsigned new_index)
{
    unsigned units = m->index_units[old_index] - m->index_units[new_index];
    uint32_t rest = block + m->index_units[new_index] * PPMD7_UNIT;
    unsigned index = ppmd7_index_of(m, units);
    if (m->index_units[index] != units) {
        // No list of that size: the largest below, and the few units left.
        unsigned fitting = m->index_units[--index];
        ppmd7_free_units(m, rest + fitting * PPMD7_UNIT, units - fitting - 1);
    }
    ppmd7_free_units(m, rest, index);
}

// Merges the free blocks that lie side by side, then sorts them into the
// lists again. The blocks are chained in a list of their own, each stamped
// free with its size; the guards that end a run are the unit at the room's
// low end and a list head past the memory's end.
static void glue_free_blocks(Ppmd7Memory *m)
{
    uint32_t head = m->base + m->size;
    uint32_t n = head;
    m->glue_count = 255;
    for (unsigned i = 0; i < PPMD7_INDEXES; ++i) {
        uint32_t next = m->free_list[i];
        m->free_list[i] = 0;
        while (next != 0) {
            uint32_t node = next;
            ppmd7_set32(m, node + NODE_NEXT, n);
            ppmd7_set32(m, n + NODE_PREV, node);
            n = node;
            next = ppmd7_get32(m, node);
            ppmd7_set16(m, node + NODE_STAMP, 0);
            ppmd7_set16(m, node + NODE_UNITS, m->index_units[i]);
        }
    }
    ppmd7_set16(m, head + NODE_STAMP, 1);
    ppmd7_set32(m, head + NODE_NEXT, n);
    ppmd7_set32(m, n + NODE_PREV, head);
    if (m->low_unit != m->high_unit)
        ppmd7_set16(m, m->low_unit + NODE_STAMP, 1);

    while (n != head) {
        uint32_t units = ppmd7_get16(m, n + NODE_UNITS);
        for (;;) {
            uint32_t after = n + units * PPMD7_UNIT;
            units += ppmd7_get16(m, after + NODE_UNITS);
            if (ppmd7_get16(m, after + NODE_STAMP) != 0 || units >= 0x10000)
                break;
            uint32_t prev = ppmd7_get32(m, after + NODE_PREV);
            uint32_t next = ppmd7_get32(m, after + NODE_NEXT);
            ppmd7_set32(m, prev + NODE_NEXT, next);
            ppmd7_set32(m, next + NODE_PREV, prev);
            ppmd7_set16(m, n + NODE_UNITS, units);
        }
        n = ppmd7_get32(m, n + NODE_NEXT);
    }

    for (n = ppmd7_get32(m, head + NODE_NEXT); n != head;) {
        uint32_t next = ppmd7_get32(m, n + NODE_NEXT);
        unsigned units = ppmd7_get16(m, n + NODE_UNITS);
        for (; units > PPMD7_LARGEST_BLOCK; units -= PPMD7_LARGEST_BLOCK, n += PPMD7_LARGEST_BLOCK * PPMD7_UNIT)
            ppmd7_free_units(m, n, PPMD7_INDEXES - 1);
        unsigned index = ppmd7_index_of(m, units);
        if (m->index_units[index] != units) {
            unsigned fitting = m->index_units[--index];
            ppmd7_free_units(m, n + fitting * PPMD7_UNIT, units - fitting - 1);
        }
        ppmd7_free_units(m, n, index);
        n = next;
    }
}

// A block of `index`'s size when its list is empty: from a larger list (the
// rest given back), or from the top of the text's room. 0 when there is none.
static uint32_t alloc_units_rare(Ppmd7Memory *m, unsigned index)
{
    if (m->glue_count == 0) {
        glue_free_blocks(m);
        if (m->free_list[index] != 0)
            return remove_node(m, index);
    }
    unsigned larger = index;
    do {
        if (++larger == PPMD7_INDEXES) {
            uint32_t bytes = m->index_units[index] * PPMD7_UNIT;
            --m->glue_count;
            if (m->units_start - m->text > bytes) {
                m->units_start -= bytes;
                return m->units_start;
            }
            return 0;
        }
    } while (m->free_list[larger] == 0);
    uint32_t block = remove_node(m, larger);
    split_block(m, block, larger, index);
    return block;
}

uint32_t ppmd7_alloc_units(Ppmd7Memory *m, unsigned index)
{
    if (m->free_list[index] != 0)
        return remove_node(m, index);
    uint32_t bytes = m->index_units[index] * PPMD7_UNIT;
    if (bytes <= m->high_unit - m->low_unit) {
        uint32_t block = m->low_unit;
        m->low_unit += bytes;
        return block;
    }
    return alloc_units_rare(m, index);
}

uint32_t ppmd7_alloc_context(Ppmd7Memory *m)
{
    if (m->high_unit != m->low_unit)
        return m->high_unit -= PPMD7_UNIT;
    if (m->free_list[0] != 0)
        return remove_node(m, 0);
    return alloc_units_rare(m, 0);
}

uint32_t ppmd7_shrink_units(Ppmd7Memory *m, uint32_t block, unsigned old_units,
                            unsigned new_units)
{
    unsigned old_index = ppmd7_index_of(m, old_units);
    unsigned new_index = ppmd7_index_of(m, new_units);
    if (old_index == new_index)
        return block;
    if (m->free_list[new_index] != 0) {
        uint32_t moved = remove_node(m, new_index);
        memmove(m->bytes + moved, m->bytes + block, new_units * PPMD7_UNIT);
        ppmd7_free_units(m, block, old_index);
        return moved;
    }
    split_block(m, block, old_index, new_index);
    return block;
}
