// A BytePull over a string, for the decoders that read their input so: in
// pieces of at most `piece` bytes, failing with `failure` where the bytes
// end (DECODE_END for an input that simply ends).
#ifndef TARVIK_STRING_PULL_H
#define TARVIK_STRING_PULL_H

#include <stddef.h>

#include <string>

#include "byte_pull.h"

struct StringPull {
    std::string bytes;
    size_t piece;
    DecodeResult failure;
    size_t at;
    size_t pulls; // how often it was asked, the failures too
};

inline DecodeResult pull_string(void *stage, size_t wanted, const unsigned char **data,
                                size_t *length)
{
    StringPull *input = static_cast<StringPull *>(stage);
    ++input->pulls;
    if (input->at == input->bytes.size())
        return input->failure;
    size_t left = input->bytes.size() - input->at;
    size_t count = left < wanted ? left : wanted;
    if (count > input->piece)
        count = input->piece;
    *data = reinterpret_cast<const unsigned char *>(input->bytes.data()) + input->at;
    *length = count;
    input->at += count;
    return DECODE_OK;
}

inline StringPull string_input(const std::string &bytes, size_t piece = 1 << 20,
                               DecodeResult failure = DECODE_END)
{
    return StringPull{ bytes, piece, failure, 0, 0 };
}

inline BytePull string_pull(StringPull *input)
{
    return BytePull{ pull_string, input };
}

#endif
