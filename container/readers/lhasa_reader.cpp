#include <stdlib.h>
#include <string.h>

#include <lhasa.h>

#include "lhasa_reader.h"
#include "little_endian.h"
#include "pathtext.h"

// The CRC-16 (polynomial 0xA001, reflected, from 0) that LZH headers keep
// of each file's decoded bytes.
struct CrcTable {
    uint16_t value[256];
};

static constexpr CrcTable make_crc_table()
{
    CrcTable table{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        unsigned crc = byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xA001 : crc >> 1;
        table.value[byte] = static_cast<uint16_t>(crc);
    }
    return table;
}

static constexpr CrcTable CRC_TABLE = make_crc_table();

static uint16_t crc_update(uint16_t crc, const unsigned char *bytes, size_t length)
{
    for (size_t i = 0; i < length; ++i)
        crc = static_cast<uint16_t>(CRC_TABLE.value[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8));
    return crc;
}

// A header's method field: "-lh?-", "-lz?-", "-lk?-" or "-pm?-".
static bool is_method(const unsigned char *method)
{
    bool family = memcmp(method, "-lh", 3) == 0 || memcmp(method, "-lz", 3) == 0
               || memcmp(method, "-lk", 3) == 0 || memcmp(method, "-pm", 3) == 0;
    bool tag = (method[3] >= '0' && method[3] <= '9') || (method[3] >= 'a' && method[3] <= 'z');
    return family && tag && method[4] == '-';
}

// Does a header start at `at`? Level 0 and 1 headers carry a sum of their
// bytes, level 2 headers their length; the level byte follows the date.
static bool header_at(const unsigned char *at, size_t available)
{
    enum { LEVEL_OFFSET = 20, HEADER_MIN = 22 };
    if (available < HEADER_MIN || !is_method(at + 2))
        return false;
    unsigned level = at[LEVEL_OFFSET];
    if (level == 2)
        return read_le16(at) >= HEADER_MIN;
    if (level > 1 || at[0] < HEADER_MIN - 2 || static_cast<size_t>(at[0]) + 2 > available)
        return false;
    unsigned sum = 0;
    for (unsigned i = 0; i < at[0]; ++i)
        sum += at[2 + i];
    return (sum & 0xFF) == at[1];
}

ReaderResult lzh_find_start(const ByteSource *source, uint64_t *offset)
{
    enum { HEADER_LOOK = 2 + 255 }; // what header_at may read past its start
    unsigned char *span = static_cast<unsigned char *>(malloc(LZH_SEARCH_SPAN + HEADER_LOOK));
    if (span == nullptr)
        return READER_FAILED;
    long count = source_copy(source, 0, span, LZH_SEARCH_SPAN + HEADER_LOOK);
    ReaderResult result = READER_FAILED;
    long last = count < LZH_SEARCH_SPAN ? count : long{ LZH_SEARCH_SPAN };
    // A header is looked at only two bytes before a '-', where its method starts.
    for (long at = 0; at + 2 < count; ++at) {
        const void *dash = memchr(span + at + 2, '-', static_cast<size_t>(count - at - 2));
        at = dash != nullptr ? static_cast<const unsigned char *>(dash) - span - 2 : last;
        if (at >= last)
            break;
        if (header_at(span + at, static_cast<size_t>(count - at))) {
            *offset = static_cast<uint64_t>(at);
            result = READER_OK;
            break;
        }
    }
    free(span);
    return result;
}

// lhasa reads and skips through these; without a skip it would loop on an
// archive cut short.
static int read_stream(void *data, void *buffer, size_t length)
{
    ByteSource *source = static_cast<ByteSource *>(data);
    unsigned char *bytes = static_cast<unsigned char *>(buffer);
    long count = source_copy(source, source->position, bytes, length);
    if (count > 0)
        source->position += static_cast<uint64_t>(count);
    return static_cast<int>(count);
}

static int skip_stream(void *data, size_t length)
{
    ByteSource *source = static_cast<ByteSource *>(data);
    if (source->position > source->size || length > source->size - source->position)
        return 0;
    source->position += length;
    return 1;
}

static void close_stream(void *) {}

static const LHAInputStreamType STREAM_TYPE = { read_stream, skip_stream, close_stream };

// lhasa reading from `start` on.
static ReaderResult start_lhasa(LzhReader *reader, uint64_t start)
{
    ByteSource *source = reader->source;
    reader->header = nullptr;
    reader->header_offset = start;
    reader->foreign = false;
    source->position = start;
    reader->stream = lha_input_stream_new(&STREAM_TYPE, source);
    reader->reader = reader->stream != nullptr ? lha_reader_new(reader->stream) : nullptr;
    if (reader->reader == nullptr) {
        lzh_reader_close(reader);
        return READER_FAILED;
    }
    // Folders once, where they stand: no second visit to set their times.
    lha_reader_set_dir_policy(reader->reader, LHA_READER_DIR_PLAIN);
    return READER_OK;
}

ReaderResult lzh_reader_open(LzhReader *reader, ByteSource *source, uint64_t start)
{
    reader->source = source;
    return start_lhasa(reader, start);
}

// Where lhasa found no header: a clean end when the file ends there or the
// end mark (a header length of 0) stands there, damage otherwise.
static ReaderResult end_or_damage(const LzhReader *reader)
{
    const ByteSource *source = reader->source;
    if (reader->header_offset == source->size)
        return READER_END;
    unsigned char mark = 1;
    if (reader->header_offset < source->size
        && source_copy(source, reader->header_offset, &mark, 1) == 1 && mark == 0)
        return READER_END;
    return READER_FAILED;
}

// Does lhasa's `shown` character stand for the `stored` byte? It turns the
// separators of old archives ('\\', 0xFF) into '/'.
static bool stands_for(char shown, uint8_t stored)
{
    if (shown == '/')
        return stored == '/' || stored == '\\' || stored == 0xFF;
    return ascii_lower(shown) == ascii_lower(static_cast<char>(stored));
}

// lhasa lower-cases the names of MS-DOS archives written in capitals; its
// copy of the raw header keeps them as stored. Takes the case of the first
// stretch of `raw` that `text` stands for.
static void take_stored_case(char *text, const uint8_t *raw, size_t raw_length)
{
    size_t length = strlen(text);
    for (size_t at = 0; at + length <= raw_length; ++at) {
        size_t i = 0;
        while (i < length && stands_for(text[i], raw[at + i]))
            ++i;
        if (i < length)
            continue;
        for (i = 0; i < length; ++i)
            if (text[i] != '/')
                text[i] = static_cast<char>(raw[at + i]);
        return;
    }
}

// Appends `length` name bytes to `path`, old archives' separators ('\\',
// 0xFF) made '/': false when the path would not fit.
static bool append_name(char *path, size_t *used, const unsigned char *name, size_t length)
{
    if (*used + length >= LZH_PATH_CAPACITY)
        return false;
    for (size_t i = 0; i < length; ++i)
        path[(*used)++] = name[i] == '\\' || name[i] == 0xFF ? '/' : static_cast<char>(name[i]);
    path[*used] = '\0';
    return true;
}

// Walks a header's extended headers from `at` (each: its type, its data, the
// next one's size), taking the file and folder names of level 2 headers:
// where they end, or 0 when they run past `length`.
static size_t walk_extended(const unsigned char *header, size_t at, size_t length,
                            const unsigned char **name, size_t *name_length,
                            const unsigned char **folder, size_t *folder_length)
{
    enum { EXTENDED_NAME = 0x01, EXTENDED_FOLDER = 0x02 };
    size_t size = read_le16(header + at - 2);
    while (size != 0) {
        if (size < 3 || at + size > length)
            return 0;
        if (header[at] == EXTENDED_NAME) {
            *name = header + at + 1;
            *name_length = size - 3;
        } else if (header[at] == EXTENDED_FOLDER) {
            *folder = header + at + 1;
            *folder_length = size - 3;
        }
        at += size;
        size = read_le16(header + at - 2);
    }
    return at;
}

// lhasa refuses the header of a method it has never heard of (-lk7-), and
// takes the rest of the archive for damage. Such an entry is read here, to
// be reported as one that cannot be decoded, and lhasa starts again behind
// it: READER_OK, or READER_FAILED when no sound header stands there.
static ReaderResult step_over_foreign(LzhReader *reader, ReaderEntry *entry)
{
    enum { HEADER_READ = 4096, LEVEL_OFFSET = 20 };
    unsigned char header[HEADER_READ];
    long count = source_copy(reader->source, reader->header_offset, header, sizeof header);
    if (count <= 0 || !header_at(header, static_cast<size_t>(count)))
        return READER_FAILED;
    size_t length = static_cast<size_t>(count);
    unsigned level = header[LEVEL_OFFSET];
    uint64_t coded = read_le32(header + 7);
    const unsigned char *name = header + 22;
    size_t name_length = header[21];
    const unsigned char *folder = nullptr;
    size_t folder_length = 0;
    size_t end = level == 2 ? 26 : static_cast<size_t>(header[0]) + 2;
    if (level != 2 && 22 + name_length > end)
        return READER_FAILED;
    if (level == 2)
        name_length = 0;
    if (level != 0) {
        size_t extended_end = walk_extended(header, end, length, &name, &name_length, &folder,
                                            &folder_length);
        if (extended_end == 0)
            return READER_FAILED;
        if (level == 1) { // its data size counts the extended headers
            if (coded < extended_end - end)
                return READER_FAILED;
            coded -= extended_end - end;
        }
        end = level == 2 ? read_le16(header) : extended_end;
    }
    static const unsigned char separator = '/';
    size_t used = 0;
    reader->path[0] = '\0';
    if (!append_name(reader->path, &used, folder, folder_length))
        return READER_FAILED;
    if (used > 0 && reader->path[used - 1] != '/' && !append_name(reader->path, &used, &separator, 1))
        return READER_FAILED;
    if (!append_name(reader->path, &used, name, name_length) || name_length == 0)
        return READER_FAILED;
    uint64_t next = reader->header_offset + end + coded;
    if (next > reader->source->size)
        return READER_FAILED;
    lzh_reader_close(reader);
    if (start_lhasa(reader, next) != READER_OK)
        return READER_FAILED;
    reader->foreign = true;
    entry->path = reader->path;
    entry->size = read_le32(header + 11);
    entry->size_known = true;
    entry->encrypted = false;
    entry->passing_decodes = false;
    entry->drive_named = false;
    entry->dos_name = nullptr;
    entry->name_slashes = nullptr;
    return READER_OK;
}

ReaderResult lzh_reader_next(LzhReader *reader, ReaderEntry *entry)
{
    reader->foreign = false;
    for (;;) {
        LHAFileHeader *header = lha_reader_next_file(reader->reader);
        reader->header = header;
        if (header == nullptr) {
            ReaderResult end = end_or_damage(reader);
            return end == READER_FAILED ? step_over_foreign(reader, entry) : end;
        }
        // lhasa passes over what it cannot take for a header: found further
        // on, this one's bytes end elsewhere than where it reads now.
        if (reader->source->position != reader->header_offset + header->raw_data_len)
            return step_over_foreign(reader, entry);
        reader->header_offset += header->raw_data_len + header->compressed_length;
        bool folder_or_link = strcmp(header->compress_method, LHA_COMPRESS_TYPE_DIR) == 0;
        if (folder_or_link || header->filename == nullptr)
            continue;
        const char *folder = header->path != nullptr ? header->path : "";
        size_t folder_length = strlen(folder);
        size_t name_length = strlen(header->filename);
        if (folder_length + name_length + 1 > sizeof reader->path)
            return READER_FAILED;
        memcpy(reader->path, folder, folder_length + 1);
        take_stored_case(reader->path, header->raw_data, header->raw_data_len);
        memcpy(reader->path + folder_length, header->filename, name_length + 1);
        take_stored_case(reader->path + folder_length, header->raw_data, header->raw_data_len);
        entry->path = reader->path;
        entry->size = header->length;
        entry->size_known = true;
        entry->encrypted = false;
        entry->passing_decodes = false;
        entry->drive_named = false;
        entry->dos_name = nullptr;
        entry->name_slashes = nullptr;
        reader->decoded = 0;
        reader->crc = 0;
        return READER_OK;
    }
}

// The methods lhasa decodes. Others (lh2, lh3, lk7...) are never handed to
// it: what it would make of them is a guess.
static bool lhasa_decodes(const char *method)
{
    static const char *const decoded[] = { "-lh0-", "-lh1-", "-lh4-", "-lh5-", "-lh6-",
                                           "-lh7-", "-lhx-", "-lz4-", "-lz5-", "-lzs-",
                                           "-pm0-", "-pm1-", "-pm2-" };
    for (const char *known : decoded)
        if (strcmp(method, known) == 0)
            return true;
    return false;
}

ReaderResult lzh_reader_block(LzhReader *reader, const unsigned char **data, size_t *length,
                              uint64_t *hole)
{
    *hole = 0;
    if (reader->foreign || !lhasa_decodes(reader->header->compress_method))
        return READER_ENTRY_FAILED;
    size_t count = lha_reader_read(reader->reader, reader->block, sizeof reader->block);
    if (count == 0) {
        // lhasa says nothing more both at the end and on failure.
        const LHAFileHeader *header = reader->header;
        bool whole = reader->decoded == header->length && reader->crc == header->crc;
        return whole ? READER_END : READER_ENTRY_FAILED;
    }
    reader->decoded += count;
    if (reader->decoded > reader->header->length)
        return READER_ENTRY_FAILED;
    reader->crc = crc_update(reader->crc, reader->block, count);
    *data = reader->block;
    *length = count;
    return READER_OK;
}

void lzh_reader_close(LzhReader *reader)
{
    if (reader->reader != nullptr)
        lha_reader_free(reader->reader);
    if (reader->stream != nullptr)
        lha_input_stream_free(reader->stream);
    reader->reader = nullptr;
    reader->stream = nullptr;
}
