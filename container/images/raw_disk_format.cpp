// Raw disk images, the disk's bytes and nothing else, as a row of the
// format table: floppies and hard disks with FAT volumes, and the CD images
// often named so too, in raw sectors (cd_sectors_format.h) or in plain
// 2048-byte ones.
#include "archives/libarchive_format.h"
#include "cd_sectors_format.h"
#include "disks/fat_format.h"
#include "disks/partition_table.h"

static ReaderResult open_image(FormatReader *reader, ByteSource *source,
                               const FormatOpening *opening)
{
    const DiskGeometry unknown = { 0, 0, 0 };
    if (fat_disk_open(reader, source, opening, &unknown) == READER_OK
        || cd_sectors_open(reader, source, opening) == READER_OK)
        return READER_OK;
    return libarchive_open(reader, source, FORMATS_DISC, "", 0);
}

static const char *const SUFFIXES[] = { ".img", ".ima", ".vfd", ".dsk", ".flp", ".hdm", nullptr };

// Every call after the open is the row's that reads what the disk holds.
extern const ContainerFormat RAW_DISK_FORMAT = {
    SUFFIXES, false, open_image, nullptr, nullptr, nullptr, nullptr,
};
