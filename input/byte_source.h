// Where a container's bytes are, for the readers that walk it: the top-level
// file, read in place with pread, a nested container held in memory, or the
// plain disk that a disk image's own layout maps onto its bytes (a view).
#ifndef TARVIK_BYTE_SOURCE_H
#define TARVIK_BYTE_SOURCE_H

#include <stddef.h>
#include <stdint.h>

// Bytes handed to a reader at a time. libarchive decodes an entry's first
// block from what it has been handed, so small spans keep an entry whose
// first byte says no from being decoded much further (a 30 KB deflated .COM:
// about a third of the time saved against 64 KiB spans).
enum { SOURCE_SPAN = 4 * 1024 };

// A view's reads: up to `length` bytes from `offset` of the plain disk, the
// count (short only at its end) or -1 when they cannot be had.
typedef long (*ViewRead)(void *view, uint64_t offset, unsigned char *buffer, size_t length);

struct ByteSource {
    const unsigned char *memory; // the bytes (a small file's: its block), or nullptr to
                                 // read `fd` or the view
    int fd;                      // -1 for memory and views
    ViewRead view_read;          // nullptr but for a view
    void *view;
    uint64_t size;
    uint64_t position;           // where the next read starts
    unsigned char *block;        // SOURCE_SPAN bytes for reads of `fd`, or a small file whole
    // A read of `fd` has failed (a bad sector, a lost disk): the container
    // is not all to be had, whatever its readers make of the gap.
    mutable bool read_failed;
};

// Files of at most this many bytes are read whole as their source opens
// (one pread), and served from memory from then on: a small archive's
// readers go back and forth over its directory and entries, and each pass
// would otherwise be a read of its own. The bound keeps each file source's
// memory fixed.
enum { SOURCE_WHOLE_FILE_MAX = 64 * 1024 };

// A source over `fd` (its size taken with fstat; a small file read whole, or
// in place when it cannot be): 0, -1 when the file cannot be measured, -2
// when no memory is left for its block.
int source_open_file(ByteSource *source, int fd);
void source_open_memory(ByteSource *source, const unsigned char *memory, uint64_t size);
// A view of `size` bytes read through `read`: 0, or -2 when no memory is left
// for its block.
int source_open_view(ByteSource *source, ViewRead read, void *view, uint64_t size);
void source_close(ByteSource *source);

// The next SOURCE_SPAN bytes or fewer from the position on (a pointer into
// the memory or the block), and the position moved past them: the count, 0
// at the end, -1 when the file cannot be read.
long source_next(ByteSource *source, const unsigned char **bytes);

// Copies up to `length` bytes from `offset`: the count, -1 on a read error.
long source_copy(const ByteSource *source, uint64_t offset, unsigned char *buffer, size_t length);

// Copies exactly `length` bytes from `offset`: false when they are not all
// there or cannot be read.
inline bool source_copy_exactly(const ByteSource *source, uint64_t offset, unsigned char *buffer,
                                size_t length)
{
    return source_copy(source, offset, buffer, length) == static_cast<long>(length);
}

// Bytes of a file source kept from one small read to the next, so that
// neighbouring records cost one pread. A reader keeps one window for each
// part of the file it reads back and forth between.
enum { SOURCE_WINDOW_BYTES = 4096, SOURCE_WINDOW_ALIGN = 512 };

struct SourceWindow {
    uint64_t start;
    size_t length;
    unsigned char bytes[SOURCE_WINDOW_BYTES];
};

// The `length` bytes at `offset` (at most SOURCE_WINDOW_BYTES -
// SOURCE_WINDOW_ALIGN), in the memory or through `window` (zeroed before
// its first use): nullptr when they are not all in the source or cannot be
// read. Valid until the window's next use.
const unsigned char *source_window_bytes(const ByteSource *source, SourceWindow *window,
                                         uint64_t offset, size_t length);

#endif
