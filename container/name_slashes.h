// Which '/' of a path inside a container lie inside one name rather than
// between folders: where a reader builds paths from names of one level
// each (an ISO 9660 volume's Rock Ridge or Joliet names, a FAT image's long
// names), a name may hold a '/' of its own, which would read as a folder
// that is not there. One bit for each byte of the path, bit `at % 8` of
// byte `at / 8`, as far as an event's path inside reaches.
#ifndef TARVIK_NAME_SLASHES_H
#define TARVIK_NAME_SLASHES_H

#include <stddef.h>

#include "walk_budgets.h"

enum { NAME_SLASHES_BYTES = CONTAINER_PATH_INSIDE_CAPACITY / 8 };

// `bits` may be nullptr: every '/' then lies between folders.
inline bool is_slash_in_name(const unsigned char *bits, size_t at)
{
    return bits != nullptr && at < CONTAINER_PATH_INSIDE_CAPACITY
        && (bits[at / 8] >> (at % 8) & 1) != 0;
}

inline void set_slash_in_name(unsigned char *bits, size_t at, bool in_name)
{
    if (at >= CONTAINER_PATH_INSIDE_CAPACITY)
        return;
    unsigned char bit = static_cast<unsigned char>(1u << (at % 8));
    bits[at / 8] = static_cast<unsigned char>(in_name ? bits[at / 8] | bit : bits[at / 8] & ~bit);
}

#endif
