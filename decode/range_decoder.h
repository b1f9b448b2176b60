// The range decoder of LZMA, which 7z also gives its PPMd and BCJ2: a
// 32-bit range and code, a byte shifted in whenever the range falls below
// 2^24. Its encoder's first byte is always 0.
#ifndef TARVIK_RANGE_DECODER_H
#define TARVIK_RANGE_DECODER_H

#include <stdint.h>

#include "pull_reader.h"

enum { RANGE_TOP = 1u << 24 };

struct RangeDecoder {
    PullReader input;
    uint32_t range;
    uint32_t code; // below `range` in a sound stream, which every decode step keeps
};

// Takes the first five bytes: DECODE_OK; DECODE_DAMAGED where no encoder
// wrote them; the input's failure.
inline DecodeResult range_start(RangeDecoder *decoder)
{
    int first = reader_byte(&decoder->input);
    if (first < 0)
        return reader_failure(&decoder->input);
    if (first != 0)
        return DECODE_DAMAGED;
    decoder->code = 0;
    decoder->range = 0xFFFFFFFFu;
    for (int i = 0; i < 4; ++i) {
        int byte = reader_byte(&decoder->input);
        if (byte < 0)
            return reader_failure(&decoder->input);
        decoder->code = decoder->code << 8 | static_cast<uint32_t>(byte);
    }
    return decoder->code < decoder->range ? DECODE_OK : DECODE_DAMAGED;
}

// Brings the range back to 2^24 or more with two bytes at most, as 7-Zip's
// decoders do: one is always enough after a BCJ2 bit, two after a PPMd
// symbol but where its totals pass 2^16, where the range stays lower, as
// theirs does. False when the input gave out (reader_failure() says how).
inline bool range_normalize(RangeDecoder *decoder)
{
    for (int i = 0; i < 2 && decoder->range < RANGE_TOP; ++i) {
        int byte = reader_byte(&decoder->input);
        if (byte < 0)
            return false;
        decoder->range <<= 8;
        decoder->code = decoder->code << 8 | static_cast<uint32_t>(byte);
    }
    return true;
}

#endif
