#include <stdlib.h>
#include <string.h>

#include "compressed_stream.h"
#include "decoded_block.h"
#include "libarchive_format.h"
#include "zip_directory.h"

enum { SINGLE_NAME_CAPACITY = 1024 };

struct LibarchiveState {
    ByteSource *source;
    ArchiveReader archive;
    ZipDirectory zip_directory;      // a ZIP's records; looked into for entries libarchive refuses
    bool zip_records;                // the entries are the ZIP directory's records
    ZipRecord record;                // the current one of them
    EntryDecoder *entry_decoder;     // the current entry's, when our decoders read it
    bool archive_streams;            // libarchive hands out the current entry's bytes
    ReaderResult archive_result;     // of libarchive's entry read ahead, when `archive_ahead`
    bool archive_ahead;              // read and not yet handed out or passed over
    ReaderEntry archive_entry;       // that entry
    const char *entry_path;          // the current entry's, as libarchive gave it
    bool entry_started;              // a block of the current entry has been asked for
    char single_name[SINGLE_NAME_CAPACITY];
};

static LibarchiveState *state_of(void *state)
{
    return static_cast<LibarchiveState *>(state);
}

static void end_decoded_entry(LibarchiveState *state)
{
    entry_decoder_close(state->entry_decoder);
    state->entry_decoder = nullptr;
}

// The next of the ZIP directory's records that is a file.
static ReaderResult next_record(LibarchiveState *state, ReaderEntry *entry)
{
    ZipRecord *record = &state->record;
    for (;;) {
        ZipNext next = zip_next_record(&state->zip_directory, state->source, record);
        if (next != ZIP_NEXT_RECORD)
            return next == ZIP_NEXT_END ? READER_END : READER_FAILED;
        if (!record->regular)
            continue;
        entry->path = record->name;
        entry->size = record->decoded_size;
        entry->size_known = true;
        entry->encrypted = record->encrypted;
        entry->passing_decodes = false;
        entry->drive_named = false;
        entry->dos_name = nullptr;
        entry->name_slashes = nullptr;
        return READER_OK;
    }
}

static ReaderResult next_file(void *opened, ReaderEntry *entry)
{
    LibarchiveState *state = state_of(opened);
    end_decoded_entry(state);
    state->archive_streams = false;
    state->entry_started = false;
    if (state->zip_records)
        return next_record(state, entry);
    ReaderResult result = state->archive_result;
    if (state->archive_ahead)
        *entry = state->archive_entry;
    else
        result = archive_reader_next(&state->archive, entry);
    state->archive_ahead = false;
    state->entry_path = entry->path;
    return result;
}

// A ZIP entry libarchive refused: decoded here when its method is one of
// those our decoders read, found through the ZIP's directory.
static ReaderResult decode_refused_entry(LibarchiveState *state, const unsigned char **data,
                                         size_t *length)
{
    EntryCoding coding = {};
    if (zip_find_entry(&state->zip_directory, state->source, state->entry_path, &coding)
            != ZIP_ENTRY_DECODABLE
        || entry_decoder_open(&state->entry_decoder, state->source, &coding) != DECODE_OK)
        return READER_ENTRY_FAILED;
    return decoded_block(state->entry_decoder, data, length);
}

// Moves libarchive on to the entry that the current record's local header
// names (libarchive reads the local headers in the order the records are
// walked): false when it is not there.
static bool find_archive_entry(LibarchiveState *state)
{
    const ZipRecord *record = &state->record;
    for (;;) {
        if (!state->archive_ahead) {
            state->archive_result = archive_reader_next(&state->archive, &state->archive_entry);
            state->archive_ahead = true;
        }
        if (state->archive_result != READER_OK)
            return false; // and stays so: libarchive is read no further
        state->archive_ahead = false;
        const char *path = state->archive_entry.path;
        if (strcmp(path, record->local_name) == 0 || strcmp(path, record->name) == 0)
            return true;
    }
}

// The first block of the current record.
static ReaderResult start_record(LibarchiveState *state, const unsigned char **data, size_t *length,
                                 uint64_t *hole)
{
    const ZipRecord *record = &state->record;
    if (record->kind == ZIP_RECORD_DECODABLE) {
        *hole = 0;
        if (entry_decoder_open(&state->entry_decoder, state->source, &record->coding) != DECODE_OK)
            return READER_ENTRY_FAILED;
        return decoded_block(state->entry_decoder, data, length);
    }
    if (record->kind == ZIP_RECORD_UNREADABLE || !find_archive_entry(state))
        return READER_ENTRY_FAILED;
    state->archive_streams = true;
    return archive_reader_block(&state->archive, data, length, hole);
}

static ReaderResult next_block(void *opened, const unsigned char **data, size_t *length,
                               uint64_t *hole)
{
    LibarchiveState *state = state_of(opened);
    bool first = !state->entry_started;
    state->entry_started = true;
    if (state->entry_decoder != nullptr) {
        *hole = 0;
        return decoded_block(state->entry_decoder, data, length);
    }
    if (state->zip_records) {
        if (first)
            return start_record(state, data, length, hole);
        if (!state->archive_streams)
            return READER_ENTRY_FAILED;
    }
    ReaderResult result = archive_reader_block(&state->archive, data, length, hole);
    if (result == READER_ENTRY_FAILED && first && state->archive.zip_entry) {
        *hole = 0;
        return decode_refused_entry(state, data, length);
    }
    return result;
}

static void close_archive(void *opened)
{
    LibarchiveState *state = state_of(opened);
    end_decoded_entry(state);
    zip_directory_close(&state->zip_directory);
    archive_reader_close(&state->archive);
    free(state);
}

// A tar's short names (.tgz) and archives misnamed alike: a compressed
// stream is decoded by ours.
static ReaderResult open_archives(FormatReader *reader, ByteSource *source,
                                  const FormatOpening *opening)
{
    ReaderResult result = compressed_stream_open(reader, source, opening, 0);
    if (result != READER_NOT_OF_FORMAT)
        return result;
    return libarchive_open(reader, source, FORMATS_ARCHIVES, "", 0);
}

static const char *const SUFFIXES[] = { ".zip", ".rar", ".cab",  ".tar",  ".tgz", ".taz",
                                        ".txz", ".tbz", ".tbz2", ".tzst", nullptr };

extern const ContainerFormat LIBARCHIVE_FORMAT = {
    SUFFIXES, false, open_archives, next_file, next_block, nullptr, close_archive,
};

// A state for the stream of one file named by the `single_length` bytes
// of `single_name`, or for an archive; nullptr when there is no memory.
static LibarchiveState *new_state(const char *single_name, size_t single_length)
{
    if (single_length >= SINGLE_NAME_CAPACITY)
        return nullptr;
    LibarchiveState *state = static_cast<LibarchiveState *>(calloc(1, sizeof(LibarchiveState)));
    if (state != nullptr)
        memcpy(state->single_name, single_name, single_length);
    return state;
}

// libarchive says what the bytes are with its first entry, read ahead here.
static void read_first_entry(FormatReader *reader, LibarchiveState *state)
{
    state->archive_result = archive_reader_next(&state->archive, &state->archive_entry);
    state->archive_ahead = true;
    reader->format = &LIBARCHIVE_FORMAT;
    reader->state = state;
}

ReaderResult libarchive_open(FormatReader *reader, ByteSource *source, ArchiveFormats formats,
                             const char *single_name, size_t single_length)
{
    LibarchiveState *state = new_state(single_name, single_length);
    if (state == nullptr)
        return READER_FAILED;
    state->source = source;
    if (archive_reader_open(&state->archive, source, formats, state->single_name) != READER_OK) {
        close_archive(state);
        return READER_FAILED;
    }
    read_first_entry(reader, state);
    // A ZIP whose directory is sound is walked by its records, with
    // libarchive kept for the methods only it decodes.
    state->zip_records = state->archive_result == READER_OK && state->archive.zip_entry
                      && zip_directory_read(&state->zip_directory, source);
    return READER_OK;
}

ReaderResult libarchive_open_decoded(FormatReader *reader, BytePull decoded, const char *single_name,
                                     size_t single_length)
{
    LibarchiveState *state = new_state(single_name, single_length);
    if (state == nullptr)
        return READER_FAILED;
    const char *name = single_length > 0 ? state->single_name : nullptr;
    if (archive_reader_open_decoded(&state->archive, decoded, name) != READER_OK) {
        close_archive(state);
        return READER_FAILED;
    }
    read_first_entry(reader, state);
    return READER_OK;
}

bool libarchive_single_file(const void *state)
{
    return static_cast<const LibarchiveState *>(state)->archive.single_file;
}
