// Compressed streams (.gz .bz2 .xz .zst) as a row of the format table: of
// an archive (a .tar.gz), or of one file, named after its stream.
#include <string.h>

#include "libarchive_format.h"

static ReaderResult open_stream(FormatReader *reader, ByteSource *source,
                                const FormatOpening *opening)
{
    // The stream's name less its suffix: PAC.COM.gz holds PAC.COM.
    size_t length = static_cast<size_t>(strrchr(opening->name, '.') - opening->name);
    return libarchive_open(reader, source, FORMATS_COMPRESSED_STREAM, opening->name, length);
}

static const char *const SUFFIXES[] = { ".gz", ".bz2", ".xz", ".zst", nullptr };

// Every call after the open is libarchive's row's.
extern const ContainerFormat COMPRESSED_STREAM_FORMAT = {
    SUFFIXES, false, open_stream, nullptr, nullptr, nullptr, nullptr,
};
