#include <stdlib.h>
#include <string.h>

#include "seven_zip_header.h"

// The property ids of the header.
enum {
    ID_END = 0x00,
    ID_HEADER = 0x01,
    ID_ARCHIVE_PROPERTIES = 0x02,
    ID_ADDITIONAL_STREAMS = 0x03,
    ID_MAIN_STREAMS = 0x04,
    ID_FILES = 0x05,
    ID_PACK_INFO = 0x06,
    ID_UNPACK_INFO = 0x07,
    ID_SUBSTREAMS = 0x08,
    ID_SIZE = 0x09,
    ID_CRC = 0x0A,
    ID_FOLDER = 0x0B,
    ID_UNPACK_SIZES = 0x0C,
    ID_ENTRY_COUNTS = 0x0D,
    ID_EMPTY_STREAM = 0x0E,
    ID_EMPTY_FILE = 0x0F,
    ID_ANTI = 0x10,
    ID_NAMES = 0x11,
    ID_ATTRIBUTES = 0x15,
    ID_ENCODED_HEADER = 0x17
};

enum {
    ATTRIBUTE_DIRECTORY = 0x10,
    ATTRIBUTE_UNIX_EXTENSION = 0x8000, // the upper 16 bits hold a Unix mode
    UNIX_TYPE_MASK = 0170000,
    UNIX_REGULAR = 0100000
};

// The bytes of the header not yet read; `bad` once a read ran past them.
struct Cursor {
    const unsigned char *at;
    const unsigned char *end;
    bool bad;
};

static unsigned read_byte(Cursor *cursor)
{
    if (cursor->at == cursor->end) {
        cursor->bad = true;
        return 0;
    }
    return *cursor->at++;
}

// 7z's numbers: the first byte's leading one bits count the bytes after it.
static uint64_t read_number(Cursor *cursor)
{
    unsigned first = read_byte(cursor);
    uint64_t value = 0;
    for (unsigned i = 0, mask = 0x80; i < 8; ++i, mask >>= 1) {
        if ((first & mask) == 0)
            return value | static_cast<uint64_t>(first & (mask - 1)) << (8 * i);
        value |= static_cast<uint64_t>(read_byte(cursor)) << (8 * i);
    }
    return value;
}

// A number that must not pass `limit`: 0 and `bad` when it does.
static uint64_t read_count(Cursor *cursor, uint64_t limit)
{
    uint64_t value = read_number(cursor);
    if (value > limit) {
        cursor->bad = true;
        return 0;
    }
    return value;
}

static uint32_t read_u32(Cursor *cursor)
{
    uint32_t value = 0;
    for (unsigned i = 0; i < 4; ++i)
        value |= static_cast<uint32_t>(read_byte(cursor)) << (8 * i);
    return value;
}

static size_t left_of(const Cursor *cursor)
{
    return static_cast<size_t>(cursor->end - cursor->at);
}

static void skip_bytes(Cursor *cursor, uint64_t count)
{
    if (count > left_of(cursor)) {
        cursor->bad = true;
        cursor->at = cursor->end;
        return;
    }
    cursor->at += count;
}

// A property this reader does not use: its size, then its bytes.
static void skip_property(Cursor *cursor)
{
    skip_bytes(cursor, read_number(cursor));
}

// `count` bits, the first the highest of its byte, into `bits`.
static void read_bits(Cursor *cursor, uint32_t count, bool *bits)
{
    unsigned byte = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (i % 8 == 0)
            byte = read_byte(cursor);
        bits[i] = (byte & (0x80 >> (i % 8))) != 0;
    }
}

// Which of `count` items are defined: all of them, or a vector of bits.
static void read_defined(Cursor *cursor, uint32_t count, bool *defined)
{
    if (read_byte(cursor) != 0) {
        for (uint32_t i = 0; i < count; ++i)
            defined[i] = true;
        return;
    }
    read_bits(cursor, count, defined);
}

// `count` CRCs, those not defined left alone.
static void read_digests(Cursor *cursor, uint32_t count, bool *defined, uint32_t *crcs)
{
    read_defined(cursor, count, defined);
    for (uint32_t i = 0; i < count && !cursor->bad; ++i)
        if (defined[i])
            crcs[i] = read_u32(cursor);
}

// An array of `count` items of `size` bytes, zeroed; no item a header
// declares is smaller than a byte of it, so `count` is checked against the
// bytes left first.
static void *allocate(Cursor *cursor, uint64_t count, size_t size)
{
    if (cursor->bad || count > left_of(cursor) + 1) {
        cursor->bad = true;
        return nullptr;
    }
    void *made = calloc(count == 0 ? 1 : static_cast<size_t>(count), size);
    if (made == nullptr)
        cursor->bad = true;
    return made;
}

static void read_pack_info(Cursor *cursor, SevenZipHeader *header, uint64_t packed_end)
{
    uint64_t position = read_number(cursor);
    header->pack_count = static_cast<uint32_t>(read_count(cursor, SEVEN_ZIP_FOLDERS_MAX));
    header->pack_offsets = static_cast<uint64_t *>(allocate(cursor, header->pack_count, 8));
    header->pack_sizes = static_cast<uint64_t *>(allocate(cursor, header->pack_count, 8));
    if (cursor->bad || position > packed_end - header->pack_start) {
        cursor->bad = true;
        return;
    }
    uint64_t offset = header->pack_start + position;
    for (;;) {
        uint64_t id = read_number(cursor);
        if (id == ID_END || cursor->bad)
            return;
        if (id != ID_SIZE) {
            skip_property(cursor); // the pack streams' CRCs: the folders' are checked
            continue;
        }
        for (uint32_t i = 0; i < header->pack_count && !cursor->bad; ++i) {
            uint64_t size = read_number(cursor);
            if (size > packed_end - offset)
                cursor->bad = true;
            header->pack_offsets[i] = offset;
            header->pack_sizes[i] = size;
            offset += size;
        }
    }
}

// Room for `more` items of `size` bytes after the `used` of `*items`,
// which grows as the folders are read.
static bool make_room(Cursor *cursor, void **items, uint32_t *capacity, uint32_t used, unsigned more,
                      size_t size)
{
    if (used + more <= *capacity)
        return true;
    uint32_t grown = *capacity * 2 + 256;
    void *moved = realloc(*items, static_cast<size_t>(grown) * size);
    if (moved == nullptr) {
        cursor->bad = true;
        return false;
    }
    *items = moved;
    *capacity = grown;
    return true;
}

// The room each of the growing tables has.
struct Capacities {
    uint32_t coders, bound, packed;
};

// The folder's inputs and outputs: every input bound to an output, or
// reading a pack stream; every output but one bound once.
static void read_bindings(Cursor *cursor, SevenZipHeader *header, SevenZipFolder *folder,
                          Capacities *room)
{
    if (!make_room(cursor, reinterpret_cast<void **>(&header->bound_outs), &room->bound,
                   header->bound_total, folder->in_total, 1)
        || !make_room(cursor, reinterpret_cast<void **>(&header->packed_ins), &room->packed,
                      header->packed_total, folder->in_total, 1))
        return;
    folder->bound_first = header->bound_total;
    folder->packed_first = header->packed_total;
    uint8_t *bound_out = header->bound_outs + folder->bound_first;
    uint8_t *packed_in = header->packed_ins + folder->packed_first;
    bool out_bound[SEVEN_ZIP_FOLDER_STREAMS_MAX] = {};
    memset(bound_out, SEVEN_ZIP_NOT_BOUND, folder->in_total);
    unsigned bind_count = folder->out_total - 1u;
    for (unsigned i = 0; i < bind_count && !cursor->bad; ++i) {
        uint64_t in = read_number(cursor);
        uint64_t out = read_number(cursor);
        if (in >= folder->in_total || out >= folder->out_total || out_bound[out]
            || bound_out[in] != SEVEN_ZIP_NOT_BOUND) {
            cursor->bad = true;
            return;
        }
        bound_out[in] = static_cast<uint8_t>(out);
        out_bound[out] = true;
    }
    if (cursor->bad || folder->in_total <= bind_count) {
        cursor->bad = true;
        return;
    }
    folder->packed_count = static_cast<uint8_t>(folder->in_total - bind_count);
    if (folder->packed_count == 1) {
        for (unsigned in = 0; in < folder->in_total; ++in)
            if (bound_out[in] == SEVEN_ZIP_NOT_BOUND)
                packed_in[0] = static_cast<uint8_t>(in);
    } else {
        for (unsigned i = 0; i < folder->packed_count && !cursor->bad; ++i) {
            uint64_t in = read_number(cursor);
            if (in >= folder->in_total || bound_out[in] != SEVEN_ZIP_NOT_BOUND)
                cursor->bad = true;
            else
                packed_in[i] = static_cast<uint8_t>(in);
        }
    }
    for (unsigned out = 0; out < folder->out_total; ++out)
        if (!out_bound[out])
            folder->main_out = static_cast<uint8_t>(out);
    header->bound_total += folder->in_total;
    header->packed_total += folder->packed_count;
}

static void read_folder(Cursor *cursor, SevenZipHeader *header, SevenZipFolder *folder,
                        Capacities *room)
{
    folder->coder_count = static_cast<uint8_t>(read_count(cursor, SEVEN_ZIP_CODERS_MAX));
    if (folder->coder_count == 0
        || !make_room(cursor, reinterpret_cast<void **>(&header->coders), &room->coders,
                      header->coder_total, folder->coder_count, sizeof(SevenZipCoder))) {
        cursor->bad = true;
        return;
    }
    folder->coder_first = header->coder_total;
    unsigned in_total = 0, out_total = 0;
    for (unsigned i = 0; i < folder->coder_count && !cursor->bad; ++i) {
        SevenZipCoder *coder = &header->coders[header->coder_total++];
        *coder = SevenZipCoder{};
        unsigned flags = read_byte(cursor);
        unsigned id_size = flags & 0x0F;
        // 0x80: alternative methods, which no 7-Zip writes; 0x40 is reserved.
        if (id_size > 8 || (flags & 0xC0) != 0) {
            cursor->bad = true;
            return;
        }
        for (unsigned b = 0; b < id_size; ++b)
            coder->method = coder->method << 8 | read_byte(cursor);
        uint64_t ins = 1, outs = 1;
        if (flags & 0x10) {
            ins = read_count(cursor, SEVEN_ZIP_FOLDER_STREAMS_MAX);
            outs = read_count(cursor, SEVEN_ZIP_FOLDER_STREAMS_MAX);
        }
        if (flags & 0x20) {
            uint64_t size = read_number(cursor);
            if (size > left_of(cursor)) {
                cursor->bad = true;
                return;
            }
            coder->properties_offset = static_cast<uint32_t>(cursor->at - header->bytes);
            coder->properties_size = static_cast<uint32_t>(size);
            cursor->at += size;
        }
        coder->in_first = static_cast<uint8_t>(in_total);
        coder->out_first = static_cast<uint8_t>(out_total);
        coder->in_count = static_cast<uint8_t>(ins);
        coder->out_count = static_cast<uint8_t>(outs);
        in_total += static_cast<unsigned>(ins);
        out_total += static_cast<unsigned>(outs);
        if (in_total > SEVEN_ZIP_FOLDER_STREAMS_MAX || out_total > SEVEN_ZIP_FOLDER_STREAMS_MAX
            || outs == 0)
            cursor->bad = true;
    }
    folder->in_total = static_cast<uint8_t>(in_total);
    folder->out_total = static_cast<uint8_t>(out_total);
    if (!cursor->bad)
        read_bindings(cursor, header, folder, room);
}

static void read_unpack_info(Cursor *cursor, SevenZipHeader *header)
{
    if (read_number(cursor) != ID_FOLDER) {
        cursor->bad = true;
        return;
    }
    header->folder_count = static_cast<uint32_t>(read_count(cursor, SEVEN_ZIP_FOLDERS_MAX));
    if (read_byte(cursor) != 0) { // the folders kept in another stream: no 7-Zip writes that
        cursor->bad = true;
        return;
    }
    header->folders = static_cast<SevenZipFolder *>(
        allocate(cursor, header->folder_count, sizeof(SevenZipFolder)));
    Capacities room = {};
    uint32_t pack_next = 0;
    uint64_t out_sum = 0;
    for (uint32_t i = 0; i < header->folder_count && !cursor->bad; ++i) {
        SevenZipFolder *folder = &header->folders[i];
        read_folder(cursor, header, folder, &room);
        folder->pack_first = pack_next;
        folder->unpack_first = static_cast<uint32_t>(out_sum);
        folder->entry_count = 1;
        pack_next += folder->packed_count;
        out_sum += folder->out_total;
        if (pack_next > header->pack_count)
            cursor->bad = true;
    }
    if (cursor->bad || read_number(cursor) != ID_UNPACK_SIZES) {
        cursor->bad = true;
        return;
    }
    header->unpack_sizes = static_cast<uint64_t *>(allocate(cursor, out_sum, 8));
    for (uint64_t i = 0; i < out_sum && !cursor->bad; ++i)
        header->unpack_sizes[i] = read_number(cursor);
    for (;;) {
        uint64_t id = read_number(cursor);
        if (id == ID_END || cursor->bad)
            return;
        if (id != ID_CRC) {
            skip_property(cursor);
            continue;
        }
        bool *defined = static_cast<bool *>(allocate(cursor, header->folder_count, sizeof(bool)));
        uint32_t *crcs = static_cast<uint32_t *>(allocate(cursor, header->folder_count, 4));
        if (!cursor->bad)
            read_digests(cursor, header->folder_count, defined, crcs);
        for (uint32_t i = 0; i < header->folder_count && !cursor->bad; ++i) {
            header->folders[i].crc_defined = defined[i];
            header->folders[i].crc = crcs[i];
        }
        free(defined);
        free(crcs);
    }
}

uint64_t seven_zip_folder_size(const SevenZipHeader *header, const SevenZipFolder *folder)
{
    return header->unpack_sizes[folder->unpack_first + folder->main_out];
}

// The entries' sizes and CRCs, kept in `sizes`, `crcs` and `defined` (one
// per entry, every folder's in turn) for the files to take.
struct Entries {
    uint64_t count;
    uint64_t *sizes;
    uint32_t *crcs;
    bool *defined;
};

static void read_entry_sizes(Cursor *cursor, SevenZipHeader *header, Entries *entries, bool sized)
{
    uint64_t at = 0;
    for (uint32_t i = 0; i < header->folder_count && !cursor->bad; ++i) {
        const SevenZipFolder *folder = &header->folders[i];
        if (folder->entry_count == 0)
            continue;
        uint64_t left = seven_zip_folder_size(header, folder);
        for (uint32_t k = 1; k < folder->entry_count && !cursor->bad; ++k) {
            uint64_t size = sized ? read_number(cursor) : left + 1;
            if (size > left)
                cursor->bad = true;
            else
                left -= size;
            entries->sizes[at++] = size;
        }
        entries->sizes[at++] = left;
    }
}

static void read_substreams(Cursor *cursor, SevenZipHeader *header, Entries *entries)
{
    uint64_t id = read_number(cursor);
    if (id == ID_ENTRY_COUNTS) {
        for (uint32_t i = 0; i < header->folder_count && !cursor->bad; ++i)
            header->folders[i].entry_count = static_cast<uint32_t>(read_count(cursor, SEVEN_ZIP_FILES_MAX));
        id = read_number(cursor);
    }
    uint64_t count = 0, unknown_crcs = 0;
    for (uint32_t i = 0; i < header->folder_count; ++i) {
        const SevenZipFolder *folder = &header->folders[i];
        count += folder->entry_count;
        if (folder->entry_count != 1 || !folder->crc_defined)
            unknown_crcs += folder->entry_count;
    }
    if (count > SEVEN_ZIP_FILES_MAX)
        cursor->bad = true;
    entries->count = count;
    entries->sizes = static_cast<uint64_t *>(allocate(cursor, count, 8));
    entries->crcs = static_cast<uint32_t *>(allocate(cursor, count, 4));
    entries->defined = static_cast<bool *>(allocate(cursor, count, sizeof(bool)));
    if (cursor->bad)
        return;
    read_entry_sizes(cursor, header, entries, id == ID_SIZE);
    if (id == ID_SIZE)
        id = read_number(cursor);
    bool *defined = static_cast<bool *>(allocate(cursor, unknown_crcs, sizeof(bool)));
    uint32_t *crcs = static_cast<uint32_t *>(allocate(cursor, unknown_crcs, 4));
    bool digests_read = false;
    while (id != ID_END && !cursor->bad) {
        if (id == ID_CRC && !digests_read) {
            read_digests(cursor, static_cast<uint32_t>(unknown_crcs), defined, crcs);
            digests_read = true;
        } else {
            skip_property(cursor);
        }
        id = read_number(cursor);
    }
    uint64_t at = 0, unknown_at = 0;
    for (uint32_t i = 0; i < header->folder_count && !cursor->bad; ++i) {
        const SevenZipFolder *folder = &header->folders[i];
        if (folder->entry_count == 1 && folder->crc_defined) {
            entries->defined[at] = true;
            entries->crcs[at++] = folder->crc;
            continue;
        }
        for (uint32_t k = 0; k < folder->entry_count; ++k, ++unknown_at, ++at) {
            entries->defined[at] = digests_read && defined[unknown_at];
            entries->crcs[at] = digests_read ? crcs[unknown_at] : 0;
        }
    }
    free(defined);
    free(crcs);
}

// Without substreams, each folder is one entry.
static void folder_entries(Cursor *cursor, SevenZipHeader *header, Entries *entries)
{
    entries->count = header->folder_count;
    entries->sizes = static_cast<uint64_t *>(allocate(cursor, entries->count, 8));
    entries->crcs = static_cast<uint32_t *>(allocate(cursor, entries->count, 4));
    entries->defined = static_cast<bool *>(allocate(cursor, entries->count, sizeof(bool)));
    for (uint32_t i = 0; i < header->folder_count && !cursor->bad; ++i) {
        entries->sizes[i] = seven_zip_folder_size(header, &header->folders[i]);
        entries->defined[i] = header->folders[i].crc_defined;
        entries->crcs[i] = header->folders[i].crc;
    }
}

static void read_streams(Cursor *cursor, SevenZipHeader *header, Entries *entries,
                         uint64_t packed_end)
{
    uint64_t id = read_number(cursor);
    if (id == ID_PACK_INFO) {
        read_pack_info(cursor, header, packed_end);
        id = read_number(cursor);
    }
    if (id == ID_UNPACK_INFO && !cursor->bad) {
        read_unpack_info(cursor, header);
        id = read_number(cursor);
    }
    if (cursor->bad)
        return;
    if (id == ID_SUBSTREAMS) {
        read_substreams(cursor, header, entries);
        id = read_number(cursor);
    } else {
        folder_entries(cursor, header, entries);
    }
    if (id != ID_END)
        cursor->bad = true;
}

// The files' own properties, as they are read.
struct FileProperties {
    bool *empty_stream;   // one a file
    bool *empty_file;     // one an empty stream
    bool *anti;
    bool *attributes_defined;
    uint32_t *attributes;
    uint32_t empty_count;
    bool named;
};

static void read_names(Cursor *cursor, SevenZipHeader *header)
{
    if (read_byte(cursor) != 0) {
        cursor->bad = true;
        return;
    }
    for (uint32_t i = 0; i < header->file_count && !cursor->bad; ++i) {
        SevenZipFile *file = &header->files[i];
        file->name_offset = static_cast<uint32_t>(cursor->at - header->bytes);
        file->name_units = 0; // the names may come twice: the last ones count
        for (;;) {
            if (left_of(cursor) < 2) {
                cursor->bad = true;
                return;
            }
            bool terminator = cursor->at[0] == 0 && cursor->at[1] == 0;
            cursor->at += 2;
            if (terminator)
                break;
            if (file->name_units == SEVEN_ZIP_NAME_UNITS_MAX) {
                cursor->bad = true;
                return;
            }
            ++file->name_units;
        }
    }
}

static void read_attributes(Cursor *cursor, SevenZipHeader *header, FileProperties *properties)
{
    read_defined(cursor, header->file_count, properties->attributes_defined);
    if (read_byte(cursor) != 0)
        cursor->bad = true;
    for (uint32_t i = 0; i < header->file_count && !cursor->bad; ++i)
        if (properties->attributes_defined[i])
            properties->attributes[i] = read_u32(cursor);
}

static void read_file_property(Cursor *cursor, SevenZipHeader *header, uint64_t id,
                               FileProperties *properties)
{
    switch (id) {
    case ID_EMPTY_STREAM:
        read_bits(cursor, header->file_count, properties->empty_stream);
        properties->empty_count = 0;
        for (uint32_t i = 0; i < header->file_count; ++i)
            properties->empty_count += properties->empty_stream[i];
        break;
    case ID_EMPTY_FILE:
        read_bits(cursor, properties->empty_count, properties->empty_file);
        break;
    case ID_ANTI:
        read_bits(cursor, properties->empty_count, properties->anti);
        break;
    case ID_NAMES:
        read_names(cursor, header);
        properties->named = true;
        break;
    case ID_ATTRIBUTES:
        read_attributes(cursor, header, properties);
        break;
    default:
        break; // times, start positions, padding
    }
}

static bool is_regular(const FileProperties *properties, uint32_t file, bool folder)
{
    uint32_t attributes = properties->attributes_defined[file] ? properties->attributes[file] : 0;
    if (folder || (attributes & ATTRIBUTE_DIRECTORY) != 0)
        return false;
    uint32_t unix_type = (attributes >> 16) & UNIX_TYPE_MASK;
    return (attributes & ATTRIBUTE_UNIX_EXTENSION) == 0 || unix_type == 0 || unix_type == UNIX_REGULAR;
}

// Gives each file with data its entry, in the folders' order.
static void place_files(Cursor *cursor, SevenZipHeader *header, const Entries *entries,
                        const FileProperties *properties)
{
    uint64_t entry = 0;
    uint32_t folder = 0, in_folder = 0, empty = 0;
    for (uint32_t i = 0; i < header->file_count && !cursor->bad; ++i) {
        SevenZipFile *file = &header->files[i];
        if (properties->empty_stream[i]) {
            bool empty_file = properties->empty_file[empty], anti = properties->anti[empty];
            ++empty;
            file->regular = !anti && is_regular(properties, i, !empty_file);
            continue;
        }
        while (folder < header->folder_count && in_folder == header->folders[folder].entry_count) {
            ++folder;
            in_folder = 0;
        }
        if (folder == header->folder_count || entry == entries->count) {
            cursor->bad = true;
            return;
        }
        file->has_data = true;
        file->folder = folder;
        file->size = entries->sizes[entry];
        file->crc = entries->crcs[entry];
        file->crc_defined = entries->defined[entry];
        file->regular = is_regular(properties, i, false);
        ++entry;
        ++in_folder;
    }
    if (entry != entries->count)
        cursor->bad = true;
}

static void read_files(Cursor *cursor, SevenZipHeader *header, const Entries *entries)
{
    header->file_count = static_cast<uint32_t>(read_count(cursor, SEVEN_ZIP_FILES_MAX));
    uint32_t count = header->file_count;
    header->files = static_cast<SevenZipFile *>(allocate(cursor, count, sizeof(SevenZipFile)));
    FileProperties properties = {};
    properties.empty_stream = static_cast<bool *>(allocate(cursor, count, sizeof(bool)));
    properties.empty_file = static_cast<bool *>(allocate(cursor, count, sizeof(bool)));
    properties.anti = static_cast<bool *>(allocate(cursor, count, sizeof(bool)));
    properties.attributes_defined = static_cast<bool *>(allocate(cursor, count, sizeof(bool)));
    properties.attributes = static_cast<uint32_t *>(allocate(cursor, count, 4));
    while (!cursor->bad) {
        uint64_t id = read_number(cursor);
        if (id == ID_END)
            break;
        uint64_t size = read_number(cursor);
        if (size > left_of(cursor)) {
            cursor->bad = true;
            break;
        }
        Cursor property = { cursor->at, cursor->at + size, false };
        read_file_property(&property, header, id, &properties);
        cursor->bad = property.bad;
        cursor->at += size;
    }
    if (!properties.named)
        cursor->bad = true;
    if (!cursor->bad)
        place_files(cursor, header, entries, &properties);
    free(properties.empty_stream);
    free(properties.empty_file);
    free(properties.anti);
    free(properties.attributes_defined);
    free(properties.attributes);
}

static void skip_archive_properties(Cursor *cursor)
{
    while (!cursor->bad && read_number(cursor) != ID_END)
        skip_property(cursor);
}

static void read_main_header(Cursor *cursor, SevenZipHeader *header, uint64_t packed_end)
{
    Entries entries = {};
    uint64_t id = read_number(cursor);
    if (id == ID_ARCHIVE_PROPERTIES) {
        skip_archive_properties(cursor);
        id = read_number(cursor);
    }
    if (id == ID_ADDITIONAL_STREAMS) // no 7-Zip writes them
        cursor->bad = true;
    if (id == ID_MAIN_STREAMS && !cursor->bad) {
        read_streams(cursor, header, &entries, packed_end);
        id = read_number(cursor);
    }
    if (id == ID_FILES && !cursor->bad) {
        read_files(cursor, header, &entries);
        id = read_number(cursor);
    } else if (entries.count != 0) {
        cursor->bad = true; // data no file names
    }
    if (id != ID_END)
        cursor->bad = true;
    free(entries.sizes);
    free(entries.crcs);
    free(entries.defined);
}

bool seven_zip_header_read(SevenZipHeader *header, const unsigned char *bytes, size_t size,
                           uint64_t packed_end)
{
    header->bytes = bytes;
    header->size = size;
    Cursor cursor = { bytes, bytes + size, false };
    uint64_t id = read_number(&cursor);
    if (id == ID_HEADER) {
        read_main_header(&cursor, header, packed_end);
    } else if (id == ID_ENCODED_HEADER) {
        header->encoded = true;
        Entries entries = {};
        read_streams(&cursor, header, &entries, packed_end);
        if (entries.count != 1)
            cursor.bad = true;
        free(entries.sizes);
        free(entries.crcs);
        free(entries.defined);
    } else {
        cursor.bad = true;
    }
    return !cursor.bad;
}

uint64_t seven_zip_header_memory(const SevenZipHeader *header)
{
    return uint64_t{ header->pack_count } * 16 + uint64_t{ header->folder_count } * sizeof(SevenZipFolder)
         + uint64_t{ header->coder_total } * sizeof(SevenZipCoder) + header->bound_total
         + header->packed_total + uint64_t{ header->file_count } * sizeof(SevenZipFile);
}

void seven_zip_header_free(SevenZipHeader *header)
{
    free(header->pack_offsets);
    free(header->pack_sizes);
    free(header->folders);
    free(header->coders);
    free(header->bound_outs);
    free(header->packed_ins);
    free(header->unpack_sizes);
    free(header->files);
    *header = SevenZipHeader{};
}
