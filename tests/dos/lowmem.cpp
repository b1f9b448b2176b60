// LOWMEM PARAGRAPHS RUNS PROGRAM [WORD...]: runs PROGRAM RUNS times in a row
// in little memory, and checks that it kept to the block DOS gave it.
//
// Before each run the allocation strategy is last fit and one block takes
// all of the largest free block but PARAGRAPHS, so DOS loads the program
// into the PARAGRAPHS left below that block. The program gets the words as
// its command tail and this helper's streams and environment. The block
// above it is filled with a pattern, which must be whole after the run; after
// the last run the arena, the largest free block and the interrupt vectors
// must be as they were before the first. Ends with the program's exit status,
// the same in every run, or with FAILED after a line on standard error.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "runcase_services.h"

enum {
    FAILED = 255,
    SEGMENT_PARAGRAPHS = 0x1000, // the 64 KiB this helper keeps; all a .COM addresses
    PARAGRAPH = 16,
    TAIL_TEXT_MAX = 126,
    ARENA_MAX = 64,              // arena headers compared
    PATTERN = 0xA5,              // the memory above the program's block
    CHUNK_PARAGRAPHS = 0x100,    // checked 4 KiB at a time
    VECTOR_TABLE_SIZE = 1024,    // 256 far pointers at 0:0
    // DOS sets vector 22h, the terminate address, from the PSP of a program
    // that ends: after a run it points back into this helper.
    TERMINATE_VECTOR = 0x22,
    FAR_POINTER_SIZE = 4,
    PSP_START = 0x20CD,          // INT 20h: the first word of every PSP
    // Whatever the size of a .COM's block, DOSBox's loader leaves the last
    // bytes of its segment as the stack it starts the program with: the far
    // address of its first instruction below a word 0 for a final RET.
    LOADER_STACK_OFFSET = 0xFFFA
};

// The first bytes of an arena header, as DOS lays them out.
struct __attribute__((packed)) ArenaHeader {
    char type;           // 'M', or 'Z' for the last
    DosWord owner;       // a PSP's segment, 0 when free
    DosWord paragraphs;  // after the header
};

struct Arena {
    int count;
    DosWord segments[ARENA_MAX];
    ArenaHeader headers[ARENA_MAX];
};

static char tail[1 + TAIL_TEXT_MAX + 1]; // length, text, CR
static unsigned char blank_fcb[2 * PARAGRAPH];
static unsigned char chunk[CHUNK_PARAGRAPHS * PARAGRAPH];
static unsigned char vectors_before[VECTOR_TABLE_SIZE];
static unsigned char vectors_after[VECTOR_TABLE_SIZE];
static Arena arena_before;
static Arena arena_after;

[[noreturn]] static void fail(const char *what)
{
    fputs("LOWMEM: ", stderr);
    fputs(what, stderr);
    fputs("\n", stderr);
    exit(FAILED);
}

static unsigned long decimal(const char *text)
{
    unsigned long value = 0;
    if (*text == '\0')
        fail("a count is not a number");
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9')
            fail("a count is not a number");
        value = value * 10 + static_cast<unsigned long>(*text - '0');
    }
    return value;
}

static DosWord largest_free_block()
{
    DosWord segment = 0, largest = 0;
    if (dos_allocate(0xFFFF, &segment, &largest) == 0)
        fail("DOS handed out a block of 1 MiB");
    return largest;
}

// The arena from its first header, as DOS has it after an allocation has
// joined neighbouring free blocks.
static void read_arena(Arena *arena)
{
    largest_free_block();
    arena->count = 0;
    DosWord segment = dos_first_arena_header();
    for (;;) {
        if (arena->count == ARENA_MAX)
            fail("the arena has too many blocks");
        ArenaHeader *header = &arena->headers[arena->count];
        dos_copy_from_far(segment, 0, header, sizeof *header);
        arena->segments[arena->count++] = segment;
        if (header->type == 'Z')
            return;
        if (header->type != 'M')
            fail("the arena is damaged");
        segment = static_cast<DosWord>(segment + header->paragraphs + 1);
    }
}

static bool same_arena(const Arena *a, const Arena *b)
{
    return a->count == b->count
           && memcmp(a->segments, b->segments, a->count * sizeof a->segments[0]) == 0
           && memcmp(a->headers, b->headers, a->count * sizeof a->headers[0]) == 0;
}

// The segment of the last PSP below `limit` in the arena as the run left it,
// before its free blocks are joined: the program's, its block now free.
static DosWord program_segment_below(DosWord limit)
{
    DosWord found = 0;
    DosWord segment = dos_first_arena_header();
    for (int i = 0; i < ARENA_MAX; ++i) {
        ArenaHeader header;
        dos_copy_from_far(segment, 0, &header, sizeof header);
        DosWord block = static_cast<DosWord>(segment + 1);
        if (block >= limit || (header.type != 'M' && header.type != 'Z'))
            break;
        DosWord first_word = 0;
        dos_copy_from_far(block, 0, &first_word, sizeof first_word);
        if (first_word == PSP_START)
            found = block;
        if (header.type == 'Z')
            break;
        segment = static_cast<DosWord>(block + header.paragraphs);
    }
    if (found == 0)
        fail("the program's PSP is not below the block above it");
    return found;
}

// True when the `paragraphs` from `above` hold the pattern, but for the
// stack of DOSBox's loader at the end of the program's segment.
static bool pattern_whole(DosWord above, DosWord paragraphs, DosWord program)
{
    unsigned long loader_stack = static_cast<unsigned long>(program) * PARAGRAPH
                                 + LOADER_STACK_OFFSET;
    for (DosWord done = 0; done < paragraphs; done += CHUNK_PARAGRAPHS) {
        DosWord segment = static_cast<DosWord>(above + done);
        dos_copy_from_far(segment, 0, chunk, sizeof chunk);
        unsigned long start = static_cast<unsigned long>(segment) * PARAGRAPH;
        for (unsigned i = 0; i < sizeof chunk; ++i) {
            unsigned long address = start + i;
            if (chunk[i] != PATTERN && (address < loader_stack || address > loader_stack + 5))
                return false;
        }
    }
    return true;
}

// One run in the `left` paragraphs below a block of the rest: its status.
static int run_in_little_memory(const char *program, DosExecBlock *block, DosWord left)
{
    DosWord strategy = dos_allocation_strategy();
    if (dos_set_allocation_strategy(DOS_LAST_FIT) != 0)
        fail("the allocation strategy cannot be set");
    DosWord largest = largest_free_block();
    DosWord above = 0, room = 0;
    if (largest < left + SEGMENT_PARAGRAPHS
        || dos_allocate(static_cast<DosWord>(largest - left), &above, &room) != 0)
        fail("there is not that much memory to leave");
    // As far as a .COM loaded below could reach with its own segment.
    for (DosWord done = 0; done < SEGMENT_PARAGRAPHS; done += CHUNK_PARAGRAPHS)
        dos_fill_far(static_cast<DosWord>(above + done), 0, PATTERN, sizeof chunk);

    int error = dos_execute(program, block);
    dos_set_allocation_strategy(strategy);
    if (error != 0)
        fail("the program cannot be run in that little memory");
    int status = dos_child_status();
    if (!pattern_whole(above, SEGMENT_PARAGRAPHS, program_segment_below(above)))
        fail("the program wrote past its block");
    if (dos_free(above) != 0)
        fail("the arena header above the program's block is damaged");
    return status;
}

// The words from `words` on, blank-separated, as a command tail.
static void set_tail(char **words)
{
    size_t length = 0;
    for (char **word = words; *word != nullptr; ++word) {
        size_t size = strlen(*word);
        if (length + (length > 0) + size > TAIL_TEXT_MAX)
            fail("the command tail is too long");
        if (length > 0)
            tail[1 + length++] = ' ';
        memcpy(tail + 1 + length, *word, size);
        length += size;
    }
    tail[0] = static_cast<char>(length);
    tail[1 + length] = '\r';
}

int main(int argc, char **argv)
{
    if (argc < 4)
        fail("usage: LOWMEM PARAGRAPHS RUNS PROGRAM [WORD...]");
    unsigned long left = decimal(argv[1]);
    unsigned long runs = decimal(argv[2]);
    if (left >= SEGMENT_PARAGRAPHS || runs == 0)
        fail("leave less than 64 KiB, for one run or more");
    if (dos_resize_block(dos_program_segment(), SEGMENT_PARAGRAPHS) != 0)
        fail("this helper's block cannot be made 64 KiB");
    set_tail(argv + 4);

    DosExecBlock block = {};
    block.tail_offset = static_cast<DosWord>(reinterpret_cast<size_t>(tail));
    block.fcb1_offset = block.fcb2_offset = static_cast<DosWord>(reinterpret_cast<size_t>(blank_fcb));
    block.tail_segment = block.fcb1_segment = block.fcb2_segment = dos_program_segment();

    read_arena(&arena_before);
    DosWord largest_before = largest_free_block();
    dos_copy_from_far(0, 0, vectors_before, sizeof vectors_before);
    int first_status = -1;
    for (unsigned long run = 0; run < runs; ++run) {
        int status = run_in_little_memory(argv[3], &block, static_cast<DosWord>(left));
        if (first_status >= 0 && status != first_status)
            fail("the runs ended with different statuses");
        first_status = status;
    }
    read_arena(&arena_after);
    if (!same_arena(&arena_before, &arena_after) || largest_free_block() != largest_before)
        fail("the arena is not as it was");
    dos_copy_from_far(0, 0, vectors_after, sizeof vectors_after);
    memcpy(vectors_after + TERMINATE_VECTOR * FAR_POINTER_SIZE,
           vectors_before + TERMINATE_VECTOR * FAR_POINTER_SIZE, FAR_POINTER_SIZE);
    if (memcmp(vectors_before, vectors_after, sizeof vectors_before) != 0)
        fail("the interrupt vectors are not as they were");
    exit(first_status);
}
