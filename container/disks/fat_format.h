// The FAT volumes on a plain disk, which the rows of disk images hand to
// them (fat_format.cpp).
#ifndef TARVIK_FAT_FORMAT_H
#define TARVIK_FAT_FORMAT_H

#include "byte_source.h"
#include "container_format.h"

struct DiskGeometry;

// Opens the FAT volumes on `disk` (which outlives the reader), its shape as
// `geometry` tells it (partition_table.h): READER_OK or READER_FAILED.
ReaderResult fat_disk_open(FormatReader *reader, ByteSource *disk, const FormatOpening *opening,
                           const DiskGeometry *geometry);

#endif
