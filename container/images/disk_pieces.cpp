/*
 * Builds a disk from consecutive pieces and serves reads from it at any offset. Each piece is
 * appended where the size so far ends, so the array stays sorted by disk_start and a binary search
 * finds the one holding a given byte. Opening moves the list into a heap copy, which the view
 * reads through and frees when it is closed. pieces_start must come first, and nothing may be
 * added once the disk is opened.
 */
#include <stdlib.h>
#include <string.h>

#include "disk_pieces.h"
#include "power_of_two.h"

enum { SECTOR_BYTES_LEAST = 128, SECTOR_BYTES_MOST = 4096 };

void pieces_start(DiskPieces *disk, const ByteSource *image)
{
    disk->image = image;
    disk->memory = nullptr;
    disk->pieces = nullptr;
    disk->count = 0;
    disk->capacity = 0;
    disk->size = 0;
}

bool pieces_add(DiskPieces *disk, uint64_t image_offset, uint64_t length, int fill)
{
    // Leaving empty pieces out keeps disk_start strictly rising and lets each step of pieces_read
    // advance.
    if (length == 0)
        return true;
    if (disk->count == disk->capacity) {
        // Doubling from 64 lands exactly on DISK_PIECES_MAX (64 * 2^11 = 131072), so testing for
        // equality is enough; another first capacity could step over it.
        if (disk->capacity == DISK_PIECES_MAX)
            return false;
        size_t capacity = disk->capacity == 0 ? 64 : disk->capacity * 2;
        // Held apart until checked: when realloc fails, the old array still belongs to the disk
        // and pieces_free must find it.
        void *grown = realloc(disk->pieces, capacity * sizeof(DiskPiece));
        if (grown == nullptr)
            return false;
        disk->pieces = static_cast<DiskPiece *>(grown);
        disk->capacity = capacity;
    }
    disk->pieces[disk->count++] = { disk->size, image_offset, length, fill };
    disk->size += length;
    return true;
}

bool pieces_add_track(DiskPieces *disk, TrackSector *sectors, size_t count)
{
    // A track holds a few dozen sectors at most: an insertion sort.
    for (size_t i = 1; i < count; ++i)
        for (size_t j = i; j > 0 && sectors[j - 1].number > sectors[j].number; --j) {
            TrackSector moved = sectors[j];
            sectors[j] = sectors[j - 1];
            sectors[j - 1] = moved;
        }
    // Sorting put equal numbers side by side, so comparing neighbours finds a repeat: 3, 1, 3
    // becomes 1, 3, 3 and fails at the last. Sectors laid before that stay in the disk, for the
    // caller to free.
    for (size_t i = 0; i < count; ++i)
        if ((i > 0 && sectors[i].number == sectors[i - 1].number)
            || !pieces_add(disk, sectors[i].image_offset, sectors[i].length, sectors[i].fill))
            return false;
    return true;
}

void pieces_free(DiskPieces *disk)
{
    free(disk->pieces);
    disk->pieces = nullptr;
    free(disk->memory);
    disk->memory = nullptr;
}

// The piece that holds byte `offset` of the disk (which is inside it).
static const DiskPiece *piece_at(const DiskPieces *disk, uint64_t offset)
{
    // pieces[low] starts at or before the offset, and pieces[high], if there is one, after it.
    // With starts 0, 512 and 1024, offset 600 moves low to 1, then high to 2.
    size_t low = 0;
    size_t high = disk->count;
    while (high - low > 1) {
        size_t middle = low + (high - low) / 2;
        if (disk->pieces[middle].disk_start <= offset)
            low = middle;
        else
            high = middle;
    }
    return &disk->pieces[low];
}

long pieces_read(const DiskPieces *disk, uint64_t offset, unsigned char *buffer, size_t length)
{
    size_t done = 0;
    while (done < length && offset + done < disk->size) {
        const DiskPiece *piece = piece_at(disk, offset + done);
        uint64_t within = offset + done - piece->disk_start;
        uint64_t left = piece->length - within;
        size_t count = left < length - done ? static_cast<size_t>(left) : length - done;
        // A stored piece that cannot be read ends the call with the count copied from earlier
        // pieces, or -1 if there were none.
        if (piece->fill == PIECE_IN_MEMORY)
            memcpy(buffer + done, disk->memory + piece->image_offset + within, count);
        else if (piece->fill != PIECE_STORED)
            memset(buffer + done, piece->fill, count);
        else if (!source_copy_exactly(disk->image, piece->image_offset + within, buffer + done,
                                      count))
            return done > 0 ? static_cast<long>(done) : -1;
        done += count;
    }
    return static_cast<long>(done);
}

static long read_view(void *view, uint64_t offset, unsigned char *buffer, size_t length)
{
    return pieces_read(static_cast<const DiskPieces *>(view), offset, buffer, length);
}

static void close_pieces(void *view)
{
    DiskPieces *disk = static_cast<DiskPieces *>(view);
    pieces_free(disk);
    free(disk);
}

ReaderResult pieces_open(FormatReader *reader, DiskPieces *disk, const DiskGeometry *geometry,
                         const FormatOpening *opening)
{
    DiskPieces *kept = static_cast<DiskPieces *>(malloc(sizeof(DiskPieces)));
    if (kept == nullptr || disk->count == 0) {
        free(kept);
        pieces_free(disk);
        return READER_FAILED;
    }
    *kept = *disk;
    // From here the caller's struct points at arrays the view owns, so it must not free them.
    DiskView view = { read_view, close_pieces, kept, kept->size, *geometry };
    return disk_view_open(reader, &view, opening);
}

ReaderResult pieces_open_whole(FormatReader *reader, const ByteSource *image, uint64_t start,
                               uint64_t size, const DiskGeometry *geometry,
                               const FormatOpening *opening)
{
    uint32_t sector = geometry->sector_bytes;
    // Testing start first keeps the subtraction from wrapping: with 1000 image bytes and start
    // 512, a size of 488 passes and 489 fails.
    if (sector < SECTOR_BYTES_LEAST || sector > SECTOR_BYTES_MOST || !power_of_two(sector)
        || size == 0 || start > image->size || size > image->size - start)
        return READER_FAILED;
    DiskPieces disk;
    pieces_start(&disk, image);
    if (!pieces_add(&disk, start, size, PIECE_STORED)) {
        pieces_free(&disk);
        return READER_FAILED;
    }
    return pieces_open(reader, &disk, geometry, opening);
}
