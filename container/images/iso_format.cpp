// CD images named .iso as a row of the format table: ISO 9660 in 2048-byte
// sectors, read by libarchive, or in raw 2352-byte ones (cd_sectors_format.h).
#include "archives/compressed_stream.h"
#include "archives/libarchive_format.h"
#include "cd_sectors_format.h"

static ReaderResult open_iso(FormatReader *reader, ByteSource *source, const FormatOpening *opening)
{
    if (cd_sectors_open(reader, source, opening) == READER_OK)
        return READER_OK;
    // Any archive, as for a file named as an archive.
    ReaderResult result = compressed_stream_open(reader, source, opening, 0);
    if (result != READER_NOT_OF_FORMAT)
        return result;
    return libarchive_open(reader, source, FORMATS_ARCHIVES, "", 0);
}

static const char *const SUFFIXES[] = { ".iso", nullptr };

// Every call after the open is the row's that reads the volume.
extern const ContainerFormat ISO_FORMAT = {
    SUFFIXES, false, open_iso, nullptr, nullptr, nullptr, nullptr,
};
