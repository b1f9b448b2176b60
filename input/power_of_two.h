// Sizes that a format stores as a count of bytes but allows only in powers
// of two (sectors, clusters, blocks): anything else in the field is damage.
#ifndef TARVIK_POWER_OF_TWO_H
#define TARVIK_POWER_OF_TWO_H

#include <stdint.h>

inline bool power_of_two(uint32_t value)
{
    return value != 0 && (value & (value - 1)) == 0;
}

#endif
