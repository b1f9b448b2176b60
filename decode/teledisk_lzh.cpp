#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "teledisk_lzh.h"

enum {
    WINDOW = 4096,
    WINDOW_MASK = WINDOW - 1,
    LOOKAHEAD = 60,   // the longest match
    THRESHOLD = 2,    // a match is longer than this
    LITERALS = 256,
    SYMBOLS = LITERALS - THRESHOLD + LOOKAHEAD, // 314: literals, then lengths 3..60
    NODES = 2 * SYMBOLS - 1,                    // of the Huffman tree
    ROOT = NODES - 1,
    REBUILD_AT = 0x8000, // the root's count at which every count is halved and the tree rebuilt
    DISTANCE_LOW_BITS = 6,
    PIECE = 16 * 1024,   // decoded bytes made ready at a call at most
    OUTPUT_CAPACITY = PIECE + LOOKAHEAD
};

// The prefix code of a distance's upper 6 bits, shortest codes first and
// the values in order: how many values take each length.
struct DistanceGroup {
    uint8_t values;
    uint8_t bits;
};
static const DistanceGroup DISTANCE_GROUPS[] = { { 1, 3 },  { 3, 4 },  { 8, 5 },
                                                  { 12, 6 }, { 24, 7 }, { 16, 8 } };

struct TeleDiskLzhState {
    uint32_t bits;       // the next bits from the high end
    unsigned bit_count;
    DecodeResult failure;         // DECODE_OK, or what every call answers from now on
    unsigned position;   // where the window's next byte goes
    size_t ready_start;  // decoded bytes not yet handed out
    size_t ready_end;
    // The tree: nodes by count, ascending; a node's child is its first
    // child (the second follows it), or NODES + symbol for a leaf; parents
    // of nodes and then of leaves (NODES + symbol).
    uint32_t count[NODES + 1]; // the last one stops searches
    uint16_t child[NODES];
    uint16_t parent[NODES + SYMBOLS];
    unsigned char window[WINDOW];
    unsigned char ready[OUTPUT_CAPACITY];
};

static void start_tree(TeleDiskLzhState *state)
{
    for (int symbol = 0; symbol < SYMBOLS; ++symbol) {
        state->count[symbol] = 1;
        state->child[symbol] = static_cast<uint16_t>(symbol + NODES);
        state->parent[symbol + NODES] = static_cast<uint16_t>(symbol);
    }
    for (int first = 0, node = SYMBOLS; node <= ROOT; first += 2, ++node) {
        state->count[node] = state->count[first] + state->count[first + 1];
        state->child[node] = static_cast<uint16_t>(first);
        state->parent[first] = state->parent[first + 1] = static_cast<uint16_t>(node);
    }
    state->count[NODES] = 0xFFFF;
    state->parent[ROOT] = 0;
}

DecodeResult teledisk_lzh_start(TeleDiskLzhState **state)
{
    TeleDiskLzhState *started = static_cast<TeleDiskLzhState *>(malloc(sizeof(TeleDiskLzhState)));
    if (started == nullptr)
        return DECODE_NO_MEMORY;
    started->bits = 0;
    started->bit_count = 0;
    started->failure = DECODE_OK;
    started->position = WINDOW - LOOKAHEAD;
    started->ready_start = 0;
    started->ready_end = 0;
    memset(started->window, ' ', sizeof started->window);
    start_tree(started);
    *state = started;
    return DECODE_OK;
}

void teledisk_lzh_end(TeleDiskLzhState *state)
{
    free(state);
}

// Halves every leaf's count and builds the tree anew over them, each new
// node placed after the nodes of no greater count.
static void rebuild_tree(TeleDiskLzhState *state)
{
    int leaves = 0;
    for (int node = 0; node < NODES; ++node)
        if (state->child[node] >= NODES) {
            state->count[leaves] = (state->count[node] + 1) / 2;
            state->child[leaves] = state->child[node];
            ++leaves;
        }
    for (int first = 0, node = SYMBOLS; node < NODES; first += 2, ++node) {
        uint32_t sum = state->count[first] + state->count[first + 1];
        int at = node;
        while (sum < state->count[at - 1])
            --at;
        size_t moved = static_cast<size_t>(node - at);
        memmove(&state->count[at + 1], &state->count[at], moved * sizeof state->count[0]);
        memmove(&state->child[at + 1], &state->child[at], moved * sizeof state->child[0]);
        state->count[at] = sum;
        state->child[at] = static_cast<uint16_t>(first);
    }
    for (int node = 0; node < NODES; ++node) {
        int below = state->child[node];
        state->parent[below] = static_cast<uint16_t>(node);
        if (below < NODES)
            state->parent[below + 1] = static_cast<uint16_t>(node);
    }
}

// Counts one more of `symbol`: each node on its way to the root, when its
// count passes the next nodes', trades places with the last of them.
static void count_symbol(TeleDiskLzhState *state, int symbol)
{
    if (state->count[ROOT] == REBUILD_AT)
        rebuild_tree(state);
    int node = state->parent[symbol + NODES];
    do {
        uint32_t counted = ++state->count[node];
        if (counted > state->count[node + 1]) {
            int last = node + 1;
            while (counted > state->count[last + 1])
                ++last;
            state->count[node] = state->count[last];
            state->count[last] = counted;
            int moved = state->child[node];
            state->parent[moved] = static_cast<uint16_t>(last);
            if (moved < NODES)
                state->parent[moved + 1] = static_cast<uint16_t>(last);
            int other = state->child[last];
            state->child[last] = static_cast<uint16_t>(moved);
            state->parent[other] = static_cast<uint16_t>(node);
            if (other < NODES)
                state->parent[other + 1] = static_cast<uint16_t>(node);
            state->child[node] = static_cast<uint16_t>(other);
            node = last;
        }
        node = state->parent[node];
    } while (node != 0);
}

// Tops the bits up from the input, as far as it goes.
static void top_up(TeleDiskLzhState *state, CodedInput *input)
{
    while (state->bit_count <= 24) {
        int byte = coded_byte(input);
        if (byte < 0)
            return;
        state->bits |= static_cast<uint32_t>(byte) << (24 - state->bit_count);
        state->bit_count += 8;
    }
}

// Takes `count` (at most 8) bits into `*value`: false when the input has
// run out (or failed, which `read_failed` then tells).
static bool take_bits(TeleDiskLzhState *state, CodedInput *input, unsigned count, unsigned *value)
{
    if (state->bit_count < count) {
        top_up(state, input);
        if (state->bit_count < count)
            return false;
    }
    *value = state->bits >> (32 - count);
    state->bits <<= count;
    state->bit_count -= count;
    return true;
}

static bool take_symbol(TeleDiskLzhState *state, CodedInput *input, int *symbol)
{
    int node = state->child[ROOT];
    while (node < NODES) {
        unsigned bit;
        if (!take_bits(state, input, 1, &bit))
            return false;
        node = state->child[node + bit];
    }
    *symbol = node - NODES;
    count_symbol(state, *symbol);
    return true;
}

static bool take_distance(TeleDiskLzhState *state, CodedInput *input, unsigned *distance)
{
    unsigned first;
    if (!take_bits(state, input, 8, &first))
        return false;
    unsigned upper = 0;
    unsigned start = 0;
    const DistanceGroup *group = DISTANCE_GROUPS;
    for (;; ++group) {
        unsigned span = group->values << (8 - group->bits);
        if (first < start + span)
            break;
        start += span;
        upper += group->values;
    }
    upper += (first - start) >> (8 - group->bits);
    // The first byte holds 8 - bits of the low bits; the rest follow.
    unsigned more;
    if (!take_bits(state, input, group->bits - 2, &more))
        return false;
    unsigned low = ((first << (group->bits - 2)) | more) & ((1u << DISTANCE_LOW_BITS) - 1);
    *distance = upper << DISTANCE_LOW_BITS | low;
    return true;
}

static void put_byte(TeleDiskLzhState *state, unsigned char byte)
{
    state->ready[state->ready_end++] = byte;
    state->window[state->position] = byte;
    state->position = (state->position + 1) & WINDOW_MASK;
}

// Decodes one literal or match: DECODE_OK, or why it could not.
static DecodeResult decode_one(TeleDiskLzhState *state, CodedInput *input)
{
    top_up(state, input);
    if (input->read_failed)
        return DECODE_UNREADABLE;
    if (state->bit_count == 0)
        return DECODE_END;
    // Fewer than 8 bits left are the last byte's spare bits, if a code does
    // not end within them.
    DecodeResult cut_short = state->bit_count < 8 ? DECODE_END : DECODE_DAMAGED;
    int symbol;
    if (!take_symbol(state, input, &symbol))
        return input->read_failed ? DECODE_UNREADABLE : cut_short;
    if (symbol < LITERALS) {
        put_byte(state, static_cast<unsigned char>(symbol));
        return DECODE_OK;
    }
    unsigned distance;
    if (!take_distance(state, input, &distance))
        return input->read_failed ? DECODE_UNREADABLE : cut_short;
    unsigned from = (state->position - distance - 1) & WINDOW_MASK;
    int length = symbol - LITERALS + THRESHOLD + 1;
    for (int i = 0; i < length; ++i)
        put_byte(state, state->window[(from + i) & WINDOW_MASK]);
    return DECODE_OK;
}

DecodeResult teledisk_lzh_next(TeleDiskLzhState *state, CodedInput *input, size_t wanted,
                               const unsigned char **data, size_t *length)
{
    if (state->ready_start == state->ready_end) {
        if (state->failure != DECODE_OK)
            return state->failure;
        state->ready_start = 0;
        state->ready_end = 0;
        size_t target = wanted < PIECE ? wanted : size_t{ PIECE };
        while (state->ready_end < target) {
            DecodeResult result = decode_one(state, input);
            if (result != DECODE_OK) {
                state->failure = result;
                if (state->ready_end == 0)
                    return result;
                break;
            }
        }
    }
    size_t available = state->ready_end - state->ready_start;
    *length = available < wanted ? available : wanted;
    *data = state->ready + state->ready_start;
    state->ready_start += *length;
    return DECODE_OK;
}
