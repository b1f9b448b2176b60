// PKZIP 1.x's implode (ZIP method 6): a sliding dictionary of 4 or 8 KiB
// whose output is coded with two or three Shannon-Fano trees, stored
// compressed at the start of the stream. The stream has no end mark: the
// entry's size says where it stops.
#ifndef TARVIK_IMPLODE_H
#define TARVIK_IMPLODE_H

#include <stddef.h>

#include "coded_input.h"

struct ImplodeState;

// `large_window`: an 8 KiB dictionary (general purpose flag bit 1), else
// 4 KiB. `literal_tree`: literals coded with a tree of their own and matches
// of 3 bytes or more (flag bit 2), else literals as 8 plain bits and matches
// of 2 or more. DECODE_OK, or DECODE_NO_MEMORY.
DecodeResult implode_start(ImplodeState **state, bool large_window, bool literal_tree);

// The next 1..`wanted` decoded bytes (valid until the next call): DECODE_OK,
// DECODE_DAMAGED (a tree that is no complete code, or the stream cut short:
// the bytes before the fault come first), or DECODE_UNREADABLE.
DecodeResult implode_next(ImplodeState *state, CodedInput *input, size_t wanted,
                          const unsigned char **data, size_t *length);

void implode_end(ImplodeState *state);

#endif
