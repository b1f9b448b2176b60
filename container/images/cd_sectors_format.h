// CD images in raw 2352-byte sectors, whatever they are named.
#ifndef TARVIK_CD_SECTORS_FORMAT_H
#define TARVIK_CD_SECTORS_FORMAT_H

#include "container_format.h"

// Opens the volume in the raw sectors of `image`: READER_OK,
// READER_NOT_OF_FORMAT when they are not raw sectors, or READER_FAILED when
// they hold nothing readable.
ReaderResult cd_sectors_open(FormatReader *reader, ByteSource *image, const FormatOpening *opening);

#endif
