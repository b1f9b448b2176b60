// Anex86's disk images, floppies (.fdi) and hard disks (.hdi) alike: a
// header of little-endian words (its own size, the disk's size, and the
// disk's shape: bytes a sector, sectors a track, heads, cylinders), then the
// plain disk. The shape goes with the disk, for a PC-98 partition table.
#include "disk_pieces.h"
#include "little_endian.h"

enum {
    FIELDS_BYTES = 32,
    HEADER_SIZE_AT = 8,
    DISK_SIZE_AT = 12,
    SECTOR_BYTES_AT = 16,
    SECTORS_AT = 20,
    HEADS_AT = 24,
    CYLINDERS_AT = 28
};

static ReaderResult open_anex86(FormatReader *reader, ByteSource *image,
                                const FormatOpening *opening)
{
    unsigned char fields[FIELDS_BYTES];
    if (!source_copy_exactly(image, 0, fields, sizeof fields))
        return READER_FAILED;
    uint64_t header_size = read_le32(fields + HEADER_SIZE_AT);
    uint64_t disk_size = read_le32(fields + DISK_SIZE_AT);
    DiskGeometry geometry = { read_le32(fields + SECTOR_BYTES_AT), read_le32(fields + HEADS_AT),
                              read_le32(fields + SECTORS_AT) };
    uint64_t cylinders = read_le32(fields + CYLINDERS_AT);
    // A header whose shape disagrees with its size is damage.
    if (header_size < FIELDS_BYTES
        || disk_size != uint64_t{ geometry.sector_bytes } * geometry.sectors_per_track
                            * geometry.heads * cylinders)
        return READER_FAILED;
    return pieces_open_whole(reader, image, header_size, disk_size, &geometry, opening);
}

static const char *const SUFFIXES[] = { ".fdi", ".hdi", nullptr };

extern const ContainerFormat ANEX86_FORMAT = {
    SUFFIXES, false, open_anex86, nullptr, nullptr, nullptr, nullptr,
};
