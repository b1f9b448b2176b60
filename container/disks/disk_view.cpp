/*
 * Reads the files on a plain disk that a view maps out of a disk image. Opening tries FAT volumes
 * first, then libarchive's disc formats, and whichever succeeds becomes the inner reader that
 * later calls are passed to. One heap state holds view, source and inner reader, released in the
 * reverse of that order.
 */
#include <stdlib.h>

#include "archives/libarchive_format.h"
#include "disk_view.h"
#include "fat_format.h"

// The view and its source outlive the reader of the disk, which reads them.
struct ViewState {
    DiskView view;
    ByteSource disk;
    FormatReader inner;
};

static ViewState *state_of(void *state)
{
    return static_cast<ViewState *>(state);
}

static ReaderResult next_file(void *state, ReaderEntry *entry)
{
    FormatReader *inner = &state_of(state)->inner;
    return inner->format->next(inner->state, entry);
}

static ReaderResult next_block(void *state, const unsigned char **data, size_t *length,
                               uint64_t *hole)
{
    FormatReader *inner = &state_of(state)->inner;
    return inner->format->block(inner->state, data, length, hole);
}

static ReaderResult skip_to(void *state, uint64_t offset)
{
    FormatReader *inner = &state_of(state)->inner;
    return inner->format->skip(inner->state, offset);
}

// Also serves the failed opens, where no inner reader exists yet. The source goes first because it
// reads through the view's state.
static void close_view(ViewState *state)
{
    source_close(&state->disk);
    if (state->view.close != nullptr)
        state->view.close(state->view.state);
    free(state);
}

static void close_disk(void *opened)
{
    ViewState *state = state_of(opened);
    state->inner.format->close(state->inner.state);
    close_view(state);
}

static const char *const NO_SUFFIXES[] = { nullptr };

// A disk's reader seen through its view, with the skip its own row has.
static const ContainerFormat VIEW_WITH_SKIP = {
    NO_SUFFIXES, false, nullptr, next_file, next_block, skip_to, close_disk,
};
// skip_to calls the inner skip unchecked, so a format without one must get this row.
static const ContainerFormat VIEW_WITHOUT_SKIP = {
    NO_SUFFIXES, false, nullptr, next_file, next_block, nullptr, close_disk,
};

ReaderResult disk_view_open(FormatReader *reader, const DiskView *view,
                            const FormatOpening *opening)
{
    ViewState *state = static_cast<ViewState *>(malloc(sizeof(ViewState)));
    if (state == nullptr) {
        // The view is owned from the call on, so even this early failure closes it.
        if (view->close != nullptr)
            view->close(view->state);
        return READER_FAILED;
    }
    state->view = *view;
    if (source_open_view(&state->disk, view->read, view->state, view->size) != 0) {
        // malloc leaves the field unset, and close_view hands the source to source_close even
        // after a failed open.
        state->disk.block = nullptr;
        close_view(state);
        return READER_FAILED;
    }
    // The inner reader keeps a pointer to state->disk, so the state must not move.
    if (fat_disk_open(&state->inner, &state->disk, opening, &view->geometry) != READER_OK
        && libarchive_open(&state->inner, &state->disk, FORMATS_DISC, "", 0) != READER_OK) {
        close_view(state);
        return READER_FAILED;
    }
    reader->format = state->inner.format->skip != nullptr ? &VIEW_WITH_SKIP : &VIEW_WITHOUT_SKIP;
    reader->state = state;
    return READER_OK;
}
