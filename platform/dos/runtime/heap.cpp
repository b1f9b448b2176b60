#include "heap.h"

// Every block starts with a header; blocks lie end to end from heap_start.
struct BlockHeader {
    size_t size; // bytes after the header
    size_t free; // nonzero when the block may be handed out
};

enum { HEAP_ALIGNMENT = sizeof(BlockHeader) };

static char *heap_start; // first header, aligned
static char *heap_end;   // just past the last block

static BlockHeader *header_at(char *place)
{
    return reinterpret_cast<BlockHeader *>(place);
}

static size_t round_up(size_t size)
{
    return (size + HEAP_ALIGNMENT - 1) / HEAP_ALIGNMENT * HEAP_ALIGNMENT;
}

void heap_init(void *start, size_t size)
{
    char *begin = static_cast<char *>(start);
    size_t skip = round_up(reinterpret_cast<size_t>(begin)) - reinterpret_cast<size_t>(begin);
    heap_start = heap_end = begin;
    if (size < skip + 2 * sizeof(BlockHeader))
        return;
    heap_start = begin + skip;
    size_t usable = (size - skip) / HEAP_ALIGNMENT * HEAP_ALIGNMENT;
    heap_end = heap_start + usable;
    header_at(heap_start)->size = usable - sizeof(BlockHeader);
    header_at(heap_start)->free = 1;
}

// Joins the free blocks that follow a free block to it.
static void merge_following(BlockHeader *block)
{
    for (;;) {
        char *next = reinterpret_cast<char *>(block) + sizeof(BlockHeader) + block->size;
        if (next == heap_end || !header_at(next)->free)
            return;
        block->size += sizeof(BlockHeader) + header_at(next)->size;
    }
}

void *heap_allocate(size_t size)
{
    if (size > static_cast<size_t>(heap_end - heap_start))
        return nullptr;
    size = round_up(size == 0 ? 1 : size);
    for (char *place = heap_start; place != heap_end;
         place += sizeof(BlockHeader) + header_at(place)->size) {
        BlockHeader *block = header_at(place);
        if (!block->free)
            continue;
        merge_following(block);
        if (block->size < size)
            continue;
        if (block->size >= size + 2 * sizeof(BlockHeader)) {
            BlockHeader *rest = header_at(place + sizeof(BlockHeader) + size);
            rest->size = block->size - size - sizeof(BlockHeader);
            rest->free = 1;
            block->size = size;
        }
        block->free = 0;
        return place + sizeof(BlockHeader);
    }
    return nullptr;
}

void heap_release(void *block)
{
    if (block != nullptr)
        header_at(static_cast<char *>(block) - sizeof(BlockHeader))->free = 1;
}
