// Fields stored high byte first, as the VM disk formats of the Connectix
// and QEMU lineage keep their numbers (VHD footers, headers and tables).
#ifndef TARVIK_BIG_ENDIAN_H
#define TARVIK_BIG_ENDIAN_H

#include <stdint.h>

inline uint32_t read_be16(const unsigned char *at)
{
    return static_cast<uint32_t>(at[0] << 8 | at[1]);
}

inline uint32_t read_be32(const unsigned char *at)
{
    return read_be16(at) << 16 | read_be16(at + 2);
}

inline uint64_t read_be64(const unsigned char *at)
{
    return static_cast<uint64_t>(read_be32(at)) << 32 | read_be32(at + 4);
}

#endif
