// TeleDisk's "advanced compression": everything after a .td0 image's header
// is one LZSS stream (a 4,096-byte window preset to spaces, matches of 3 to
// 60 bytes) coded with an adaptive Huffman code over the 256 literals and
// 58 match lengths, the match's distance after it: its upper 6 bits by a
// fixed prefix code, its lower 6 bits as they are. Bits are read from each
// byte's high end. The stream does not mark its end: the image's own end
// record does, so the decoder gives bytes as they are asked for.
#ifndef TARVIK_TELEDISK_LZH_H
#define TARVIK_TELEDISK_LZH_H

#include <stddef.h>

#include "coded_input.h"

struct TeleDiskLzhState;

// DECODE_OK or DECODE_NO_MEMORY.
DecodeResult teledisk_lzh_start(TeleDiskLzhState **state);

// The next 1..`wanted` decoded bytes (`data` valid until the next call):
// DECODE_OK; DECODE_END when the input ends before a code, or within the
// last byte (its spare bits); DECODE_DAMAGED when it ends within a code;
// DECODE_UNREADABLE. Any bit string is a valid code, so a corrupt stream
// shows only in what it decodes to. Once it has answered other than
// DECODE_OK, it answers that again.
DecodeResult teledisk_lzh_next(TeleDiskLzhState *state, CodedInput *input, size_t wanted,
                               const unsigned char **data, size_t *length);

void teledisk_lzh_end(TeleDiskLzhState *state);

#endif
