// A BytePull read a byte at a time, for decoders that take their input so
// (the range coders of 7z's PPMd and BCJ2, BCJ2's four streams).
#ifndef TARVIK_PULL_READER_H
#define TARVIK_PULL_READER_H

#include "byte_pull.h"

struct PullReader {
    BytePull input;
    const unsigned char *next; // the current piece's bytes not yet taken
    const unsigned char *end;
    DecodeResult failure;      // DECODE_OK until the input ended (DECODE_END) or failed
};

void reader_open(PullReader *reader, BytePull input);

// Pulls the next piece and takes its first byte: the byte, or -1 with
// `failure` set (and kept).
int reader_refill(PullReader *reader);

inline int reader_byte(PullReader *reader)
{
    if (reader->next != reader->end)
        return *reader->next++;
    return reader_refill(reader);
}

// The failure as a decoder answers it: an input that ends where a decoder
// needs a byte is a stream cut short.
inline DecodeResult reader_failure(const PullReader *reader)
{
    return reader->failure == DECODE_END ? DECODE_DAMAGED : reader->failure;
}

#endif
