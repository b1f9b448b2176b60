// Programs (.exe) as a row of the format table: a container only when a
// self-extracting archive lies inside, a ZIP, RAR or CAB (libarchive's), an
// LZH or an ARJ, looked for in that order.
#include "libarchive_format.h"

extern const ContainerFormat LZH_FORMAT; // lzh_format.cpp
extern const ContainerFormat ARJ_FORMAT; // arj_format.cpp

static int open_program(FormatReader *reader, ByteSource *source, const FormatOpening *opening)
{
    if (libarchive_open(reader, source, FORMATS_SELF_EXTRACTING, "", 0) == READER_OK)
        return READER_OK;
    if (LZH_FORMAT.open(reader, source, opening) == READER_OK)
        return READER_OK;
    return ARJ_FORMAT.open(reader, source, opening);
}

static const char *const SUFFIXES[] = { ".exe", nullptr };

// Every call after the open is the row's that found the archive.
extern const ContainerFormat PROGRAM_FORMAT = {
    SUFFIXES, true, open_program, nullptr, nullptr, nullptr, nullptr,
};
