#include <stdlib.h>
#include <string.h>

#include "decoded_block.h"
#include "libarchive_format.h"
#include "zip_directory.h"

enum { SINGLE_NAME_CAPACITY = 1024 };

struct LibarchiveState {
    ByteSource *source;
    ArchiveReader archive;
    ZipDirectory zip_directory;      // looked into for ZIP entries libarchive refuses
    EntryDecoder *refused_entry_decoder; // the current entry's, when it is one of those
    const char *entry_path;          // the current entry's, as libarchive gave it
    bool entry_started;              // a block of the current entry has been asked for
    char single_name[SINGLE_NAME_CAPACITY];
};

static LibarchiveState *state_of(void *state)
{
    return static_cast<LibarchiveState *>(state);
}

static void end_refused_entry(LibarchiveState *state)
{
    entry_decoder_close(state->refused_entry_decoder);
    state->refused_entry_decoder = nullptr;
}

static int next_file(void *opened, ReaderEntry *entry)
{
    LibarchiveState *state = state_of(opened);
    end_refused_entry(state);
    int result = archive_reader_next(&state->archive, entry);
    state->entry_path = entry->path;
    state->entry_started = false;
    return result;
}

// A ZIP entry libarchive refused: decoded here when its method is one of
// those our decoders read, found through the ZIP's directory.
static int decode_refused_entry(LibarchiveState *state, const unsigned char **data,
                                size_t *length)
{
    EntryCoding coding = {};
    if (zip_find_entry(&state->zip_directory, state->source, state->entry_path, &coding)
            != ZIP_ENTRY_DECODABLE
        || entry_decoder_open(&state->refused_entry_decoder, state->source, &coding) != DECODE_OK)
        return READER_ENTRY_FAILED;
    return decoded_block(state->refused_entry_decoder, data, length);
}

static int next_block(void *opened, const unsigned char **data, size_t *length, uint64_t *hole)
{
    LibarchiveState *state = state_of(opened);
    if (state->refused_entry_decoder != nullptr) {
        *hole = 0;
        return decoded_block(state->refused_entry_decoder, data, length);
    }
    int result = archive_reader_block(&state->archive, data, length, hole);
    bool first = !state->entry_started;
    state->entry_started = true;
    if (result == READER_ENTRY_FAILED && first && state->archive.zip_entry) {
        *hole = 0;
        return decode_refused_entry(state, data, length);
    }
    return result;
}

static void close_archive(void *opened)
{
    LibarchiveState *state = state_of(opened);
    end_refused_entry(state);
    zip_directory_close(&state->zip_directory);
    archive_reader_close(&state->archive);
    free(state);
}

static int open_archives(FormatReader *reader, ByteSource *source, const FormatOpening *)
{
    return libarchive_open(reader, source, FORMATS_ARCHIVES, "", 0);
}

static const char *const SUFFIXES[] = { ".zip", ".7z",  ".rar",  ".cab", ".iso",  ".tar",
                                        ".tgz", ".taz", ".txz",  ".tbz", ".tbz2", ".tzst",
                                        nullptr };

extern const ContainerFormat LIBARCHIVE_FORMAT = {
    SUFFIXES, false, open_archives, next_file, next_block, nullptr, close_archive,
};

int libarchive_open(FormatReader *reader, ByteSource *source, ArchiveFormats formats,
                    const char *single_name, size_t single_length)
{
    if (single_length >= SINGLE_NAME_CAPACITY)
        return READER_FAILED;
    LibarchiveState *state = static_cast<LibarchiveState *>(calloc(1, sizeof(LibarchiveState)));
    if (state == nullptr)
        return READER_FAILED;
    state->source = source;
    memcpy(state->single_name, single_name, single_length);
    if (archive_reader_open(&state->archive, source, formats, state->single_name) != READER_OK) {
        close_archive(state);
        return READER_FAILED;
    }
    reader->format = &LIBARCHIVE_FORMAT;
    reader->state = state;
    return READER_OK;
}
