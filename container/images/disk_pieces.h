// The plain disk of an image that stores it in pieces (a header before it,
// sector records between its sectors, sectors kept as one repeated byte or
// coded): the pieces, each stored in the image, in memory (decoded from it)
// or filled with one byte, laid end to end in the disk's order, and the view
// that reads through them.
#ifndef TARVIK_DISK_PIECES_H
#define TARVIK_DISK_PIECES_H

#include <stddef.h>
#include <stdint.h>

#include "disks/disk_view.h"

enum {
    // A piece for every sector of 256 cylinders of two heads, 256 sectors
    // each: more than any floppy holds.
    DISK_PIECES_MAX = 512 * 256,
    PIECE_STORED = -1,              // a piece's fill when it is the image's bytes
    PIECE_IN_MEMORY = -2            // a piece's fill when it is bytes of the disk's `memory`
};

struct DiskPiece {
    uint64_t disk_start;
    uint64_t image_offset;          // where a stored piece lies (in `memory` when there)
    uint64_t length;
    int fill;                       // the byte a piece not stored repeats, or PIECE_STORED
                                    // or PIECE_IN_MEMORY
};

struct DiskPieces {
    const ByteSource *image;
    unsigned char *memory;          // what pieces in memory lie in (malloc'd, freed with
                                    // the pieces), or nullptr
    DiskPiece *pieces;
    size_t count;
    size_t capacity;
    uint64_t size;                  // of the disk laid so far
};

// One sector of a track, as a track's record gives it.
struct TrackSector {
    uint32_t number;
    uint64_t image_offset;
    uint32_t length;
    int fill;
};

// Starts an empty disk of the pieces of `image`.
void pieces_start(DiskPieces *disk, const ByteSource *image);

// Lays a piece after those before: false when DISK_PIECES_MAX are laid
// already or no memory is left.
bool pieces_add(DiskPieces *disk, uint64_t image_offset, uint64_t length, int fill);

// Lays the `count` sectors of a track in the order of their numbers (the
// order DOS reads them in): false when a number is repeated (damage) or
// pieces_add says no.
bool pieces_add_track(DiskPieces *disk, TrackSector *sectors, size_t count);

// Opens what the disk holds, as disk_view_open does; the pieces go with it
// (freed when it fails).
ReaderResult pieces_open(FormatReader *reader, DiskPieces *disk, const DiskGeometry *geometry,
                         const FormatOpening *opening);

// Up to `length` bytes of the disk from `offset`, as its view reads them:
// the count, short at the disk's end or where the image cannot be read, or
// -1 when none can.
long pieces_read(const DiskPieces *disk, uint64_t offset, unsigned char *buffer, size_t length);

// Frees the pieces and the memory.
void pieces_free(DiskPieces *disk);

// Opens a disk stored whole at `start` of `image` (after a header), of
// `size` bytes in sectors of `geometry`: READER_FAILED also when the sector
// size is none a disk has (128 to 4096 bytes, a power of two), the disk is
// empty, or it runs past the image's end (cut short).
ReaderResult pieces_open_whole(FormatReader *reader, const ByteSource *image, uint64_t start,
                               uint64_t size, const DiskGeometry *geometry,
                               const FormatOpening *opening);

#endif
