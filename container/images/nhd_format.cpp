// T98-Next's hard disk images (.nhd): a signature, a comment, then the
// header's own size and the disk's shape (cylinders, heads, sectors a track,
// bytes a sector), then the plain disk. The shape goes with the disk, for
// its PC-98 partition table.
#include <string.h>

#include "disk_pieces.h"
#include "little_endian.h"

enum {
    FIELDS_BYTES = 0x11E,
    HEADER_SIZE_AT = 0x110,
    CYLINDERS_AT = 0x114,
    HEADS_AT = 0x118,
    SECTORS_AT = 0x11A,
    SECTOR_BYTES_AT = 0x11C
};

static const char SIGNATURE[] = "T98HDDIMAGE.R0"; // with its NUL

static ReaderResult open_nhd(FormatReader *reader, ByteSource *image, const FormatOpening *opening)
{
    unsigned char fields[FIELDS_BYTES];
    if (!source_copy_exactly(image, 0, fields, sizeof fields)
        || memcmp(fields, SIGNATURE, sizeof SIGNATURE) != 0)
        return READER_FAILED;
    uint64_t header_size = read_le32(fields + HEADER_SIZE_AT);
    uint64_t cylinders = read_le32(fields + CYLINDERS_AT);
    DiskGeometry geometry = { read_le16(fields + SECTOR_BYTES_AT), read_le16(fields + HEADS_AT),
                              read_le16(fields + SECTORS_AT) };
    uint64_t disk_size = uint64_t{ geometry.sector_bytes } * geometry.sectors_per_track
                       * geometry.heads * cylinders;
    if (header_size < FIELDS_BYTES)
        return READER_FAILED;
    return pieces_open_whole(reader, image, header_size, disk_size, &geometry, opening);
}

static const char *const SUFFIXES[] = { ".nhd", nullptr };

extern const ContainerFormat NHD_FORMAT = {
    SUFFIXES, false, open_nhd, nullptr, nullptr, nullptr, nullptr,
};
