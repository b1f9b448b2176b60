#include <stdlib.h>
#include <string.h>

#include "little_endian.h"
#include "zip_directory.h"

enum {
    END_RECORD_SIZE = 22,
    COMMENT_MAX = 0xFFFF,
    LOCATOR_SIZE = 20,       // ZIP64's, right before the end record
    END_RECORD64_SIZE = 56,
    CENTRAL_RECORD_SIZE = 46,
    LOCAL_HEADER_SIZE = 30,
    NAME_MAX_STORED = 0xFFFF,
    EXTRA_ZIP64 = 0x0001
};

enum ZipMethod {
    ZIP_STORED = 0,
    ZIP_SHRUNK = 1,
    ZIP_REDUCED_1 = 2,
    ZIP_REDUCED_4 = 5,
    ZIP_IMPLODED = 6,
    ZIP_DEFLATED = 8,
    ZIP_DEFLATE64 = 9
};

enum {
    FLAG_ENCRYPTED = 0x0001,
    FLAG_IMPLODE_LARGE_WINDOW = 0x0002,
    FLAG_IMPLODE_LITERAL_TREE = 0x0004
};

static const uint32_t FIELD_IN_ZIP64 = 0xFFFFFFFF;

// ZIP64's end record, found through the locator in front of `end_record`:
// the directory's size and offset, and where that record lies.
static bool read_end_record64(const ByteSource *source, uint64_t end_record, uint64_t *size,
                              uint64_t *offset, uint64_t *record)
{
    unsigned char locator[LOCATOR_SIZE];
    if (end_record < LOCATOR_SIZE
        || !source_copy_exactly(source, end_record - LOCATOR_SIZE, locator, sizeof locator)
        || memcmp(locator, "PK\6\7", 4) != 0)
        return false;
    unsigned char fields[END_RECORD64_SIZE];
    // Like the directory's, the record's offset leaves out a program in front.
    uint64_t stated = read_le64(locator + 8);
    uint64_t in_front = end_record - LOCATOR_SIZE - END_RECORD64_SIZE;
    *record = stated <= in_front && source_copy_exactly(source, stated, fields, sizeof fields)
                      && memcmp(fields, "PK\6\6", 4) == 0
                  ? stated
                  : in_front;
    if (!source_copy_exactly(source, *record, fields, sizeof fields) || memcmp(fields, "PK\6\6", 4) != 0)
        return false;
    *size = read_le64(fields + 40);
    *offset = read_le64(fields + 48);
    return true;
}

// The end record is the last one whose comment reaches no further than the
// ZIP's end.
static bool find_directory(ZipDirectory *directory, const ByteSource *source)
{
    const size_t span = END_RECORD_SIZE + COMMENT_MAX;
    unsigned char *window = static_cast<unsigned char *>(malloc(span));
    if (window == nullptr)
        return false;
    uint64_t from = source->size > span ? source->size - span : 0;
    long count = source_copy(source, from, window, span);
    bool found = false;
    for (long at = count - END_RECORD_SIZE; at >= 0; --at) {
        const unsigned char *record = window + at;
        if (memcmp(record, "PK\5\6", 4) != 0
            || at + END_RECORD_SIZE + static_cast<long>(read_le16(record + 20)) > count)
            continue;
        uint64_t end_record = from + static_cast<uint64_t>(at);
        uint64_t size = read_le32(record + 12);
        uint64_t offset = read_le32(record + 16);
        uint64_t directory_end = end_record;
        if ((size == FIELD_IN_ZIP64 || offset == FIELD_IN_ZIP64 || read_le16(record + 10) == 0xFFFF)
            && !read_end_record64(source, end_record, &size, &offset, &directory_end))
            break;
        if (size > directory_end || offset > directory_end - size)
            break;
        directory->start = directory_end - size;
        directory->end = directory_end;
        directory->shift = directory->start - offset;
        found = true;
        break;
    }
    free(window);
    return found;
}

// One central record's fields the lookup needs.
struct CentralRecord {
    unsigned flags;
    unsigned method;
    uint32_t crc;
    uint64_t coded_size;
    uint64_t decoded_size;
    uint64_t local_offset;
    unsigned name_length;
    unsigned host;        // the system it was made on (the version's high byte)
    uint32_t attributes;  // external: DOS's, or a Unix mode in the high half
    uint64_t next;        // where the record after it starts
};

// ZIP64's sizes and offset, in that order, for the fields that say so.
static void read_zip64_extra(const unsigned char *extra, size_t length, CentralRecord *record,
                             bool decoded_wide, bool coded_wide, bool offset_wide)
{
    for (size_t at = 0; at + 4 <= length;) {
        unsigned id = read_le16(extra + at);
        size_t size = read_le16(extra + at + 2);
        const unsigned char *field = extra + at + 4;
        at += 4 + size;
        if (id != EXTRA_ZIP64 || at > length)
            continue;
        const unsigned char *field_end = field + size;
        uint64_t *wide[] = { decoded_wide ? &record->decoded_size : nullptr,
                             coded_wide ? &record->coded_size : nullptr,
                             offset_wide ? &record->local_offset : nullptr };
        for (uint64_t *value : wide) {
            if (value == nullptr || field + 8 > field_end)
                continue;
            *value = read_le64(field);
            field += 8;
        }
        return;
    }
}

// The fields a local header and a central record share, in the same order
// from `fields` on: flags, method, time, date, CRC-32, sizes, name length.
static void read_shared_fields(const unsigned char *fields, CentralRecord *record)
{
    record->flags = read_le16(fields);
    record->method = read_le16(fields + 2);
    record->crc = read_le32(fields + 8);
    record->coded_size = read_le32(fields + 12);
    record->decoded_size = read_le32(fields + 16);
    record->name_length = read_le16(fields + 20);
}

// Copies `length` bytes at `offset` through `window` when they fit in it.
static bool copy_through(const ByteSource *source, SourceWindow *window, uint64_t offset,
                         unsigned char *buffer, size_t length)
{
    if (length > SOURCE_WINDOW_BYTES - SOURCE_WINDOW_ALIGN)
        return source_copy_exactly(source, offset, buffer, length);
    const unsigned char *bytes = source_window_bytes(source, window, offset, length);
    if (bytes == nullptr)
        return false;
    memcpy(buffer, bytes, length);
    return true;
}

// The local header at `offset` as a record. Only a header that says how
// long its data is leads to the next: PKZIP 1.x's always do.
static bool read_local_record(ZipDirectory *directory, const ByteSource *source,
                              uint64_t offset, CentralRecord *record, unsigned char *name)
{
    enum { FLAG_SIZES_AFTER = 0x0008 };
    unsigned char fixed[LOCAL_HEADER_SIZE];
    if (offset + LOCAL_HEADER_SIZE > directory->end
        || !copy_through(source, &directory->record_window, offset, fixed, sizeof fixed)
        || memcmp(fixed, "PK\3\4", 4) != 0)
        return false;
    read_shared_fields(fixed + 6, record);
    record->local_offset = offset;
    record->host = 0;
    record->attributes = 0;
    record->next = offset + LOCAL_HEADER_SIZE + record->name_length + read_le16(fixed + 28)
                 + record->coded_size;
    if ((record->flags & FLAG_SIZES_AFTER) != 0 || record->coded_size == FIELD_IN_ZIP64
        || record->next > directory->end
        || !copy_through(source, &directory->record_window, offset + LOCAL_HEADER_SIZE, name,
                         record->name_length))
        return false;
    name[record->name_length] = '\0';
    return true;
}

// The record at `offset`, and its name in `name`, which has room for the
// longest name and the longest extra field after it.
static bool read_record(ZipDirectory *directory, const ByteSource *source, uint64_t offset,
                        CentralRecord *record, unsigned char *name)
{
    if (directory->local_headers)
        return read_local_record(directory, source, offset, record, name);
    unsigned char fixed[CENTRAL_RECORD_SIZE];
    if (offset + CENTRAL_RECORD_SIZE > directory->end
        || !copy_through(source, &directory->record_window, offset, fixed, sizeof fixed)
        || memcmp(fixed, "PK\1\2", 4) != 0)
        return false;
    record->host = fixed[5];
    record->attributes = read_le32(fixed + 38);
    read_shared_fields(fixed + 8, record);
    unsigned extra_length = read_le16(fixed + 30);
    unsigned comment_length = read_le16(fixed + 32);
    record->local_offset = read_le32(fixed + 42);
    record->next = offset + CENTRAL_RECORD_SIZE + record->name_length + extra_length + comment_length;
    if (record->next > directory->end
        || !copy_through(source, &directory->record_window, offset + CENTRAL_RECORD_SIZE, name,
                         record->name_length))
        return false;
    name[record->name_length] = '\0';
    bool decoded_wide = record->decoded_size == FIELD_IN_ZIP64;
    bool coded_wide = record->coded_size == FIELD_IN_ZIP64;
    bool offset_wide = record->local_offset == FIELD_IN_ZIP64;
    if (decoded_wide || coded_wide || offset_wide) {
        unsigned char *extra = name + NAME_MAX_STORED + 1;
        if (!source_copy_exactly(source, offset + CENTRAL_RECORD_SIZE + record->name_length, extra,
                          extra_length))
            return false;
        read_zip64_extra(extra, extra_length, record, decoded_wide, coded_wide, offset_wide);
    }
    return true;
}

static bool decodes(const CentralRecord *record)
{
    if ((record->flags & FLAG_ENCRYPTED) != 0)
        return false;
    return record->method == ZIP_SHRUNK
        || (record->method >= ZIP_REDUCED_1 && record->method <= ZIP_REDUCED_4)
        || record->method == ZIP_IMPLODED || record->method == ZIP_DEFLATE64;
}

// Where the entry's bytes start: after its local header, whose name and
// extra field may differ in length from the central record's.
static bool locate_data(ZipDirectory *directory, const ByteSource *source,
                        const CentralRecord *record, EntryCoding *coding)
{
    unsigned char local[LOCAL_HEADER_SIZE];
    uint64_t at = directory->shift + record->local_offset;
    if (at < directory->shift
        || !copy_through(source, &directory->local_window, at, local, sizeof local)
        || memcmp(local, "PK\3\4", 4) != 0)
        return false;
    coding->coded_offset = at + LOCAL_HEADER_SIZE + read_le16(local + 26) + read_le16(local + 28);
    coding->coded_size = record->coded_size;
    coding->decoded_size = record->decoded_size;
    coding->crc = record->crc;
    if (record->method == ZIP_STORED) {
        coding->method = DECODE_STORED;
    } else if (record->method == ZIP_DEFLATED) {
        coding->method = DECODE_DEFLATE;
    } else if (record->method == ZIP_SHRUNK) {
        coding->method = DECODE_SHRINK;
    } else if (record->method == ZIP_IMPLODED) {
        coding->method = DECODE_IMPLODE;
        coding->implode_large_window = (record->flags & FLAG_IMPLODE_LARGE_WINDOW) != 0;
        coding->implode_literal_tree = (record->flags & FLAG_IMPLODE_LITERAL_TREE) != 0;
    } else if (record->method == ZIP_DEFLATE64) {
        coding->method = DECODE_DEFLATE64;
    } else {
        coding->method = DECODE_REDUCE;
        coding->reduce_factor = record->method - ZIP_REDUCED_1 + 1;
    }
    return true;
}

static int by_local_offset(const void *left, const void *right)
{
    const ZipRecordPlace *a = static_cast<const ZipRecordPlace *>(left);
    const ZipRecordPlace *b = static_cast<const ZipRecordPlace *>(right);
    if (a->local_offset != b->local_offset)
        return a->local_offset < b->local_offset ? -1 : 1;
    return a->record < b->record ? -1 : a->record > b->record ? 1 : 0;
}

// Indexes the records up to the first that is not sound (what comes after
// a damaged record cannot be found), in the order of their local headers:
// true when every record was.
static bool index_records(ZipDirectory *directory, const ByteSource *source, unsigned char *name)
{
    size_t capacity = 0;
    CentralRecord record;
    uint64_t at = directory->start;
    for (; at < directory->end && directory->place_count < ZIP_RECORDS_MAX; at = record.next) {
        if (!read_record(directory, source, at, &record, name))
            break;
        if (directory->place_count == capacity) {
            capacity = capacity == 0 ? 64 : capacity * 2;
            void *larger = realloc(directory->places, capacity * sizeof(ZipRecordPlace));
            if (larger == nullptr)
                break;
            directory->places = static_cast<ZipRecordPlace *>(larger);
        }
        directory->places[directory->place_count++] = { record.local_offset, at };
    }
    if (directory->place_count > 1)
        qsort(directory->places, directory->place_count, sizeof(ZipRecordPlace), by_local_offset);
    return at == directory->end;
}

// Looks from place `from` to place `to` for a record named `path`.
static ZipLookup find_between(ZipDirectory *directory, const ByteSource *source, size_t from,
                              size_t to, const char *path, size_t path_length,
                              EntryCoding *coding, unsigned char *name)
{
    CentralRecord record;
    for (size_t place = from; place < to; ++place) {
        if (!read_record(directory, source, directory->places[place].record, &record, name))
            return ZIP_ENTRY_MISSING;
        if (record.name_length != path_length || memcmp(name, path, path_length) != 0)
            continue;
        directory->cursor = place + 1;
        if (!decodes(&record))
            return ZIP_ENTRY_FOREIGN;
        return locate_data(directory, source, &record, coding) ? ZIP_ENTRY_DECODABLE
                                                                : ZIP_ENTRY_MISSING;
    }
    return ZIP_ENTRY_MISSING;
}

// Room for the longest name and the longest extra field after it.
static const size_t NAME_BUFFER = 2 * (NAME_MAX_STORED + 1);

ZipLookup zip_find_entry(ZipDirectory *directory, const ByteSource *source, const char *path,
                         EntryCoding *coding)
{
    unsigned char *name = static_cast<unsigned char *>(malloc(NAME_BUFFER));
    if (name == nullptr)
        return ZIP_ENTRY_MISSING;
    if (!directory->looked) {
        directory->looked = true;
        if (!find_directory(directory, source)) {
            // Cut off or damaged at its end, as libarchive then reads it:
            // from its first local header on.
            directory->local_headers = true;
            directory->start = 0;
            directory->end = source->size;
            directory->shift = 0;
        }
        index_records(directory, source, name);
    }
    ZipLookup found = ZIP_ENTRY_MISSING;
    if (directory->misses < ZIP_MISSES_MAX) {
        size_t path_length = strlen(path);
        size_t cursor = directory->cursor;
        found = find_between(directory, source, cursor, directory->place_count, path, path_length,
                             coding, name);
        if (found == ZIP_ENTRY_MISSING && cursor != 0)
            found = find_between(directory, source, 0, cursor, path, path_length, coding, name);
        if (found == ZIP_ENTRY_MISSING)
            ++directory->misses;
    }
    free(name);
    return found;
}

bool zip_directory_read(ZipDirectory *directory, const ByteSource *source)
{
    directory->names = static_cast<unsigned char *>(malloc(NAME_BUFFER + NAME_MAX_STORED + 1));
    if (directory->names == nullptr || !find_directory(directory, source))
        return false; // zip_find_entry then walks the local headers
    directory->looked = true;
    directory->central = index_records(directory, source, directory->names)
                      && directory->place_count > 0;
    return directory->central;
}

// As libarchive tells them: a Unix mode where one was made on Unix and
// says its type, DOS's folder bit where made on DOS, and a name ending in
// '/' for a folder whatever the system.
static bool is_regular_file(const CentralRecord *record, const unsigned char *name)
{
    enum { HOST_DOS = 0, HOST_UNIX = 3, DOS_FOLDER = 0x10, UNIX_TYPE = 0170000, UNIX_REGULAR = 0100000 };
    if (record->name_length > 0 && name[record->name_length - 1] == '/')
        return false;
    unsigned mode_type = (record->attributes >> 16) & UNIX_TYPE;
    if (record->host == HOST_UNIX && mode_type != 0)
        return mode_type == UNIX_REGULAR;
    return record->host != HOST_DOS || (record->attributes & DOS_FOLDER) == 0;
}

// The name the local header at `at` gives, into `name`: false when there
// is no local header there.
static bool read_local_name(const ByteSource *source, uint64_t at, unsigned char *name)
{
    unsigned char local[LOCAL_HEADER_SIZE];
    if (!source_copy_exactly(source, at, local, sizeof local) || memcmp(local, "PK\3\4", 4) != 0)
        return false;
    size_t length = read_le16(local + 26);
    if (!source_copy_exactly(source, at + LOCAL_HEADER_SIZE, name, length))
        return false;
    name[length] = '\0';
    return true;
}

ZipNext zip_next_record(ZipDirectory *directory, const ByteSource *source, ZipRecord *entry)
{
    if (directory->cursor >= directory->place_count)
        return ZIP_NEXT_END;
    unsigned char *name = directory->names;
    CentralRecord record;
    if (!read_record(directory, source, directory->places[directory->cursor++].record, &record,
                     name))
        return ZIP_NEXT_FAILED;
    entry->name = reinterpret_cast<const char *>(name);
    entry->regular = is_regular_file(&record, name);
    entry->encrypted = (record.flags & FLAG_ENCRYPTED) != 0;
    entry->decoded_size = record.decoded_size;
    entry->local_name = reinterpret_cast<const char *>(name + NAME_BUFFER);
    bool ours = record.method == ZIP_STORED || record.method == ZIP_DEFLATED || decodes(&record);
    if (entry->encrypted || !ours)
        entry->kind = read_local_name(source, directory->shift + record.local_offset,
                                      name + NAME_BUFFER)
                          ? ZIP_RECORD_FOREIGN
                          : ZIP_RECORD_UNREADABLE;
    else
        entry->kind = locate_data(directory, source, &record, &entry->coding) ? ZIP_RECORD_DECODABLE
                                                                               : ZIP_RECORD_UNREADABLE;
    return ZIP_NEXT_RECORD;
}

void zip_directory_close(ZipDirectory *directory)
{
    free(directory->names);
    directory->names = nullptr;
    free(directory->places);
    directory->places = nullptr;
    directory->place_count = 0;
}
