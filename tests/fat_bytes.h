// Writing the fields of FAT boot sectors and tables into a test's image.
#ifndef TARVIK_FAT_BYTES_H
#define TARVIK_FAT_BYTES_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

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

struct VolumeFile {
    const char *name; // 8.3, as stored ("PAC     COM")
    std::string data;
};

// A FAT12 volume of `sectors` sectors of `sector_bytes` holding `files` in
// its root, each in one chain of as many clusters as it fills, one file
// after the other from cluster 2 on: its boot sector, one FAT, a root of 16
// entries or of the whole sector they begin, a cluster a sector.
inline std::string small_volume(uint32_t sector_bytes, const std::vector<VolumeFile> &files,
                                uint32_t sectors = 64)
{
    const uint32_t root_sectors = (16 * 32 + sector_bytes - 1) / sector_bytes;
    std::string volume(size_t{ sectors } * sector_bytes, '\0');
    put_boot_sector(volume, "SMALLVOL", sector_bytes, sectors, 1);
    put16(volume, 17, root_sectors * sector_bytes / 32);
    size_t fat = sector_bytes;
    volume.replace(fat, 3, "\xF8\xFF\xFF", 3);
    size_t root = 2 * size_t{ sector_bytes };
    uint32_t first = 2;
    for (const VolumeFile &file : files) {
        const std::string &data = file.data;
        uint32_t clusters =
            data.empty() ? 1 : static_cast<uint32_t>((data.size() - 1) / sector_bytes + 1);
        for (uint32_t cluster = first; cluster < first + clusters; ++cluster) {
            uint32_t next = cluster + 1 < first + clusters ? cluster + 1 : 0xFFF;
            size_t at = fat + cluster + cluster / 2;
            uint32_t pair = static_cast<unsigned char>(volume[at])
                          | static_cast<unsigned char>(volume[at + 1]) << 8;
            pair = (cluster & 1) ? (pair & 0x000F) | next << 4 : (pair & 0xF000) | next;
            put16(volume, at, pair);
        }
        volume.replace(root, 11, file.name, 11);
        volume[root + 11] = 0x20;
        put16(volume, root + 26, first);
        put32(volume, root + 28, static_cast<uint32_t>(data.size()));
        volume.replace((root_sectors + first) * size_t{ sector_bytes }, data.size(), data);
        root += 32;
        first += clusters;
    }
    return volume;
}

inline std::string small_volume(uint32_t sector_bytes, const char *name, const std::string &data)
{
    return small_volume(sector_bytes, { { name, data } });
}

#endif
