/*
 * Checks a heap that hands out blocks from one static array. The tests share the array, so each
 * begins with heap_init, which has to forget the blocks left by the test before.
 */
#include <stdint.h>
#include <string.h>

#include <gtest/gtest.h>

#include "dos/runtime/heap.h"

namespace {

alignas(16) char arena[1024];

bool aligned(const void *p)
{
    return reinterpret_cast<uintptr_t>(p) % alignof(size_t) == 0;
}

bool inside_arena(const void *p, size_t size)
{
    const char *c = static_cast<const char *>(p);
    return c >= arena && c + size <= arena + sizeof arena;
}

TEST(Heap, ExhaustionIsReal)
{
    heap_init(arena, sizeof arena);
    int blocks = 0;
    while (void *p = heap_allocate(257)) {
        ASSERT_TRUE(inside_arena(p, 257));
        // Fills the whole block, so that any bookkeeping it overlapped would be overwritten before
        // the next allocation.
        memset(p, 0xAA, 257);
        ++blocks;
    }
    // A fourth would need 4 * 257 = 1028 bytes even without headers.
    EXPECT_EQ(3, blocks) << "three blocks of 257 bytes and their headers fill 1024";
    EXPECT_EQ(nullptr, heap_allocate(sizeof arena));
    // Adding a header to the largest size_t wraps to a small number, which must not pass as a
    // request that fits.
    EXPECT_EQ(nullptr, heap_allocate(static_cast<size_t>(-1)));
}

TEST(Heap, BlocksDoNotOverlapAndAreAligned)
{
    // One byte past a 16-byte boundary, so the heap has to align the first block itself.
    heap_init(arena + 1, sizeof arena - 1);
    char *a = static_cast<char *>(heap_allocate(10));
    char *b = static_cast<char *>(heap_allocate(1));
    char *c = static_cast<char *>(heap_allocate(0));
    ASSERT_TRUE(a && b && c);
    EXPECT_TRUE(aligned(a) && aligned(b) && aligned(c));
    EXPECT_GE(b, a + 10);
    EXPECT_GT(c, b);
}

TEST(Heap, ReleasedBlocksJoinAndAreHandedOutAgain)
{
    heap_init(arena, sizeof arena);
    void *a = heap_allocate(300);
    void *b = heap_allocate(300);
    void *c = heap_allocate(300);
    ASSERT_TRUE(a && b && c);
    // Three blocks of 300 leave at most 124 bytes.
    EXPECT_EQ(nullptr, heap_allocate(600));
    heap_release(a);
    heap_release(b);
    // With c still held, 600 bytes fit only where a and b were.
    void *joined = heap_allocate(600);
    EXPECT_EQ(a, joined) << "two neighbours released make one block";
    heap_release(nullptr);
}

TEST(Heap, TheToolsPatternOfUseNeverRunsOut)
{
    heap_init(arena, sizeof arena);
    // Without reuse the arena would be full by the fourth round.
    for (int i = 0; i < 10000; ++i) {
        void *tail = heap_allocate(257);
        ASSERT_NE(nullptr, tail) << "at round " << i;
        heap_release(tail);
    }
}

TEST(Heap, TooSmallAnAreaHoldsNothing)
{
    heap_init(arena, 4);
    EXPECT_EQ(nullptr, heap_allocate(1));
    heap_init(arena, 0);
    EXPECT_EQ(nullptr, heap_allocate(0));
}

} // namespace
