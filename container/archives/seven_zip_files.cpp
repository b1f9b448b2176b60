/*
 * Reads the files' block of a 7z header into header->files and ties each file that has data to its
 * folder, size and CRC. The properties are gathered first, each through a cursor bounded to the
 * size it declares, and the tying is done once after the last of them, because it needs the
 * empty-stream bits, anti bits and attributes together. Damage is told through the cursor's bad
 * flag alone. The work arrays last for one call, while header->files stays with the header.
 */
#include <stdlib.h>

#include "seven_zip_files.h"

enum {
    ATTRIBUTE_DIRECTORY = 0x10,
    ATTRIBUTE_UNIX_EXTENSION = 0x8000, // the upper 16 bits hold a Unix mode
    UNIX_TYPE_MASK = 0170000,
    UNIX_REGULAR = 0100000
};

// The files' own properties, as they are read.
struct FileProperties {
    bool *empty_stream;   // one a file
    bool *empty_file;     // one an empty stream
    // Indexed like empty_file, by the file's rank among the empty streams and not by its number in
    // the header.
    bool *anti;
    bool *attributes_defined;
    uint32_t *attributes;
    // The set bits of empty_stream, which is the bit length of empty_file and anti; it is 0 until
    // the empty-stream property has been read, so that one has to come first.
    uint32_t empty_count;
    bool named;
};

// Copies no text: a file keeps the offset of its name from header->bytes and its length in 16-bit
// units, the terminator left out. The name "ab" takes six bytes and gives name_units 2. The cursor
// must therefore run over header->bytes itself.
static void read_names(SevenZipCursor *cursor, SevenZipHeader *header)
{
    if (header_byte(cursor) != 0) {
        cursor->bad = true;
        return;
    }
    for (uint32_t i = 0; i < header->file_count && !cursor->bad; ++i) {
        SevenZipFile *file = &header->files[i];
        file->name_offset = static_cast<uint32_t>(cursor->at - header->bytes);
        file->name_units = 0; // the names may come twice: the last ones count
        for (;;) {
            if (header_left(cursor) < 2) {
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

// The order is fixed by the format: which files have attributes, a byte that must be 0 (the values
// follow in place), then one value for each defined file and nothing for the others.
static void read_attributes(SevenZipCursor *cursor, SevenZipHeader *header, FileProperties *properties)
{
    header_defined(cursor, header->file_count, properties->attributes_defined);
    if (header_byte(cursor) != 0)
        cursor->bad = true;
    for (uint32_t i = 0; i < header->file_count && !cursor->bad; ++i)
        if (properties->attributes_defined[i])
            properties->attributes[i] = header_u32(cursor);
}

static void read_file_property(SevenZipCursor *cursor, SevenZipHeader *header, uint64_t id,
                               FileProperties *properties)
{
    switch (id) {
    case ID_EMPTY_STREAM:
        header_bits(cursor, header->file_count, properties->empty_stream);
        properties->empty_count = 0;
        for (uint32_t i = 0; i < header->file_count; ++i)
            properties->empty_count += properties->empty_stream[i];
        break;
    case ID_EMPTY_FILE:
        header_bits(cursor, properties->empty_count, properties->empty_file);
        break;
    case ID_ANTI:
        header_bits(cursor, properties->empty_count, properties->anti);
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
    // A file without attributes counts as 0: no directory bit and no Unix mode, so only the folder
    // argument can keep it from being regular.
    uint32_t attributes = properties->attributes_defined[file] ? properties->attributes[file] : 0;
    if (folder || (attributes & ATTRIBUTE_DIRECTORY) != 0)
        return false;
    // For attributes 0xA1FF8000 the upper half is 0xA1FF, whose type bits are 0120000, a symbolic
    // link, so the file is not regular. Type bits of 0 say nothing and are let through.
    uint32_t unix_type = (attributes >> 16) & UNIX_TYPE_MASK;
    return (attributes & ATTRIBUTE_UNIX_EXTENSION) == 0 || unix_type == 0 || unix_type == UNIX_REGULAR;
}

// Gives each file with data its entry, in the folders' order.
static void place_files(SevenZipCursor *cursor, SevenZipHeader *header, const SevenZipEntries *entries,
                        const FileProperties *properties)
{
    uint64_t entry = 0;
    uint32_t folder = 0, in_folder = 0, empty = 0;
    for (uint32_t i = 0; i < header->file_count && !cursor->bad; ++i) {
        SevenZipFile *file = &header->files[i];
        // An empty stream takes no entry and leaves has_data unset. Without its empty_file bit it
        // is a folder.
        if (properties->empty_stream[i]) {
            bool empty_file = properties->empty_file[empty], anti = properties->anti[empty];
            ++empty;
            file->regular = !anti && is_regular(properties, i, !empty_file);
            continue;
        }
        // A loop and not a single step, since folders may hold no entries: with counts 2, 0, 1 the
        // third file with data goes to folder 2.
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
    // Entries left over mean that the header's files and streams disagree, as much as files
    // without an entry do.
    if (entry != entries->count)
        cursor->bad = true;
}

void seven_zip_read_files(SevenZipCursor *cursor, SevenZipHeader *header,
                          const SevenZipEntries *entries)
{
    header->file_count = static_cast<uint32_t>(header_count(cursor, SEVEN_ZIP_FILES_MAX));
    uint32_t count = header->file_count;
    header->files = static_cast<SevenZipFile *>(header_table(cursor, count, sizeof(SevenZipFile)));
    FileProperties properties = {};
    properties.empty_stream = static_cast<bool *>(header_table(cursor, count, sizeof(bool)));
    properties.empty_file = static_cast<bool *>(header_table(cursor, count, sizeof(bool)));
    properties.anti = static_cast<bool *>(header_table(cursor, count, sizeof(bool)));
    properties.attributes_defined = static_cast<bool *>(header_table(cursor, count, sizeof(bool)));
    properties.attributes = static_cast<uint32_t *>(header_table(cursor, count, 4));
    // A table that could not be made has marked the cursor bad, so neither this loop nor
    // place_files touches a null array.
    while (!cursor->bad) {
        uint64_t id = header_number(cursor);
        if (id == ID_END)
            break;
        uint64_t size = header_number(cursor);
        if (size > header_left(cursor)) {
            cursor->bad = true;
            break;
        }
        // The property gets its own end, so a damaged one cannot read into the next. The outer
        // cursor then moves by the declared size, which also passes over unused properties and
        // unread bytes.
        SevenZipCursor property = { cursor->at, cursor->at + size, false };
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
