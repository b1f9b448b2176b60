// Raw disk images, the disk's bytes and nothing else, as a row of the
// format table: floppies and hard disks with FAT volumes, and the CD images
// often named so too, in raw sectors (cd_sectors_format.h) or in plain
// 2048-byte ones. Boot loaders and firmware are named so as well: an image
// that shows none of a disk's signs is no container.
#include <string.h>

#include "archives/libarchive_format.h"
#include "cd_sectors_format.h"
#include "disks/fat_format.h"
#include "disks/fat_image.h"
#include "disks/partition_table.h"

enum { ISO_IDENTIFIER_AT = 16 * 2048 + 1 }; // in the first volume descriptor

static const unsigned char ISO_IDENTIFIER[5] = { 'C', 'D', '0', '0', '1' };

static bool holds_iso_identifier(const ByteSource *image)
{
    unsigned char identifier[sizeof ISO_IDENTIFIER];
    return source_copy_exactly(image, ISO_IDENTIFIER_AT, identifier, sizeof identifier)
        && memcmp(identifier, ISO_IDENTIFIER, sizeof identifier) == 0;
}

// Whether a disk's structures begin in `image`: a boot signature, a FAT
// boot sector's fields, a partition table, an ISO 9660 volume descriptor
// (raw CD sectors are told by their open).
static bool shows_a_disk(const ByteSource *image, const DiskGeometry *geometry)
{
    if (disk_boot_signature_seen(image) || fat_bpb_seen_at(image, 0)
        || holds_iso_identifier(image))
        return true;
    DiskVolumes volumes;
    disk_volumes_find(image, geometry, &volumes);
    return volumes.count > 0 || volumes.damaged;
}

static ReaderResult open_image(FormatReader *reader, ByteSource *source,
                               const FormatOpening *opening)
{
    const DiskGeometry unknown = { 0, 0, 0 };
    if (fat_disk_open(reader, source, opening, &unknown) == READER_OK)
        return READER_OK;
    ReaderResult sectors = cd_sectors_open(reader, source, opening);
    if (sectors == READER_OK
        || libarchive_open(reader, source, FORMATS_DISC, "", 0) == READER_OK)
        return READER_OK;
    if (sectors != READER_NOT_OF_FORMAT || shows_a_disk(source, &unknown))
        return READER_FAILED;
    return READER_NOT_OF_FORMAT;
}

static const char *const SUFFIXES[] = { ".img", ".ima", ".vfd", ".dsk", ".flp", ".hdm", nullptr };

// Every call after the open is the row's that reads what the disk holds.
// The names do say a disk: one that cannot be looked at (too big to hold,
// nested too deep) is told of, whatever it holds.
extern const ContainerFormat RAW_DISK_FORMAT = {
    SUFFIXES, false, open_image, nullptr, nullptr, nullptr, nullptr,
};
