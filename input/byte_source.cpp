#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "byte_source.h"

// Every kind of source: where its bytes are, how many, none read yet.
static void source_set(ByteSource *source, const unsigned char *memory, int fd, ViewRead read,
                       void *view, uint64_t size, unsigned char *block)
{
    source->memory = memory;
    source->fd = fd;
    source->view_read = read;
    source->view = view;
    source->size = size;
    source->position = 0;
    source->block = block;
    source->read_failed = false;
}

// A small file is read whole into the block, which then serves as its
// memory: its readers go back and forth over it without another read. One
// that cannot be read whole (a bad sector, a file shrinking) is read in
// place, as a larger one is, so that its readers see the gap where it is.
static void read_whole(ByteSource *source)
{
    if (source_copy(source, 0, source->block, static_cast<size_t>(source->size))
        == static_cast<long>(source->size))
        source->memory = source->block;
    source->read_failed = false;
}

int source_open_file(ByteSource *source, int fd)
{
    struct stat status;
    if (fstat(fd, &status) != 0 || status.st_size < 0)
        return -1;
    uint64_t size = static_cast<uint64_t>(status.st_size);
    bool small = size <= SOURCE_WHOLE_FILE_MAX;
    size_t block_bytes = small && size > SOURCE_SPAN ? static_cast<size_t>(size)
                                                     : size_t{ SOURCE_SPAN };
    unsigned char *block = static_cast<unsigned char *>(malloc(block_bytes));
    if (block == nullptr)
        return -2;
    source_set(source, nullptr, fd, nullptr, nullptr, size, block);
    if (small && size > 0)
        read_whole(source);
    return 0;
}

void source_open_memory(ByteSource *source, const unsigned char *memory, uint64_t size)
{
    source_set(source, memory, -1, nullptr, nullptr, size, nullptr);
}

int source_open_view(ByteSource *source, ViewRead read, void *view, uint64_t size)
{
    unsigned char *block = static_cast<unsigned char *>(malloc(SOURCE_SPAN));
    if (block == nullptr)
        return -2;
    source_set(source, nullptr, -1, read, view, size, block);
    return 0;
}

void source_close(ByteSource *source)
{
    free(source->block);
    source->block = nullptr;
}

long source_copy(const ByteSource *source, uint64_t offset, unsigned char *buffer, size_t length)
{
    if (offset >= source->size)
        return 0;
    if (length > source->size - offset)
        length = static_cast<size_t>(source->size - offset);
    if (source->memory != nullptr) {
        memcpy(buffer, source->memory + offset, length);
        return static_cast<long>(length);
    }
    if (source->view_read != nullptr)
        return source->view_read(source->view, offset, buffer, length);
    size_t done = 0;
    while (done < length) {
        ssize_t count = pread(source->fd, buffer + done, length - done,
                              static_cast<off_t>(offset + done));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            source->read_failed = true;
            return -1;
        }
        if (count == 0)
            break; // the file shrank under us: what was read is what there is
        done += static_cast<size_t>(count);
    }
    return static_cast<long>(done);
}

long source_next(ByteSource *source, const unsigned char **bytes)
{
    if (source->position >= source->size)
        return 0;
    uint64_t left = source->size - source->position;
    size_t length = SOURCE_SPAN;
    if (left < length)
        length = static_cast<size_t>(left);
    if (source->memory != nullptr) {
        *bytes = source->memory + source->position;
    } else {
        long count = source_copy(source, source->position, source->block, length);
        if (count < 0)
            return -1;
        length = static_cast<size_t>(count);
        *bytes = source->block;
    }
    source->position += length;
    return static_cast<long>(length);
}

const unsigned char *source_window_bytes(const ByteSource *source, SourceWindow *window,
                                         uint64_t offset, size_t length)
{
    if (offset > source->size || length > source->size - offset)
        return nullptr;
    if (source->memory != nullptr)
        return source->memory + offset;
    if (offset < window->start || offset + length > window->start + window->length) {
        // Aligned, so the bytes asked for always fit in the window.
        uint64_t start = offset - offset % SOURCE_WINDOW_ALIGN;
        uint64_t rest = source->size - start;
        size_t span = rest < SOURCE_WINDOW_BYTES ? static_cast<size_t>(rest)
                                                 : size_t{ SOURCE_WINDOW_BYTES };
        window->length = 0;
        if (!source_copy_exactly(source, start, window->bytes, span))
            return nullptr;
        window->start = start;
        window->length = span;
    }
    return window->bytes + (offset - window->start);
}
