// The readers taken from their module, beside the tool or where it is
// installed; the calls of libarchive_reader.h, lhasa_reader.h,
// libyal_reader.h and library_codecs.h go through the module's table.
#include <dlfcn.h>
#include <limits.h>
#include <string.h>
#include <unistd.h>

#include "readers.h"

static const ReaderFunctions *readers; // the module's table, or nullptr
static bool tried;
static const char *problem;            // why there are none
static const char OTHER_BUILD[] = "not this build's module";

// The module beside the running tool (a build folder) into `path`; false
// when the tool's own path cannot be had.
static bool module_beside_tool(char (&path)[PATH_MAX])
{
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return false;
    path[length] = '\0';
    char *slash = strrchr(path, '/');
    if (slash == nullptr || (slash - path) + 1 + sizeof READER_MODULE_NAME > sizeof path)
        return false;
    strcpy(slash + 1, READER_MODULE_NAME);
    return true;
}

// The table of the module `module`, when it is of this very build.
static const ReaderFunctions *table_of(void *module)
{
    const char *stamp = static_cast<const char *>(dlsym(module, READER_STAMP_SYMBOL));
    if (stamp == nullptr || strcmp(stamp, TARVIK_BUILD_STAMP) != 0)
        return nullptr;
    return static_cast<const ReaderFunctions *>(dlsym(module, READER_FUNCTIONS_SYMBOL));
}

const char *load_readers()
{
    if (tried)
        return problem;
    tried = true;
    // Only these two places: a module is code, never taken from a path that
    // the environment or the current folder could choose. One beside the
    // tool is the one, whatever lies at the other place.
    char beside[PATH_MAX];
    void *module = module_beside_tool(beside) && access(beside, F_OK) == 0
                     ? dlopen(beside, RTLD_NOW | RTLD_LOCAL)
                     : dlopen(TARVIK_READER_MODULE_DIR "/" READER_MODULE_NAME, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        problem = dlerror();
        return problem;
    }
    readers = table_of(module);
    if (readers == nullptr)
        problem = OTHER_BUILD;
    return problem;
}

ReaderResult archive_reader_open(ArchiveReader *reader, ByteSource *source, ArchiveFormats formats,
                                 const char *single_name)
{
    return readers != nullptr ? readers->archive_open(reader, source, formats, single_name)
                              : READER_FAILED;
}

ReaderResult archive_reader_open_decoded(ArchiveReader *reader, BytePull decoded,
                                         const char *single_name)
{
    return readers != nullptr ? readers->archive_open_decoded(reader, decoded, single_name)
                              : READER_FAILED;
}

ReaderResult archive_reader_next(ArchiveReader *reader, ReaderEntry *entry)
{
    return readers->archive_next(reader, entry);
}

ReaderResult archive_reader_block(ArchiveReader *reader, const unsigned char **data, size_t *length,
                                  uint64_t *hole)
{
    return readers->archive_block(reader, data, length, hole);
}

// A reader whose open failed is closed all the same, also when there are
// no readers to have opened it.
void archive_reader_close(ArchiveReader *reader)
{
    if (readers != nullptr)
        readers->archive_close(reader);
}

ReaderResult lzh_find_start(const ByteSource *source, uint64_t *offset)
{
    return readers != nullptr ? readers->lzh_find(source, offset) : READER_FAILED;
}

ReaderResult lzh_reader_open(LzhReader *reader, ByteSource *source, uint64_t start)
{
    return readers != nullptr ? readers->lzh_open(reader, source, start) : READER_FAILED;
}

ReaderResult lzh_reader_next(LzhReader *reader, ReaderEntry *entry)
{
    return readers->lzh_next(reader, entry);
}

ReaderResult lzh_reader_block(LzhReader *reader, const unsigned char **data, size_t *length,
                              uint64_t *hole)
{
    return readers->lzh_block(reader, data, length, hole);
}

void lzh_reader_close(LzhReader *reader)
{
    if (readers != nullptr)
        readers->lzh_close(reader);
}

ReaderResult vm_disk_open(VmDisk **disk, VmDiskFormat format, const char *path, const char *folder,
                          uint64_t *size)
{
    return readers != nullptr ? readers->vm_disk_open(disk, format, path, folder, size)
                              : READER_FAILED;
}

long vm_disk_read(void *disk, uint64_t offset, unsigned char *buffer, size_t length)
{
    return readers->vm_disk_read(disk, offset, buffer, length);
}

void vm_disk_close(void *disk)
{
    readers->vm_disk_close(disk);
}

DecodeResult library_decoder_start(LibraryDecoder **decoder, LibraryCodec codec,
                                   const LibraryFilter *filters, size_t filter_count,
                                   uint64_t memory_max, BytePull input)
{
    *decoder = nullptr;
    return readers != nullptr
             ? readers->decoder_start(decoder, codec, filters, filter_count, memory_max, input)
             : DECODE_UNREADABLE;
}

DecodeResult library_decoder_next(LibraryDecoder *decoder, size_t wanted,
                                  const unsigned char **data, size_t *length)
{
    return readers->decoder_next(decoder, wanted, data, length);
}

// Only a decoder that started is a decoder: there are readers then.
void library_decoder_end(LibraryDecoder *decoder)
{
    if (decoder != nullptr)
        readers->decoder_end(decoder);
}

// Without the module nothing it decodes is right: no CRC is either.
uint32_t library_crc32(uint32_t crc, const unsigned char *bytes, size_t length)
{
    return readers != nullptr ? readers->crc32(crc, bytes, length) : ~crc;
}
