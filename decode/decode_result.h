// What every decoder of decode/ answers.
#ifndef TARVIK_DECODE_RESULT_H
#define TARVIK_DECODE_RESULT_H

enum DecodeResult {
    DECODE_OK = 0,
    DECODE_END = 1,         // the stream has ended (decoders whose stream marks its end)
    DECODE_DAMAGED = -1,    // corrupt or cut short: no guess is made past it
    DECODE_UNREADABLE = -2, // the container's bytes could not be read
    DECODE_NO_MEMORY = -3
};

#endif
