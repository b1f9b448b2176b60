// gzip's and ZIP's CRC-32 by carry-less multiplication (PCLMULQDQ), where
// the CPU has it: a compressed stream's check then costs a small part of
// its decoding rather than an eighth of it.
#ifndef TARVIK_FOLDED_CRC32_H
#define TARVIK_FOLDED_CRC32_H

#include <stddef.h>
#include <stdint.h>

// zlib's crc32(): the CRC of what came before (0 at first) and `length`
// more bytes.
uint32_t folded_crc32(uint32_t crc, const unsigned char *bytes, size_t length);

#endif
