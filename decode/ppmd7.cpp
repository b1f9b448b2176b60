#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "ppmd7.h"
#include "range_decoder.h"

// The model lives in one block of memory, addressed by 32-bit offsets (0:
// none). Its low end holds the text seen so far, growing up; its high end
// 12-byte units, each a context or a part of a context's array of states,
// taken from free lists of blocks of 1..128 units. The encoder runs the same
// model over the same symbols, so every allocation must succeed or fail as
// its own does: the allocator's rules are the format's.
enum {
    OUT_PIECE = 16 * 1024, // the most decoded at a time
    MIN_ORDER = 2,
    MAX_ORDER = 64,
    MIN_MEMORY = 1 << 11,
    UNIT = 12,
    STATE = 6,
    INDEXES = 38,          // block sizes the free lists keep
    LARGEST_BLOCK = 128,   // units
    MAX_FREQ = 124,
    INT_BITS = 7,
    PERIOD_BITS = 7,
    BIN_SCALE = 1 << (INT_BITS + PERIOD_BITS),
    SEE_ROWS = 25,
    SEE_COLUMNS = 16,
    SYMBOLS = 256
};

// A context (12 bytes at its offset): its number of states, the sum of their
// frequencies and the escape's, its states and the context one shorter. One
// with a single state keeps it in place of the sum and the states.
enum { CONTEXT_STATS = 0, CONTEXT_SUMM = 2, CONTEXT_STATES = 4, CONTEXT_SUFFIX = 8, ONE_STATE = 2 };
// A state (6 bytes): its symbol, its frequency, and what follows it: the
// context one longer, or where in the text it was last seen.
enum { STATE_SYMBOL = 0, STATE_FREQ = 1, STATE_SUCCESSOR = 2 };
// A free block while its blocks are glued together: 0 at the start (where a
// context's count of states is never 0, nor a state's frequency), its units,
// and its neighbours in a list of all of them.
enum { NODE_STAMP = 0, NODE_UNITS = 2, NODE_NEXT = 4, NODE_PREV = 8 };

// Secondary escape estimation: an adaptive estimate of the escape's
// frequency for contexts alike in size and history.
struct See {
    uint16_t summ;
    uint8_t shift;
    uint8_t count;
};

struct Ppmd7State {
    RangeDecoder coder;
    bool coder_started;
    DecodeResult result;        // DECODE_OK until the stream ended or failed
    unsigned char *memory;      // the model's block, `base` bytes before the text
    uint32_t size;              // its bytes as the stream declares them
    uint32_t base;              // where the text starts: the units end 4-aligned
    unsigned max_order;

    // The allocator.
    uint32_t text;              // the next text byte
    uint32_t units_start;       // the lowest unit: the text must stay below it
    uint32_t low_unit;          // the room between these two is not yet given out
    uint32_t high_unit;
    uint32_t glue_count;        // failed searches of the free lists before they are glued again
    uint32_t free_list[INDEXES];
    uint8_t index_units[INDEXES];      // units of the blocks of each list
    uint8_t units_index[LARGEST_BLOCK]; // the list for a block of 1..128 units

    // The model.
    uint32_t min_context;       // the context the next symbol is decoded in
    uint32_t max_context;       // the longest context of the last symbol
    uint32_t found_state;       // the last symbol's state
    unsigned order_fall;
    unsigned init_escape;
    unsigned prev_success;
    unsigned hi_bits_flag;
    int32_t run_length;
    int32_t init_run_length;
    uint8_t stats_index[SYMBOLS];      // a count of states to its row of `see`
    uint8_t stats_bin_index[SYMBOLS];  // a suffix's count of states to a column of `bin_summ`
    uint8_t hi_bits[SYMBOLS];          // 8 for symbols 0x40 and above
    See dummy_see;              // for contexts of all 256 symbols
    See see[SEE_ROWS][SEE_COLUMNS];
    uint16_t bin_summ[128][64]; // the escape's probability in contexts of one state

    unsigned char out[OUT_PIECE];
};

// The escape frequency a context of one state passes on to its first
// successor, by its escape's probability.
static const uint8_t EXP_ESCAPE[16] = { 25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2 };
static const uint16_t INIT_BIN_ESCAPE[8] = { 0x3CDD, 0x1F3F, 0x59BF, 0x48F3,
                                             0x64A1, 0x5ABC, 0x6632, 0x6051 };

// Fields of the memory, by offset. memcpy: units are 4-aligned but states
// only 2-aligned, and a context's one state overlays its other fields.
static uint16_t get16(const Ppmd7State *p, uint32_t at)
{
    uint16_t value;
    memcpy(&value, p->memory + at, 2);
    return value;
}

static void set16(Ppmd7State *p, uint32_t at, unsigned value)
{
    uint16_t narrow = static_cast<uint16_t>(value);
    memcpy(p->memory + at, &narrow, 2);
}

static uint32_t get32(const Ppmd7State *p, uint32_t at)
{
    uint32_t value;
    memcpy(&value, p->memory + at, 4);
    return value;
}

static void set32(Ppmd7State *p, uint32_t at, uint32_t value)
{
    memcpy(p->memory + at, &value, 4);
}

static unsigned num_stats(const Ppmd7State *p, uint32_t c) { return get16(p, c + CONTEXT_STATS); }
static unsigned summ_freq(const Ppmd7State *p, uint32_t c) { return get16(p, c + CONTEXT_SUMM); }
static uint32_t stats(const Ppmd7State *p, uint32_t c) { return get32(p, c + CONTEXT_STATES); }
static uint32_t suffix(const Ppmd7State *p, uint32_t c) { return get32(p, c + CONTEXT_SUFFIX); }
static unsigned symbol(const Ppmd7State *p, uint32_t s) { return p->memory[s + STATE_SYMBOL]; }
static unsigned freq(const Ppmd7State *p, uint32_t s) { return p->memory[s + STATE_FREQ]; }
static uint32_t successor(const Ppmd7State *p, uint32_t s) { return get32(p, s + STATE_SUCCESSOR); }

static void set_freq(Ppmd7State *p, uint32_t s, unsigned value)
{
    p->memory[s + STATE_FREQ] = static_cast<unsigned char>(value);
}

static void set_state(Ppmd7State *p, uint32_t s, unsigned sym, unsigned f, uint32_t next)
{
    p->memory[s + STATE_SYMBOL] = static_cast<unsigned char>(sym);
    set_freq(p, s, f);
    set32(p, s + STATE_SUCCESSOR, next);
}

static void swap_states(Ppmd7State *p, uint32_t a, uint32_t b)
{
    unsigned char held[STATE];
    memcpy(held, p->memory + a, STATE);
    memmove(p->memory + a, p->memory + b, STATE);
    memcpy(p->memory + b, held, STATE);
}

static void copy_state(Ppmd7State *p, uint32_t to, uint32_t from)
{
    memmove(p->memory + to, p->memory + from, STATE);
}

// The allocator.

static unsigned index_of(const Ppmd7State *p, unsigned units) { return p->units_index[units - 1]; }

static void insert_node(Ppmd7State *p, uint32_t node, unsigned index)
{
    set32(p, node, p->free_list[index]);
    p->free_list[index] = node;
}

static uint32_t remove_node(Ppmd7State *p, unsigned index)
{
    uint32_t node = p->free_list[index];
    p->free_list[index] = get32(p, node);
    return node;
}

// Gives back the part of a block of `old_index`'s size past `new_index`'s.
static void split_block(Ppmd7State *p, uint32_t block, unsigned old_index, unsigned new_index)
{
    unsigned units = p->index_units[old_index] - p->index_units[new_index];
    uint32_t rest = block + p->index_units[new_index] * UNIT;
    unsigned index = index_of(p, units);
    if (p->index_units[index] != units) {
        // No list of that size: the largest below, and the few units left.
        unsigned fitting = p->index_units[--index];
        insert_node(p, rest + fitting * UNIT, units - fitting - 1);
    }
    insert_node(p, rest, index);
}

// Merges the free blocks that lie side by side, then sorts them into the
// lists again. The blocks are chained in a list of their own, each stamped
// free with its size; the guards that end a run are the unit at the room's
// low end and a list head past the memory's end.
static void glue_free_blocks(Ppmd7State *p)
{
    uint32_t head = p->base + p->size;
    uint32_t n = head;
    p->glue_count = 255;
    for (unsigned i = 0; i < INDEXES; ++i) {
        uint32_t next = p->free_list[i];
        p->free_list[i] = 0;
        while (next != 0) {
            uint32_t node = next;
            set32(p, node + NODE_NEXT, n);
            set32(p, n + NODE_PREV, node);
            n = node;
            next = get32(p, node);
            set16(p, node + NODE_STAMP, 0);
            set16(p, node + NODE_UNITS, p->index_units[i]);
        }
    }
    set16(p, head + NODE_STAMP, 1);
    set32(p, head + NODE_NEXT, n);
    set32(p, n + NODE_PREV, head);
    if (p->low_unit != p->high_unit)
        set16(p, p->low_unit + NODE_STAMP, 1);

    while (n != head) {
        uint32_t units = get16(p, n + NODE_UNITS);
        for (;;) {
            uint32_t after = n + units * UNIT;
            units += get16(p, after + NODE_UNITS);
            if (get16(p, after + NODE_STAMP) != 0 || units >= 0x10000)
                break;
            uint32_t prev = get32(p, after + NODE_PREV);
            uint32_t next = get32(p, after + NODE_NEXT);
            set32(p, prev + NODE_NEXT, next);
            set32(p, next + NODE_PREV, prev);
            set16(p, n + NODE_UNITS, units);
        }
        n = get32(p, n + NODE_NEXT);
    }

    for (n = get32(p, head + NODE_NEXT); n != head;) {
        uint32_t next = get32(p, n + NODE_NEXT);
        unsigned units = get16(p, n + NODE_UNITS);
        for (; units > LARGEST_BLOCK; units -= LARGEST_BLOCK, n += LARGEST_BLOCK * UNIT)
            insert_node(p, n, INDEXES - 1);
        unsigned index = index_of(p, units);
        if (p->index_units[index] != units) {
            unsigned fitting = p->index_units[--index];
            insert_node(p, n + fitting * UNIT, units - fitting - 1);
        }
        insert_node(p, n, index);
        n = next;
    }
}

// A block of `index`'s size when its list is empty: from a larger list (the
// rest given back), or from the top of the text's room. 0 when there is none.
static uint32_t alloc_units_rare(Ppmd7State *p, unsigned index)
{
    if (p->glue_count == 0) {
        glue_free_blocks(p);
        if (p->free_list[index] != 0)
            return remove_node(p, index);
    }
    unsigned larger = index;
    do {
        if (++larger == INDEXES) {
            uint32_t bytes = p->index_units[index] * UNIT;
            --p->glue_count;
            if (p->units_start - p->text > bytes) {
                p->units_start -= bytes;
                return p->units_start;
            }
            return 0;
        }
    } while (p->free_list[larger] == 0);
    uint32_t block = remove_node(p, larger);
    split_block(p, block, larger, index);
    return block;
}

static uint32_t alloc_units(Ppmd7State *p, unsigned index)
{
    if (p->free_list[index] != 0)
        return remove_node(p, index);
    uint32_t bytes = p->index_units[index] * UNIT;
    if (bytes <= p->high_unit - p->low_unit) {
        uint32_t block = p->low_unit;
        p->low_unit += bytes;
        return block;
    }
    return alloc_units_rare(p, index);
}

static uint32_t alloc_context(Ppmd7State *p)
{
    if (p->high_unit != p->low_unit)
        return p->high_unit -= UNIT;
    if (p->free_list[0] != 0)
        return remove_node(p, 0);
    return alloc_units_rare(p, 0);
}

// The states of a context that lost some, moved to a smaller block where
// one is free, else the block's tail given back.
static uint32_t shrink_units(Ppmd7State *p, uint32_t block, unsigned old_units, unsigned new_units)
{
    unsigned old_index = index_of(p, old_units);
    unsigned new_index = index_of(p, new_units);
    if (old_index == new_index)
        return block;
    if (p->free_list[new_index] != 0) {
        uint32_t moved = remove_node(p, new_index);
        memmove(p->memory + moved, p->memory + block, new_units * UNIT);
        insert_node(p, block, old_index);
        return moved;
    }
    split_block(p, block, old_index, new_index);
    return block;
}

// The model.

// Empties the memory: a root context of all 256 symbols, once each, and the
// estimates as they start.
static void restart_model(Ppmd7State *p)
{
    memset(p->free_list, 0, sizeof p->free_list);
    p->text = p->base;
    p->high_unit = p->text + p->size;
    p->low_unit = p->units_start = p->high_unit - p->size / 8 / UNIT * 7 * UNIT;
    p->glue_count = 0;

    p->order_fall = p->max_order;
    p->run_length = p->init_run_length = -static_cast<int32_t>(p->max_order < 12 ? p->max_order : 12) - 1;
    p->prev_success = 0;

    p->high_unit -= UNIT;
    p->min_context = p->max_context = p->high_unit;
    set32(p, p->min_context + CONTEXT_SUFFIX, 0);
    set16(p, p->min_context + CONTEXT_STATS, SYMBOLS);
    set16(p, p->min_context + CONTEXT_SUMM, SYMBOLS + 1);
    p->found_state = p->low_unit;
    set32(p, p->min_context + CONTEXT_STATES, p->low_unit);
    for (unsigned i = 0; i < SYMBOLS; ++i)
        set_state(p, p->low_unit + i * STATE, i, 1, 0);
    p->low_unit += SYMBOLS / 2 * UNIT;

    for (unsigned i = 0; i < 128; ++i)
        for (unsigned k = 0; k < 8; ++k)
            for (unsigned m = 0; m < 64; m += 8)
                p->bin_summ[i][k + m] = static_cast<uint16_t>(BIN_SCALE - INIT_BIN_ESCAPE[k] / (i + 2));
    for (unsigned i = 0; i < SEE_ROWS; ++i)
        for (See &see : p->see[i]) {
            see.shift = PERIOD_BITS - 4;
            see.summ = static_cast<uint16_t>((5 * i + 10) << see.shift);
            see.count = 4;
        }
}

// The state of `sym` in context `c`, or 0 when it has none (never so in a
// sound model: every symbol of a context is in its suffix too).
static uint32_t state_of(const Ppmd7State *p, uint32_t c, unsigned sym)
{
    unsigned count = num_stats(p, c);
    if (count == 1)
        return symbol(p, c + ONE_STATE) == sym ? c + ONE_STATE : 0;
    uint32_t s = stats(p, c);
    for (unsigned i = 0; i < count; ++i, s += STATE)
        if (symbol(p, s) == sym)
            return s;
    return 0;
}

enum { MODEL_FULL = 0, MODEL_BROKEN = 1 }; // create_successors' failures, below any offset

// The contexts one symbol longer than those from the last symbol's down to
// the first that has one: the longest, or MODEL_FULL / MODEL_BROKEN.
static uint32_t create_successors(Ppmd7State *p, bool skip)
{
    uint32_t c = p->min_context;
    uint32_t up_branch = successor(p, p->found_state);
    unsigned sym = symbol(p, p->found_state);
    uint32_t chain[MAX_ORDER + 1];
    unsigned chained = 0;
    if (!skip)
        chain[chained++] = p->found_state;
    while (suffix(p, c) != 0) {
        c = suffix(p, c);
        uint32_t s = state_of(p, c, sym);
        if (s == 0 || chained == MAX_ORDER + 1)
            return MODEL_BROKEN;
        if (successor(p, s) != up_branch) {
            c = successor(p, s);
            if (chained == 0)
                return c;
            break;
        }
        chain[chained++] = s;
    }

    // The symbol that followed in the text, with a frequency guessed from
    // the one it has in `c`.
    if (up_branch == 0 || up_branch >= p->units_start)
        return MODEL_BROKEN;
    unsigned up_symbol = p->memory[up_branch];
    unsigned up_freq;
    if (num_stats(p, c) == 1) {
        up_freq = freq(p, c + ONE_STATE);
    } else {
        uint32_t s = state_of(p, c, up_symbol);
        if (s == 0)
            return MODEL_BROKEN;
        uint32_t cf = freq(p, s) - 1;
        uint32_t s0 = summ_freq(p, c) - num_stats(p, c) - cf;
        if (2 * cf <= s0)
            up_freq = 1 + (5 * cf > s0);
        else
            up_freq = 1 + (2 * cf + 3 * s0 - 1) / (2 * s0);
    }

    while (chained > 0) {
        uint32_t child = alloc_context(p);
        if (child == 0)
            return MODEL_FULL;
        set16(p, child + CONTEXT_STATS, 1);
        set_state(p, child + ONE_STATE, up_symbol, up_freq, up_branch + 1);
        set32(p, child + CONTEXT_SUFFIX, c);
        set32(p, chain[--chained] + STATE_SUCCESSOR, child);
        c = child;
    }
    return c;
}

// Halves the frequencies of the current context, its states sorted by them
// again and those that reach 0 dropped.
static void rescale(Ppmd7State *p)
{
    uint32_t c = p->min_context;
    uint32_t first = stats(p, c);
    uint32_t s = p->found_state;
    for (; s != first; s -= STATE)
        swap_states(p, s, s - STATE);
    unsigned escape = summ_freq(p, c) - freq(p, s);
    unsigned adder = p->order_fall != 0;
    set_freq(p, s, (freq(p, s) + 4 + adder) >> 1);
    unsigned sum = freq(p, s);
    unsigned count = num_stats(p, c);
    for (unsigned i = 1; i < count; ++i) {
        s += STATE;
        escape -= freq(p, s);
        set_freq(p, s, (freq(p, s) + adder) >> 1);
        sum += freq(p, s);
        if (freq(p, s) > freq(p, s - STATE)) {
            unsigned char held[STATE];
            memcpy(held, p->memory + s, STATE);
            uint32_t to = s;
            do {
                copy_state(p, to, to - STATE);
                to -= STATE;
            } while (to != first && held[STATE_FREQ] > freq(p, to - STATE));
            memcpy(p->memory + to, held, STATE);
        }
    }
    if (freq(p, s) == 0) {
        unsigned zeros = 0;
        do {
            ++zeros;
            s -= STATE;
        } while (freq(p, s) == 0);
        escape += zeros;
        unsigned kept = count - zeros;
        set16(p, c + CONTEXT_STATS, kept);
        if (kept == 1) {
            unsigned char held[STATE];
            memcpy(held, p->memory + first, STATE);
            do {
                held[STATE_FREQ] = static_cast<unsigned char>(held[STATE_FREQ] - (held[STATE_FREQ] >> 1));
                escape >>= 1;
            } while (escape > 1);
            insert_node(p, first, index_of(p, (count + 1) >> 1));
            p->found_state = c + ONE_STATE;
            memcpy(p->memory + p->found_state, held, STATE);
            return;
        }
        unsigned old_units = (count + 1) >> 1;
        unsigned new_units = (kept + 1) >> 1;
        if (old_units != new_units)
            set32(p, c + CONTEXT_STATES, shrink_units(p, first, old_units, new_units));
    }
    set16(p, c + CONTEXT_SUMM, sum + escape - (escape >> 1));
    p->found_state = stats(p, c);
}

// Adds the last symbol to the contexts from the longest down to the one it
// was found in, and moves to the next longest: false when the model is
// broken (never so when sound).
static bool update_model(Ppmd7State *p)
{
    uint32_t found = p->found_state;
    unsigned found_symbol = symbol(p, found);
    unsigned found_freq = freq(p, found);
    uint32_t f_successor = successor(p, found);

    if (found_freq < MAX_FREQ / 4 && suffix(p, p->min_context) != 0) {
        uint32_t c = suffix(p, p->min_context);
        if (num_stats(p, c) == 1) {
            uint32_t s = c + ONE_STATE;
            if (freq(p, s) < 32)
                set_freq(p, s, freq(p, s) + 1);
        } else {
            uint32_t s = state_of(p, c, found_symbol);
            if (s == 0)
                return false;
            if (s != stats(p, c) && freq(p, s) >= freq(p, s - STATE)) {
                swap_states(p, s, s - STATE);
                s -= STATE;
            }
            if (freq(p, s) < MAX_FREQ - 9) {
                set_freq(p, s, freq(p, s) + 2);
                set16(p, c + CONTEXT_SUMM, summ_freq(p, c) + 2);
            }
        }
    }

    if (p->order_fall == 0) {
        uint32_t c = create_successors(p, true);
        if (c == MODEL_BROKEN)
            return false;
        if (c == MODEL_FULL) {
            restart_model(p);
            return true;
        }
        p->min_context = p->max_context = c;
        set32(p, p->found_state + STATE_SUCCESSOR, c);
        return true;
    }

    p->memory[p->text++] = static_cast<unsigned char>(found_symbol);
    uint32_t next = p->text;
    if (p->text >= p->units_start) {
        restart_model(p);
        return true;
    }

    if (f_successor != 0) {
        if (f_successor <= next) {
            // Still a place in the text: the contexts it stands for are made now.
            uint32_t c = create_successors(p, false);
            if (c == MODEL_BROKEN)
                return false;
            if (c == MODEL_FULL) {
                restart_model(p);
                return true;
            }
            f_successor = c;
        }
        if (--p->order_fall == 0) {
            next = f_successor;
            p->text -= p->max_context != p->min_context;
        }
    } else {
        set32(p, found + STATE_SUCCESSOR, next);
        f_successor = p->min_context;
    }

    unsigned ns = num_stats(p, p->min_context);
    unsigned s0 = summ_freq(p, p->min_context) - ns - (found_freq - 1);
    for (uint32_t c = p->max_context; c != p->min_context; c = suffix(p, c)) {
        if (c == 0)
            return false;
        unsigned ns1 = num_stats(p, c);
        if (ns1 != 1) {
            if ((ns1 & 1) == 0) {
                // The states fill their units: one more unit.
                unsigned old_units = ns1 >> 1;
                unsigned index = index_of(p, old_units);
                if (index != index_of(p, old_units + 1)) {
                    uint32_t block = alloc_units(p, index + 1);
                    if (block == 0) {
                        restart_model(p);
                        return true;
                    }
                    uint32_t old_block = stats(p, c);
                    memmove(p->memory + block, p->memory + old_block, old_units * UNIT);
                    insert_node(p, old_block, index);
                    set32(p, c + CONTEXT_STATES, block);
                }
            }
            unsigned summ = summ_freq(p, c);
            summ += (2 * ns1 < ns) + 2 * ((4 * ns1 <= ns) & (summ <= 8 * ns1));
            set16(p, c + CONTEXT_SUMM, summ);
        } else {
            uint32_t block = alloc_units(p, 0);
            if (block == 0) {
                restart_model(p);
                return true;
            }
            copy_state(p, block, c + ONE_STATE);
            set32(p, c + CONTEXT_STATES, block);
            unsigned f = freq(p, block);
            set_freq(p, block, f < MAX_FREQ / 4 - 1 ? f << 1 : MAX_FREQ - 4);
            set16(p, c + CONTEXT_SUMM, freq(p, block) + p->init_escape + (ns > 3));
        }
        uint32_t summ = summ_freq(p, c);
        uint32_t cf = 2 * static_cast<uint32_t>(found_freq) * (summ + 6);
        uint32_t sf = static_cast<uint32_t>(s0) + summ;
        if (cf < 6 * sf) {
            cf = 1 + (cf > sf) + (cf >= 4 * sf);
            summ += 3;
        } else {
            cf = 4 + (cf >= 9 * sf) + (cf >= 12 * sf) + (cf >= 15 * sf);
            summ += cf;
        }
        set16(p, c + CONTEXT_SUMM, summ);
        set_state(p, stats(p, c) + ns1 * STATE, found_symbol, cf, next);
        set16(p, c + CONTEXT_STATS, ns1 + 1);
    }
    p->max_context = p->min_context = f_successor;
    return true;
}

// After a symbol: on to its successor where that is a context and no
// longer one is due, else through update_model().
static bool next_context(Ppmd7State *p)
{
    uint32_t c = successor(p, p->found_state);
    if (p->order_fall == 0 && c > p->text) {
        p->min_context = p->max_context = c;
        return true;
    }
    return update_model(p);
}

// Decoding.

static bool range_decode(RangeDecoder *coder, uint32_t start, uint32_t size)
{
    coder->code -= start * coder->range;
    coder->range *= size;
    return range_normalize(coder);
}

// The state count of a context's suffix, where it has one.
static bool suffix_stats(const Ppmd7State *p, unsigned *count)
{
    uint32_t s = suffix(p, p->min_context);
    if (s == 0)
        return false;
    *count = num_stats(p, s);
    return true;
}

enum { SYMBOL_END = -1, SYMBOL_DAMAGED = -2, SYMBOL_INPUT_FAILED = -3 };

// An escape from a context of one state, or its symbol.
static int decode_binary(Ppmd7State *p, bool masked[SYMBOLS])
{
    uint32_t one = p->min_context + ONE_STATE;
    unsigned suffix_count;
    if (!suffix_stats(p, &suffix_count))
        return SYMBOL_DAMAGED;
    p->hi_bits_flag = p->hi_bits[symbol(p, p->found_state)];
    uint16_t *prob = &p->bin_summ[freq(p, one) - 1]
                                 [p->prev_success + p->stats_bin_index[suffix_count - 1]
                                  + p->hi_bits_flag + 2 * p->hi_bits[symbol(p, one)]
                                  + (p->run_length < 0 ? 0x20 : 0)];
    RangeDecoder *coder = &p->coder;
    uint32_t bound = (coder->range >> (INT_BITS + PERIOD_BITS)) * *prob;
    unsigned mean = (*prob + (1 << (PERIOD_BITS - 2))) >> PERIOD_BITS;
    if (coder->code < bound) {
        coder->range = bound;
        if (!range_normalize(coder))
            return SYMBOL_INPUT_FAILED;
        *prob = static_cast<uint16_t>(*prob + (1 << INT_BITS) - mean);
        p->found_state = one;
        unsigned sym = symbol(p, one);
        set_freq(p, one, freq(p, one) + (freq(p, one) < 128));
        p->prev_success = 1;
        ++p->run_length;
        return next_context(p) ? static_cast<int>(sym) : SYMBOL_DAMAGED;
    }
    coder->code -= bound;
    coder->range -= bound;
    if (!range_normalize(coder))
        return SYMBOL_INPUT_FAILED;
    *prob = static_cast<uint16_t>(*prob - mean);
    p->init_escape = EXP_ESCAPE[*prob >> 10];
    memset(masked, 0, SYMBOLS);
    masked[symbol(p, one)] = true;
    p->prev_success = 0;
    return SYMBOL_END; // an escape
}

// In a context of many states: its symbol, or an escape with its symbols
// masked.
static int decode_in_context(Ppmd7State *p, bool masked[SYMBOLS])
{
    RangeDecoder *coder = &p->coder;
    uint32_t c = p->min_context;
    unsigned total = summ_freq(p, c);
    coder->range /= total;
    if (coder->range == 0)
        return SYMBOL_DAMAGED;
    uint32_t count = coder->code / coder->range;
    uint32_t s = stats(p, c);
    uint32_t high = freq(p, s);
    if (count < high) {
        if (!range_decode(coder, 0, high))
            return SYMBOL_INPUT_FAILED;
        p->found_state = s;
        unsigned sym = symbol(p, s);
        p->prev_success = 2 * high > total;
        p->run_length += p->prev_success;
        set16(p, c + CONTEXT_SUMM, total + 4);
        set_freq(p, s, high + 4);
        if (freq(p, s) > MAX_FREQ)
            rescale(p);
        return next_context(p) ? static_cast<int>(sym) : SYMBOL_DAMAGED;
    }
    p->prev_success = 0;
    unsigned states = num_stats(p, c);
    for (unsigned i = 1; i < states; ++i) {
        s += STATE;
        high += freq(p, s);
        if (high > count) {
            unsigned f = freq(p, s);
            if (!range_decode(coder, high - f, f))
                return SYMBOL_INPUT_FAILED;
            p->found_state = s;
            unsigned sym = symbol(p, s);
            set_freq(p, s, f + 4);
            set16(p, c + CONTEXT_SUMM, total + 4);
            if (freq(p, s) > freq(p, s - STATE)) {
                swap_states(p, s, s - STATE);
                p->found_state = s -= STATE;
                if (freq(p, s) > MAX_FREQ)
                    rescale(p);
            }
            return next_context(p) ? static_cast<int>(sym) : SYMBOL_DAMAGED;
        }
    }
    if (count >= total)
        return SYMBOL_DAMAGED;
    p->hi_bits_flag = p->hi_bits[symbol(p, p->found_state)];
    if (!range_decode(coder, high, total - high))
        return SYMBOL_INPUT_FAILED;
    memset(masked, 0, SYMBOLS);
    for (unsigned i = 0; i < states; ++i, s -= STATE)
        masked[symbol(p, s)] = true;
    return SYMBOL_END; // an escape
}

// The escape's frequency in the current context with `masked_count` of its
// symbols masked, and the estimate it came from.
static See *escape_estimate(Ppmd7State *p, unsigned masked_count, uint32_t *escape)
{
    uint32_t c = p->min_context;
    unsigned count = num_stats(p, c);
    if (count == SYMBOLS) {
        *escape = 1;
        return &p->dummy_see;
    }
    unsigned unmasked = count - masked_count;
    unsigned suffix_count;
    if (!suffix_stats(p, &suffix_count))
        return nullptr;
    See *see = &p->see[p->stats_index[unmasked - 1]]
                      [(unmasked < suffix_count - count) + 2 * (summ_freq(p, c) < 11 * count)
                       + 4 * (masked_count > unmasked) + p->hi_bits_flag];
    unsigned r = see->summ >> see->shift;
    see->summ = static_cast<uint16_t>(see->summ - r);
    *escape = r + (r == 0);
    return see;
}

// After an escape: the symbol among those of the shorter contexts that are
// not masked yet, SYMBOL_END past the root, or a failure.
static int decode_masked(Ppmd7State *p, bool masked[SYMBOLS])
{
    RangeDecoder *coder = &p->coder;
    for (;;) {
        unsigned masked_count = num_stats(p, p->min_context);
        do {
            ++p->order_fall;
            uint32_t up = suffix(p, p->min_context);
            if (up == 0)
                return SYMBOL_END;
            p->min_context = up;
        } while (num_stats(p, p->min_context) == masked_count);

        uint32_t c = p->min_context;
        unsigned count = num_stats(p, c);
        if (count < masked_count)
            return SYMBOL_DAMAGED;
        uint32_t candidates[SYMBOLS];
        unsigned found = 0;
        uint32_t high = 0;
        uint32_t s = stats(p, c);
        for (unsigned i = 0; found < count - masked_count; ++i, s += STATE) {
            if (i == count)
                return SYMBOL_DAMAGED;
            if (!masked[symbol(p, s)]) {
                candidates[found++] = s;
                high += freq(p, s);
            }
        }
        uint32_t escape;
        See *see = escape_estimate(p, masked_count, &escape);
        if (see == nullptr)
            return SYMBOL_DAMAGED;
        uint32_t total = escape + high;
        coder->range /= total;
        if (coder->range == 0)
            return SYMBOL_DAMAGED;
        uint32_t point = coder->code / coder->range;
        if (point < high) {
            uint32_t at = 0;
            unsigned i = 0;
            while ((at += freq(p, candidates[i])) <= point)
                ++i;
            s = candidates[i];
            unsigned f = freq(p, s);
            if (!range_decode(coder, at - f, f))
                return SYMBOL_INPUT_FAILED;
            if (see->shift < PERIOD_BITS && --see->count == 0) {
                see->summ = static_cast<uint16_t>(see->summ << 1);
                see->count = static_cast<uint8_t>(3 << see->shift++);
            }
            p->found_state = s;
            unsigned sym = symbol(p, s);
            set_freq(p, s, f + 4);
            set16(p, c + CONTEXT_SUMM, summ_freq(p, c) + 4);
            if (freq(p, s) > MAX_FREQ)
                rescale(p);
            p->run_length = p->init_run_length;
            return update_model(p) ? static_cast<int>(sym) : SYMBOL_DAMAGED;
        }
        if (point >= total)
            return SYMBOL_DAMAGED;
        if (!range_decode(coder, high, total - high))
            return SYMBOL_INPUT_FAILED;
        see->summ = static_cast<uint16_t>(see->summ + total);
        for (unsigned i = 0; i < found; ++i)
            masked[symbol(p, candidates[i])] = true;
    }
}

// The next symbol: 0..255, or SYMBOL_END, SYMBOL_DAMAGED, SYMBOL_INPUT_FAILED.
static int decode_symbol(Ppmd7State *p)
{
    bool masked[SYMBOLS];
    int sym = num_stats(p, p->min_context) == 1 ? decode_binary(p, masked)
                                                 : decode_in_context(p, masked);
    if (sym != SYMBOL_END)
        return sym;
    return decode_masked(p, masked);
}

static void build_tables(Ppmd7State *p)
{
    unsigned k = 0;
    for (unsigned i = 0; i < INDEXES; ++i) {
        // Sizes 1..4 step 1, then 6..12 step 2, 15..24 step 3, 28..128 step 4.
        unsigned step = i >= 12 ? 4 : (i >> 2) + 1;
        for (; step > 0; --step)
            p->units_index[k++] = static_cast<uint8_t>(i);
        p->index_units[i] = static_cast<uint8_t>(k);
    }
    p->stats_bin_index[0] = 0;
    p->stats_bin_index[1] = 2;
    memset(p->stats_bin_index + 2, 4, 9);
    memset(p->stats_bin_index + 11, 6, SYMBOLS - 11);
    // Rows 0, 1, 2 for 1..3 states, then rows of 1, 2, 3, ... counts each.
    for (unsigned i = 0; i < 3; ++i)
        p->stats_index[i] = static_cast<uint8_t>(i);
    unsigned row = 3;
    unsigned left = 1;
    for (unsigned i = 3; i < SYMBOLS; ++i) {
        p->stats_index[i] = static_cast<uint8_t>(row);
        if (--left == 0)
            left = ++row - 2;
    }
    memset(p->hi_bits, 0, 0x40);
    memset(p->hi_bits + 0x40, 8, SYMBOLS - 0x40);
}

DecodeResult ppmd7_start(Ppmd7State **state, unsigned order, uint32_t memory_bytes,
                         BytePull input)
{
    *state = nullptr;
    if (order < MIN_ORDER || order > MAX_ORDER || memory_bytes < MIN_MEMORY)
        return DECODE_DAMAGED;
    if (memory_bytes > PPMD7_MEMORY_MAX)
        return DECODE_NO_MEMORY;
    Ppmd7State *p = static_cast<Ppmd7State *>(malloc(sizeof(Ppmd7State)));
    if (p == nullptr)
        return DECODE_NO_MEMORY;
    p->base = 4 - (memory_bytes & 3);
    // The text's start, the model, and the glue's list head past its end.
    p->memory = static_cast<unsigned char *>(malloc(p->base + memory_bytes + UNIT));
    if (p->memory == nullptr) {
        free(p);
        return DECODE_NO_MEMORY;
    }
    reader_open(&p->coder.input, input);
    p->coder_started = false;
    p->result = DECODE_OK;
    p->size = memory_bytes;
    p->max_order = order;
    build_tables(p);
    restart_model(p);
    p->dummy_see.shift = PERIOD_BITS;
    p->dummy_see.summ = 0;
    p->dummy_see.count = 64;
    *state = p;
    return DECODE_OK;
}

DecodeResult ppmd7_next(Ppmd7State *state, size_t wanted, const unsigned char **data,
                        size_t *length)
{
    Ppmd7State *p = state;
    if (p->result == DECODE_OK && !p->coder_started) {
        p->result = range_start(&p->coder);
        p->coder_started = p->result == DECODE_OK;
    }
    size_t limit = wanted < OUT_PIECE ? wanted : size_t{ OUT_PIECE };
    size_t count = 0;
    while (p->result == DECODE_OK && count < limit) {
        int sym = decode_symbol(p);
        if (sym >= 0)
            p->out[count++] = static_cast<unsigned char>(sym);
        else if (sym == SYMBOL_END)
            p->result = DECODE_END;
        else if (sym == SYMBOL_INPUT_FAILED)
            p->result = reader_failure(&p->coder.input);
        else
            p->result = DECODE_DAMAGED;
    }
    if (count > 0) {
        // What came before an end or a failure is handed out first.
        *data = p->out;
        *length = count;
        return DECODE_OK;
    }
    return p->result;
}

void ppmd7_end(Ppmd7State *state)
{
    if (state == nullptr)
        return;
    free(state->memory);
    free(state);
}
