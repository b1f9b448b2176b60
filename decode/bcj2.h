// 7z's BCJ2: x86 code with the targets of its branches taken out, so that
// they compress better. Four inputs make one output: the main stream (the
// code, each converted branch's 4 address bytes removed), the call stream
// (E8 targets, absolute and big-endian), the jump stream (the same for E9
// and the conditional jumps 0F 80..8F) and a range-coded stream of one bit
// for each E8, E9 or 0F 8x in the main stream: converted or not. In a 7z
// folder the first three are usually LZMA coders' outputs, the fourth a
// packed stream as it lies.
#ifndef TARVIK_BCJ2_H
#define TARVIK_BCJ2_H

#include <stddef.h>

#include "byte_pull.h"

struct Bcj2State;

// DECODE_OK or DECODE_NO_MEMORY. Reads no input yet.
DecodeResult bcj2_start(Bcj2State **state, BytePull main, BytePull call, BytePull jump,
                        BytePull range);

// The next 1..`wanted` decoded bytes at `*data` (valid until the next call):
// DECODE_OK; DECODE_END once the main stream is used up; DECODE_DAMAGED
// when the call, jump or range stream ends before a branch that needs it,
// or the range stream is no range coder's; an input's own failure
// (DECODE_UNREADABLE, DECODE_NO_MEMORY). A branch's bit is decoded only
// when a byte after its opcode is asked for, so a caller that stops at the
// unpacked size never reads past the end. Once it has answered other than
// DECODE_OK, it answers that again.
DecodeResult bcj2_next(Bcj2State *state, size_t wanted, const unsigned char **data,
                       size_t *length);

void bcj2_end(Bcj2State *state); // nullptr: nothing

#endif
