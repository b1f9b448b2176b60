#include <string.h>

#include <archive.h>
#include <archive_entry.h>

#include "libarchive_reader.h"
#include "little_endian.h"

static ByteSource *source_of(void *data)
{
    return static_cast<ArchiveReader *>(data)->source;
}

static la_ssize_t read_source(struct archive *, void *data, const void **bytes)
{
    const unsigned char *start = nullptr;
    long count = source_next(source_of(data), &start);
    *bytes = start;
    return count < 0 ? ARCHIVE_FATAL : count;
}

static la_int64_t seek_source(struct archive *, void *data, la_int64_t offset, int whence)
{
    ByteSource *source = source_of(data);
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
    ByteSource *source = source_of(data);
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

static bool holds_at(const ByteSource *source, uint64_t at, const char *signature, size_t length)
{
    unsigned char bytes[8];
    return source_copy_exactly(source, at, bytes, length) && memcmp(bytes, signature, length) == 0;
}

static bool begins_with(const ArchiveReader *reader, const char *signature, size_t length)
{
    return reader->head_length >= length && memcmp(reader->head, signature, length) == 0;
}

static void support_zip(struct archive *archive, bool zip_stream)
{
    if (zip_stream)
        archive_read_support_format_zip_streamable(archive);
    else
        archive_read_support_format_zip_seekable(archive);
}

typedef int (*FormatSupport)(struct archive *);

// The one format other than ZIP that the signature names, or nullptr.
static FormatSupport signature_format(const ArchiveReader *reader)
{
    const ByteSource *source = reader->source;
    enum { TAR_MAGIC_AT = 257, ISO_MAGIC_AT = 32769 };
    return begins_with(reader, "Rar!\x1A\x07\x00", 7)      ? archive_read_support_format_rar
         : begins_with(reader, "Rar!\x1A\x07\x01\x00", 8) ? archive_read_support_format_rar5
         : begins_with(reader, "MSCF\0\0\0\0", 8)          ? archive_read_support_format_cab
         : begins_with(reader, "7z\xBC\xAF\x27\x1C", 6)    ? archive_read_support_format_7zip
         : holds_at(source, TAR_MAGIC_AT, "ustar", 5)       ? archive_read_support_format_tar
         : holds_at(source, ISO_MAGIC_AT, "CD001", 5)       ? archive_read_support_format_iso9660
                                                            : nullptr;
}

// The one format the signature names: each format libarchive is given
// costs its setting up at every open, and there are many small archives.
// Before any other, the ZIP reader still looks at the end for its end
// record (it bids first, and looks only while no bid is high), as it did
// among every format: the open reads what it read, so damage there is
// still told at the open. False when the signature names none of them (a
// compressed stream, whose inside it cannot tell, or bytes that only a bid
// of every format may place).
static bool support_signature_format(struct archive *archive, const ArchiveReader *reader,
                                     bool zip_stream)
{
    if (begins_with(reader, "PK\3\4", 4)) {
        support_zip(archive, zip_stream);
        return true;
    }
    FormatSupport named = signature_format(reader);
    if (named == nullptr)
        return false;
    archive_read_support_format_zip_seekable(archive);
    named(archive);
    return true;
}

// `zip_stream`: the streaming ZIP reader, for a ZIP whose directory at the
// end is gone, so that its entries up to the damage are still read.
static void support_formats(struct archive *archive, const ArchiveReader *reader,
                            ArchiveFormats formats, bool zip_stream)
{
    switch (formats) {
    case FORMATS_DISC:
        archive_read_support_format_iso9660(archive);
        return;
    case FORMATS_PROGRAM_ZIP:
        archive_read_support_format_zip_seekable(archive);
        return;
    case FORMATS_PROGRAM_RAR:
        archive_read_support_format_rar(archive);
        archive_read_support_format_rar5(archive);
        return;
    case FORMATS_PROGRAM_CAB:
        archive_read_support_format_cab(archive);
        return;
    case FORMATS_ARCHIVES:
        if (support_signature_format(archive, reader, zip_stream))
            return;
        break;
    case FORMATS_COMPRESSED_STREAM:
        break;
    }
    support_zip(archive, zip_stream);
    archive_read_support_format_rar(archive);
    archive_read_support_format_rar5(archive);
    archive_read_support_format_cab(archive);
    archive_read_support_format_iso9660(archive);
    archive_read_support_format_tar(archive);
    archive_read_support_format_cpio(archive);
    support_compressed_streams(archive);
    if (formats == FORMATS_COMPRESSED_STREAM)
        archive_read_support_format_raw(archive);
}

static struct archive *open_with(ArchiveReader *reader, ArchiveFormats formats, bool zip_stream)
{
    ByteSource *source = reader->source;
    struct archive *archive = archive_read_new();
    if (archive == nullptr)
        return nullptr;
    support_formats(archive, reader, formats, zip_stream);
    source->position = 0;
    archive_read_set_callback_data(archive, reader);
    archive_read_set_read_callback(archive, read_source);
    archive_read_set_seek_callback(archive, seek_source);
    archive_read_set_skip_callback(archive, skip_source);
    if (archive_read_open1(archive) != ARCHIVE_OK) {
        archive_read_free(archive);
        return nullptr;
    }
    return archive;
}

// A ZIP of no entries: its end record alone, and the comment it ends in.
static bool is_empty_zip(const ArchiveReader *reader)
{
    enum { END_RECORD = 22 };
    const unsigned char *end = reader->head;
    return begins_with(reader, "PK\5\6", 4) && reader->head_length >= END_RECORD
        && read_le16(end + 10) == 0
        && reader->source->size == END_RECORD + static_cast<uint64_t>(read_le16(end + 20));
}

ReaderResult archive_reader_open(ArchiveReader *reader, ByteSource *source, ArchiveFormats formats,
                                 const char *single_name)
{
    memset(reader, 0, sizeof *reader);
    reader->source = source;
    reader->single_name = single_name;
    long head = source_copy(source, 0, reader->head, sizeof reader->head);
    reader->head_length = head > 0 ? static_cast<size_t>(head) : 0;
    bool archives = formats == FORMATS_ARCHIVES || formats == FORMATS_COMPRESSED_STREAM;
    if (archives && is_empty_zip(reader)) {
        reader->empty = true;
        return READER_OK;
    }
    reader->archive = open_with(reader, formats, false);
    if (reader->archive == nullptr && archives && begins_with(reader, "PK\3\4", 4)) {
        reader->archive = open_with(reader, formats, true);
        reader->zip_stream = reader->archive != nullptr;
    }
    if (reader->archive == nullptr) {
        archive_reader_close(reader);
        return READER_FAILED;
    }
    return READER_OK;
}

// The decoded stream a piece at a time, as small as the decoder hands it.
static la_ssize_t read_decoded(struct archive *, void *data, const void **bytes)
{
    enum { DECODED_PIECE = 64 * 1024 };
    const unsigned char *start = nullptr;
    size_t length = 0;
    DecodeResult pulled =
        pull_bytes(static_cast<ArchiveReader *>(data)->decoded, DECODED_PIECE, &start, &length);
    if (pulled == DECODE_END)
        return 0;
    if (pulled != DECODE_OK)
        return ARCHIVE_FATAL;
    *bytes = start;
    return static_cast<la_ssize_t>(length);
}

ReaderResult archive_reader_open_decoded(ArchiveReader *reader, BytePull decoded,
                                         const char *single_name)
{
    memset(reader, 0, sizeof *reader);
    reader->decoded = decoded;
    reader->over_decoded = true;
    reader->single_name = single_name;
    struct archive *archive = archive_read_new();
    if (archive == nullptr)
        return READER_FAILED;
    // Formats whose bids look no further ahead than a tar header, and a CD
    // image compressed whole, which may be far larger than a container
    // held in memory (its bid looks at the volume descriptors, 32 KiB in).
    archive_read_support_format_tar(archive);
    archive_read_support_format_cpio(archive);
    archive_read_support_format_iso9660(archive);
    if (single_name != nullptr)
        archive_read_support_format_raw(archive);
    archive_read_set_callback_data(archive, reader);
    archive_read_set_read_callback(archive, read_decoded);
    if (archive_read_open1(archive) != ARCHIVE_OK) {
        archive_read_free(archive);
        return READER_FAILED;
    }
    reader->archive = archive;
    return READER_OK;
}

// Whether libarchive decodes an entry it passes over: in a compressed
// stream, and in the formats whose entries may share one (solid RAR, CAB
// folders).
static bool passing_decodes(const ArchiveReader *reader)
{
    struct archive *archive = reader->archive;
    if (reader->over_decoded || archive_filter_code(archive, 0) != ARCHIVE_FILTER_NONE)
        return true;
    int format = archive_format(archive) & ARCHIVE_FORMAT_BASE_MASK;
    return format == ARCHIVE_FORMAT_RAR || format == ARCHIVE_FORMAT_RAR_V5
        || format == ARCHIVE_FORMAT_CAB;
}

// The archive's end: damage still, for a ZIP without its end record.
static ReaderResult archive_end(const ArchiveReader *reader)
{
    return reader->zip_stream ? READER_FAILED : READER_END;
}

ReaderResult archive_reader_next(ArchiveReader *reader, ReaderEntry *entry)
{
    if (reader->empty)
        return READER_END;
    for (;;) {
        struct archive_entry *header = nullptr;
        int result = archive_read_next_header(reader->archive, &header);
        if (result == ARCHIVE_EOF)
            return archive_end(reader);
        if (result != ARCHIVE_OK && result != ARCHIVE_WARN)
            return READER_FAILED;
        bool volume = (archive_format(reader->archive) & ARCHIVE_FORMAT_BASE_MASK)
                   == ARCHIVE_FORMAT_ISO9660;
        if (volume && archive_entry_filetype(header) == AE_IFDIR
            && archive_entry_pathname(header) != nullptr)
            folder_paths_add(&reader->folders, archive_entry_pathname(header));
        // A hard link's data lies with the entry it links to.
        if (archive_entry_filetype(header) != AE_IFREG || archive_entry_hardlink(header) != nullptr)
            continue;
        reader->single_file = archive_format(reader->archive) == ARCHIVE_FORMAT_RAW;
        reader->zip_entry = (archive_format(reader->archive) & ARCHIVE_FORMAT_BASE_MASK)
                         == ARCHIVE_FORMAT_ZIP;
        if (reader->single_file) {
            // A stream that is not compressed is none. The raw reader
            // names every stream "data" and knows no size.
            if (!reader->over_decoded
                && archive_filter_code(reader->archive, 0) == ARCHIVE_FILTER_NONE)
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
        entry->passing_decodes = passing_decodes(reader);
        entry->drive_named = false;
        entry->dos_name = nullptr;
        entry->name_slashes = nullptr;
        if (volume) {
            folder_paths_mark(&reader->folders, entry->path, reader->name_slashes);
            entry->name_slashes = reader->name_slashes;
        }
        reader->next_offset = 0;
        return READER_OK;
    }
}

ReaderResult archive_reader_block(ArchiveReader *reader, const unsigned char **data, size_t *length,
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
    folder_paths_free(&reader->folders);
}
