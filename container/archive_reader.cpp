#include <string.h>

#include <archive.h>
#include <archive_entry.h>

#include "archive_reader.h"

static la_ssize_t read_source(struct archive *, void *data, const void **bytes)
{
    const unsigned char *start = nullptr;
    long count = source_next(static_cast<ByteSource *>(data), &start);
    *bytes = start;
    return count < 0 ? ARCHIVE_FATAL : count;
}

static la_int64_t seek_source(struct archive *, void *data, la_int64_t offset, int whence)
{
    ByteSource *source = static_cast<ByteSource *>(data);
    la_int64_t base = whence == SEEK_SET ? 0
                    : whence == SEEK_CUR ? static_cast<la_int64_t>(source->position)
                                         : static_cast<la_int64_t>(source->size);
    if (offset < -base)
        return ARCHIVE_FATAL;
    source->position = static_cast<uint64_t>(base + offset);
    return static_cast<la_int64_t>(source->position);
}

static la_int64_t skip_source(struct archive *, void *data, la_int64_t request)
{
    ByteSource *source = static_cast<ByteSource *>(data);
    uint64_t left = source->position < source->size ? source->size - source->position : 0;
    uint64_t skipped = request < 0 ? 0 : static_cast<uint64_t>(request);
    if (skipped > left)
        skipped = left;
    source->position += skipped;
    return static_cast<la_int64_t>(skipped);
}

static void support_compressed_streams(struct archive *archive)
{
    archive_read_support_filter_gzip(archive);
    archive_read_support_filter_bzip2(archive);
    archive_read_support_filter_xz(archive);
    archive_read_support_filter_lzma(archive);
    archive_read_support_filter_zstd(archive);
    archive_read_support_filter_compress(archive);
}

// `zip_stream`: the streaming ZIP reader, for a ZIP whose directory at the
// end is gone, so that its entries up to the damage are still read.
static void support_formats(struct archive *archive, ArchiveFormats formats, bool zip_stream)
{
    if (formats == FORMATS_DISC) {
        archive_read_support_format_iso9660(archive);
        return;
    }
    if (zip_stream)
        archive_read_support_format_zip_streamable(archive);
    else
        archive_read_support_format_zip_seekable(archive);
    archive_read_support_format_rar(archive);
    archive_read_support_format_rar5(archive);
    archive_read_support_format_cab(archive);
    if (formats == FORMATS_SELF_EXTRACTING)
        return;
    archive_read_support_format_7zip(archive);
    archive_read_support_format_iso9660(archive);
    archive_read_support_format_tar(archive);
    archive_read_support_format_cpio(archive);
    support_compressed_streams(archive);
    if (formats == FORMATS_COMPRESSED_STREAM)
        archive_read_support_format_raw(archive);
}

static struct archive *open_with(ByteSource *source, ArchiveFormats formats, bool zip_stream)
{
    struct archive *archive = archive_read_new();
    if (archive == nullptr)
        return nullptr;
    support_formats(archive, formats, zip_stream);
    source->position = 0;
    archive_read_set_callback_data(archive, source);
    archive_read_set_read_callback(archive, read_source);
    archive_read_set_seek_callback(archive, seek_source);
    archive_read_set_skip_callback(archive, skip_source);
    if (archive_read_open1(archive) != ARCHIVE_OK) {
        archive_read_free(archive);
        return nullptr;
    }
    return archive;
}

static bool begins_with_zip_entry(const ByteSource *source)
{
    unsigned char start[4];
    return source_copy(source, 0, start, sizeof start) == 4 && memcmp(start, "PK\3\4", 4) == 0;
}

int archive_reader_open(ArchiveReader *reader, ByteSource *source, ArchiveFormats formats,
                        const char *single_name)
{
    reader->source = source;
    reader->single_name = single_name;
    reader->single_file = false;
    reader->archive = open_with(source, formats, false);
    if (reader->archive == nullptr && formats != FORMATS_DISC && begins_with_zip_entry(source))
        reader->archive = open_with(source, formats, true);
    if (reader->archive == nullptr)
        return READER_FAILED;
    return READER_OK;
}

// Whether libarchive decodes an entry it passes over: in a compressed
// stream, and in the formats whose entries may share one (solid 7z, RAR,
// CAB folders).
static bool passing_decodes(struct archive *archive)
{
    if (archive_filter_code(archive, 0) != ARCHIVE_FILTER_NONE)
        return true;
    int format = archive_format(archive) & ARCHIVE_FORMAT_BASE_MASK;
    return format == ARCHIVE_FORMAT_7ZIP || format == ARCHIVE_FORMAT_RAR
        || format == ARCHIVE_FORMAT_RAR_V5 || format == ARCHIVE_FORMAT_CAB;
}

int archive_reader_next(ArchiveReader *reader, ReaderEntry *entry)
{
    for (;;) {
        struct archive_entry *header = nullptr;
        int result = archive_read_next_header(reader->archive, &header);
        if (result == ARCHIVE_EOF)
            return READER_END;
        if (result != ARCHIVE_OK && result != ARCHIVE_WARN)
            return READER_FAILED;
        // A hard link's data lies with the entry it links to.
        if (archive_entry_filetype(header) != AE_IFREG || archive_entry_hardlink(header) != nullptr)
            continue;
        reader->single_file = archive_format(reader->archive) == ARCHIVE_FORMAT_RAW;
        reader->zip_entry = (archive_format(reader->archive) & ARCHIVE_FORMAT_BASE_MASK)
                         == ARCHIVE_FORMAT_ZIP;
        if (reader->single_file) {
            // A stream that is not compressed is none. The raw reader
            // names every stream "data" and knows no size.
            if (archive_filter_code(reader->archive, 0) == ARCHIVE_FILTER_NONE)
                return READER_FAILED;
            entry->path = reader->single_name;
        } else {
            entry->path = archive_entry_pathname(header);
            if (entry->path == nullptr)
                return READER_FAILED;
        }
        entry->size_known = archive_entry_size_is_set(header) && !reader->single_file;
        entry->size = entry->size_known ? static_cast<uint64_t>(archive_entry_size(header)) : 0;
        entry->encrypted = archive_entry_is_data_encrypted(header) > 0;
        entry->passing_decodes = passing_decodes(reader->archive);
        reader->next_offset = 0;
        return READER_OK;
    }
}

int archive_reader_block(ArchiveReader *reader, const unsigned char **data, size_t *length,
                         uint64_t *hole)
{
    const void *bytes = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    int result = archive_read_data_block(reader->archive, &bytes, &size, &offset);
    if (result == ARCHIVE_EOF)
        return READER_END;
    if (result == ARCHIVE_FATAL)
        return READER_FAILED;
    if (result != ARCHIVE_OK)
        return READER_ENTRY_FAILED; // encrypted, an unknown method, a bad checksum
    // Offsets jump over the holes of sparse entries; they never go back.
    if (offset < 0 || static_cast<uint64_t>(offset) < reader->next_offset)
        return READER_ENTRY_FAILED;
    *hole = static_cast<uint64_t>(offset) - reader->next_offset;
    *data = static_cast<const unsigned char *>(bytes);
    *length = size;
    reader->next_offset = static_cast<uint64_t>(offset) + size;
    return READER_OK;
}

void archive_reader_close(ArchiveReader *reader)
{
    if (reader->archive != nullptr)
        archive_read_free(reader->archive);
    reader->archive = nullptr;
}
