// The module the tool loads for -a: the readers' calls, as one table.
#include "readers.h"

extern "C" __attribute__((visibility("default"))) const char tarvik_reader_stamp[] =
    TARVIK_BUILD_STAMP;

extern "C" __attribute__((visibility("default"))) const ReaderFunctions tarvik_reader_functions = {
    archive_reader_open, archive_reader_open_decoded, archive_reader_next, archive_reader_block,
    archive_reader_close,
    lzh_find_start,      lzh_reader_open,     lzh_reader_next,      lzh_reader_block,
    lzh_reader_close,    vm_disk_open,        vm_disk_read,         vm_disk_close,
    library_decoder_start, library_decoder_next, library_decoder_end, library_crc32,
};
