#include <string.h>
#include <sys/mman.h>

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include "libarchive_reader.h"
#include "little_endian.h"

// libarchive's 7z reader misreads a PPMd stream that a block boundary
// falls inside, so a 7z is handed over in one block.
static la_ssize_t read_whole(struct archive *, void *data, const void **bytes)
{
    ArchiveReader *reader = static_cast<ArchiveReader *>(data);
    ByteSource *source = reader->source;
    if (source->position >= reader->whole_size)
        return 0;
    *bytes = reader->whole + source->position;
    la_ssize_t count = static_cast<la_ssize_t>(reader->whole_size - source->position);
    source->position = reader->whole_size;
    return count;
}

static ByteSource *source_of(void *data)
{
    return static_cast<ArchiveReader *>(data)->source;
}

static la_ssize_t read_source(struct archive *archive, void *data, const void **bytes)
{
    if (static_cast<ArchiveReader *>(data)->whole != nullptr)
        return read_whole(archive, data, bytes);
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
    archive_read_support_format_7zip(archive);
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

// A 7z's bytes in one piece: its memory, or the file mapped.
static void hold_whole(ArchiveReader *reader)
{
    ByteSource *source = reader->source;
    if (!begins_with(reader, "7z\xBC\xAF\x27\x1C", 6) || source->size > SIZE_MAX)
        return;
    reader->whole_size = static_cast<size_t>(source->size);
    if (source->memory != nullptr) {
        reader->whole = source->memory;
        return;
    }
    void *mapped = mmap(nullptr, reader->whole_size, PROT_READ, MAP_PRIVATE, source->fd, 0);
    if (mapped == MAP_FAILED)
        return; // read in spans, as any other archive
    reader->whole = static_cast<const unsigned char *>(mapped);
    reader->whole_mapped = true;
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

enum GzipCheck { GZIP_SOUND_EMPTY, GZIP_SOUND, GZIP_DAMAGED };

// Inflates every member of the gzip in `source`, each checked against its
// CRC-32 and ISIZE (zlib checks both); bytes after the last member that
// begin no other are not the stream's. `to_first_byte`: only as far as
// the first byte decoded, GZIP_SOUND as soon as there is one.
static GzipCheck check_gzip(const ByteSource *source, bool to_first_byte)
{
    z_stream stream = {};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        return GZIP_DAMAGED;
    enum { CHUNK = 16 * 1024 };
    unsigned char input[CHUNK];
    unsigned char output[CHUNK];
    uint64_t offset = 0;
    uint64_t decoded = 0;
    int result = Z_OK;
    while (result != Z_DATA_ERROR && result != Z_MEM_ERROR) {
        if (stream.avail_in == 0) {
            long count = source_copy(source, offset, input, sizeof input);
            if (count <= 0)
                break;
            offset += static_cast<uint64_t>(count);
            stream.next_in = input;
            stream.avail_in = static_cast<uInt>(count);
        }
        stream.next_out = output;
        stream.avail_out = sizeof output;
        result = inflate(&stream, Z_NO_FLUSH);
        decoded += sizeof output - stream.avail_out;
        if (to_first_byte && decoded > 0)
            break;
        if (result == Z_BUF_ERROR && stream.avail_in > 0)
            break;
        if (result == Z_STREAM_END) {
            unsigned char next[2] = {};
            size_t left = stream.avail_in;
            bool more = left >= 2 ? memcmp(stream.next_in, "\x1F\x8B", 2) == 0
                                  : source_copy_exactly(source, offset - left, next, 2)
                                        && memcmp(next, "\x1F\x8B", 2) == 0;
            if (!more) {
                inflateEnd(&stream);
                return decoded == 0 ? GZIP_SOUND_EMPTY : GZIP_SOUND;
            }
            inflateReset(&stream);
            result = Z_OK;
        }
    }
    inflateEnd(&stream);
    if (to_first_byte && decoded > 0)
        return GZIP_SOUND;
    return GZIP_DAMAGED; // cut short, or a member that fails its checks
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
    if (archives
        && (is_empty_zip(reader)
            || (begins_with(reader, "\x1F\x8B", 2)
                && check_gzip(source, true) == GZIP_SOUND_EMPTY))) {
        reader->empty = true;
        return READER_OK;
    }
    if (archives)
        hold_whole(reader);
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

// The archive's end: damage still, for a ZIP without its end record and for
// a gzip whose members, decoded to the end, fail their checks.
static ReaderResult archive_end(ArchiveReader *reader)
{
    if (reader->zip_stream)
        return READER_FAILED;
    bool decoded_whole = !reader->single_file || reader->single_ended;
    if (decoded_whole && archive_filter_code(reader->archive, 0) == ARCHIVE_FILTER_GZIP
        && check_gzip(reader->source, false) == GZIP_DAMAGED)
        return READER_FAILED;
    return READER_END;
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
    if (result == ARCHIVE_EOF) {
        reader->single_ended = true;
        return READER_END;
    }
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
    if (reader->whole_mapped)
        munmap(const_cast<unsigned char *>(reader->whole), reader->whole_size);
    reader->whole = nullptr;
    reader->whole_mapped = false;
    folder_paths_free(&reader->folders);
}
