// Writing the fields of FAT boot sectors and tables into a test's image.
#ifndef TARVIK_FAT_BYTES_H
#define TARVIK_FAT_BYTES_H

#include <stddef.h>
#include <stdint.h>

#include <string>

inline void put16(std::string &image, size_t offset, uint32_t value)
{
    image[offset] = static_cast<char>(value & 0xFF);
    image[offset + 1] = static_cast<char>(value >> 8 & 0xFF);
}

inline void put32(std::string &image, size_t offset, uint32_t value)
{
    put16(image, offset, value & 0xFFFF);
    put16(image, offset + 2, value >> 16);
}

// The boot sector of a FAT12 volume at the start of `image`, named by its
// 8-byte `oem`: `sectors` sectors of `sector_bytes`, one reserved, `fats`
// FATs of one sector, a root of 16 entries, a cluster a sector, media F8.
inline void put_boot_sector(std::string &image, const char *oem, uint32_t sector_bytes,
                            uint32_t sectors, int fats)
{
    image.replace(0, 3, "\xEB\x3C\x90", 3);
    image.replace(3, 8, oem, 8);
    put16(image, 11, sector_bytes);
    image[13] = 1;             // sectors a cluster
    put16(image, 14, 1);       // reserved sectors
    image[16] = static_cast<char>(fats);
    put16(image, 17, 16);      // root entries
    put16(image, 19, sectors);
    image[21] = '\xF8';        // media
    put16(image, 22, 1);       // sectors a FAT
}

#endif
