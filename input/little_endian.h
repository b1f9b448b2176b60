// Fields stored low byte first, as every format the walk reads keeps its
// numbers (ZIP, ARJ, LZH headers, FAT boot sectors and folders).
#ifndef TARVIK_LITTLE_ENDIAN_H
#define TARVIK_LITTLE_ENDIAN_H

#include <stdint.h>

inline uint32_t read_le16(const unsigned char *at)
{
    return static_cast<uint32_t>(at[0] | at[1] << 8);
}

inline uint32_t read_le32(const unsigned char *at)
{
    return read_le16(at) | read_le16(at + 2) << 16;
}

inline uint64_t read_le64(const unsigned char *at)
{
    return read_le32(at) | static_cast<uint64_t>(read_le32(at + 4)) << 32;
}

#endif
