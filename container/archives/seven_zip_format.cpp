// 7z archives (seven_zip_archive.h) as a row of the format table. The
// entries are handed out in the header's order, each folder decoded as its
// entries are asked for; in a solid folder passing over an entry decodes
// it, so damage there ends the archive after every entry before it, each
// listed and tested. Every entry's CRC is checked at its end.
#include <stdlib.h>
#include <string.h>

#include "container_format.h"
#include "crc32.h"
#include "readers/library_codecs.h"
#include "seven_zip_archive.h"
#include "seven_zip_folder.h"

extern const ContainerFormat SEVEN_ZIP_FORMAT;

enum {
    // A name's UTF-16 units as UTF-8: three bytes each at most (a pair of
    // surrogates, two units, takes four).
    PATH_CAPACITY = SEVEN_ZIP_NAME_UNITS_MAX * 3 + 1,
    BLOCK_MAX = 64 * 1024,
    // The bytes of a link (its target) or any other entry not handed out
    // that passing over may decode, at most: no target is that long.
    UNLISTED_DATA_MAX = 1 << 20,
    NO_FOLDER = UINT32_MAX
};

// A decoder may take a little more than the dictionary its header declares.
static const uint64_t FOLDER_MEMORY_MAX = DECODER_MEMORY_MAX + (4u << 20);

struct SevenZipState {
    ByteSource *source;
    uint64_t *work;                   // the walk's count of work, or nullptr
    SevenZipArchive archive;
    uint32_t next_file;               // the next of the header's files to look at
    const SevenZipFile *current;      // the entry handed out last, or nullptr
    uint32_t decoder_folder;          // the folder `decoder` reads, or NO_FOLDER
    SevenZipFolderDecoder *decoder;
    uint32_t broken_folder;           // a folder whose bytes failed, or NO_FOLDER
    uint64_t entry_left;              // of the current entry's bytes, not yet decoded
    uint32_t crc;                     // of the current entry's bytes decoded
    bool entry_done;                  // its bytes all handed out
    char path[PATH_CAPACITY];
};

static SevenZipState *state_of(void *state)
{
    return static_cast<SevenZipState *>(state);
}

static const SevenZipFolder *folder_of(const SevenZipState *state, const SevenZipFile *file)
{
    return &state->archive.header.folders[file->folder];
}

static bool solid(const SevenZipState *state, const SevenZipFile *file)
{
    return file->has_data && folder_of(state, file)->entry_count > 1;
}

// The name's UTF-16LE units as UTF-8, a unit no pair holds as U+FFFD.
static void name_of(SevenZipState *state, const SevenZipFile *file)
{
    const unsigned char *units = state->archive.header.bytes + file->name_offset;
    char *out = state->path;
    for (uint32_t i = 0; i < file->name_units; ++i) {
        uint32_t code = units[2 * i] | units[2 * i + 1] << 8;
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < file->name_units) {
            uint32_t low = units[2 * i + 2] | units[2 * i + 3] << 8;
            if (low >= 0xDC00 && low < 0xE000) {
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        if (code >= 0xD800 && code < 0xE000)
            code = 0xFFFD;
        if (code < 0x80) {
            *out++ = static_cast<char>(code);
        } else if (code < 0x800) {
            *out++ = static_cast<char>(0xC0 | code >> 6);
            *out++ = static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            *out++ = static_cast<char>(0xE0 | code >> 12);
            *out++ = static_cast<char>(0x80 | (code >> 6 & 0x3F));
            *out++ = static_cast<char>(0x80 | (code & 0x3F));
        } else {
            *out++ = static_cast<char>(0xF0 | code >> 18);
            *out++ = static_cast<char>(0x80 | (code >> 12 & 0x3F));
            *out++ = static_cast<char>(0x80 | (code >> 6 & 0x3F));
            *out++ = static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    *out = '\0';
}

static void start_entry(SevenZipState *state, const SevenZipFile *file)
{
    state->current = file;
    state->entry_left = file->size;
    state->crc = CRC32_START;
    state->entry_done = false;
}

// The decoder of the file's folder, opened at its start when it is not
// open: DECODE_OK, or its failure.
static DecodeResult decoder_for(SevenZipState *state, const SevenZipFile *file)
{
    if (state->decoder_folder == file->folder)
        return DECODE_OK;
    seven_zip_folder_close(state->decoder);
    state->decoder = nullptr;
    state->decoder_folder = NO_FOLDER;
    DecodeResult opened = seven_zip_folder_open(&state->decoder, &state->archive.header,
                                                folder_of(state, file), state->source,
                                                FOLDER_MEMORY_MAX);
    if (opened == DECODE_OK)
        state->decoder_folder = file->folder;
    return opened;
}

// The current entry's next bytes: READER_OK, READER_END after its last (its
// CRC right), READER_ENTRY_FAILED (its folder broken there: damage, a CRC
// that is wrong, a method not read here) or READER_FAILED.
static ReaderResult decode_entry(SevenZipState *state, const unsigned char **data, size_t *length)
{
    const SevenZipFile *file = state->current;
    if (state->entry_left == 0) {
        if (state->entry_done || !file->has_data)
            return READER_END;
        state->entry_done = true;
        if (file->crc_defined && state->crc != file->crc) {
            state->broken_folder = file->folder;
            return READER_ENTRY_FAILED;
        }
        return READER_END;
    }
    if (state->broken_folder == file->folder)
        return READER_ENTRY_FAILED;
    DecodeResult result = decoder_for(state, file);
    if (result == DECODE_OK) {
        size_t wanted = state->entry_left < BLOCK_MAX ? static_cast<size_t>(state->entry_left)
                                                      : size_t{ BLOCK_MAX };
        result = seven_zip_folder_next(state->decoder, wanted, data, length);
    }
    if (result == DECODE_UNREADABLE)
        return READER_FAILED;
    if (result != DECODE_OK) {
        state->broken_folder = file->folder;
        return READER_ENTRY_FAILED;
    }
    state->crc = library_crc32(state->crc, *data, *length);
    state->entry_left -= *length;
    return READER_OK;
}

// Decodes what is left of the current entry of a solid folder, which the
// entries after it lie behind: false when that fails.
static bool pass_over(SevenZipState *state)
{
    const SevenZipFile *file = state->current;
    if (file == nullptr || !solid(state, file)
        || seven_zip_folder_coding(&state->archive.header, folder_of(state, file))
               != SEVEN_ZIP_DECODABLE)
        return true;
    if (state->broken_folder == file->folder)
        return false;
    ReaderResult result;
    do {
        const unsigned char *data = nullptr;
        size_t length = 0;
        result = decode_entry(state, &data, &length);
    } while (result == READER_OK);
    return result == READER_END;
}

static ReaderResult next_file(void *opened, ReaderEntry *entry)
{
    SevenZipState *state = state_of(opened);
    const SevenZipHeader *header = &state->archive.header;
    for (;;) {
        if (!pass_over(state))
            return READER_FAILED;
        state->current = nullptr;
        if (state->next_file == header->file_count)
            return READER_END;
        const SevenZipFile *file = &header->files[state->next_file++];
        start_entry(state, file);
        if (!file->regular) {
            // Passed over all the same, a link's bytes lying in its folder,
            // and counted as work as the walk counts what it passes over.
            if (solid(state, file) && file->size > UNLISTED_DATA_MAX)
                return READER_FAILED;
            if (solid(state, file) && state->work != nullptr)
                *state->work += file->size;
            continue;
        }
        name_of(state, file);
        entry->path = state->path;
        entry->size = file->size;
        entry->size_known = true;
        entry->encrypted = file->has_data
                        && seven_zip_folder_coding(header, folder_of(state, file))
                               == SEVEN_ZIP_ENCRYPTED;
        entry->passing_decodes = solid(state, file);
        entry->drive_named = false;
        entry->dos_name = nullptr;
        return READER_OK;
    }
}

static ReaderResult next_block(void *opened, const unsigned char **data, size_t *length,
                               uint64_t *hole)
{
    *hole = 0;
    SevenZipState *state = state_of(opened);
    if (state->current == nullptr)
        return READER_END;
    return decode_entry(state, data, length);
}

static void close_archive(void *opened)
{
    SevenZipState *state = state_of(opened);
    seven_zip_folder_close(state->decoder);
    seven_zip_archive_close(&state->archive);
    free(state);
}

static ReaderResult open_archive(FormatReader *reader, ByteSource *source,
                                 const FormatOpening *opening)
{
    SevenZipState *state = static_cast<SevenZipState *>(calloc(1, sizeof(SevenZipState)));
    if (state == nullptr)
        return READER_FAILED;
    state->source = source;
    state->work = opening->work;
    state->decoder_folder = NO_FOLDER;
    state->broken_folder = NO_FOLDER;
    if (!seven_zip_archive_open(&state->archive, source, FOLDER_MEMORY_MAX)) {
        close_archive(state);
        return READER_FAILED;
    }
    if (opening->decoder_memory != nullptr)
        *opening->decoder_memory = seven_zip_folders_memory(&state->archive);
    reader->format = &SEVEN_ZIP_FORMAT;
    reader->state = state;
    return READER_OK;
}

static const char *const SUFFIXES[] = { ".7z", nullptr };

extern const ContainerFormat SEVEN_ZIP_FORMAT = {
    SUFFIXES, false, open_archive, next_file, next_block, nullptr, close_archive,
};
