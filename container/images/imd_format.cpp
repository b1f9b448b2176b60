// ImageDisk floppy images (.imd): an ASCII header ended by 0x1A, then each
// track: its mode, cylinder, head (with flags for the maps that follow),
// sector count and size code, the map of its sector numbers (and maybe of
// cylinders and heads), then a record for each sector: unavailable, its
// bytes, or one byte that fills it, each also marked deleted or bad. The
// view lays the tracks in cylinder and head order, each track's sectors in
// the order of their numbers; an unavailable sector reads as zeros, deleted
// and bad ones as stored. A track the image leaves out adds nothing.
#include <stdlib.h>
#include <string.h>

#include "disk_pieces.h"
#include "track_records.h"

enum {
    COMMENT_END = 0x1A,
    COMMENT_MAX = 64 * 1024,      // a longer header is damage
    TRACK_HEADER_BYTES = 5,
    MODE_MAX = 5,
    HEAD_CYLINDER_MAP = 0x80,
    HEAD_HEAD_MAP = 0x40,
    HEAD_NUMBER = 0x3F,
    RECORD_UNAVAILABLE = 0,
    RECORD_TYPES = 9              // stored at odd types, filled at even ones
};

struct ImdTrack {
    unsigned cylinder;
    unsigned head;
    size_t first;                 // its sectors in the list of all sectors
    size_t count;
};

struct ImdRead {
    const ByteSource *image;
    SourceWindow window;
    uint64_t at;                  // where the next field is
    ImdTrack tracks[TRACKS_MAX];
    size_t track_count;
    TrackSector *sectors;
    size_t sector_count;
    size_t sector_capacity;
};

// The next `length` bytes, moved past: nullptr where the image ends
// before them.
static const unsigned char *take(ImdRead *read, size_t length)
{
    const unsigned char *bytes = source_window_bytes(read->image, &read->window, read->at, length);
    if (bytes != nullptr)
        read->at += length;
    return bytes;
}

static bool skip_comment(ImdRead *read)
{
    const unsigned char *signature = take(read, 4);
    if (signature == nullptr || memcmp(signature, "IMD ", 4) != 0)
        return false;
    while (read->at < COMMENT_MAX) {
        const unsigned char *byte = take(read, 1);
        if (byte == nullptr)
            return false;
        if (*byte == COMMENT_END)
            return true;
    }
    return false;
}

// Reads the next track and its sectors' records: false when they are
// damaged or cut short.
static bool read_track(ImdRead *read)
{
    const unsigned char *fields = take(read, TRACK_HEADER_BYTES);
    if (fields == nullptr || fields[0] > MODE_MAX || (fields[2] & HEAD_NUMBER) > 1
        || fields[4] > SIZE_CODE_MAX || read->track_count == TRACKS_MAX)
        return false;
    ImdTrack *track = &read->tracks[read->track_count++];
    unsigned head = fields[2] & HEAD_NUMBER;
    *track = { fields[1], head, read->sector_count, fields[3] };
    uint32_t length = 128u << fields[4];
    bool cylinder_map = (fields[2] & HEAD_CYLINDER_MAP) != 0;
    bool head_map = (fields[2] & HEAD_HEAD_MAP) != 0;
    if (track->count == 0)
        return true;
    if (read->sector_count + track->count > read->sector_capacity)
        return false;
    const unsigned char *numbers = take(read, track->count);
    if (numbers == nullptr)
        return false;
    for (size_t i = 0; i < track->count; ++i)
        read->sectors[track->first + i].number = numbers[i];
    if ((cylinder_map && take(read, track->count) == nullptr)
        || (head_map && take(read, track->count) == nullptr))
        return false;
    for (size_t i = 0; i < track->count; ++i) {
        TrackSector *sector = &read->sectors[track->first + i];
        const unsigned char *type = take(read, 1);
        if (type == nullptr || *type >= RECORD_TYPES)
            return false;
        sector->length = length;
        sector->image_offset = read->at;
        if (*type == RECORD_UNAVAILABLE) {
            sector->fill = 0;
        } else if (*type % 2 == 1) {
            sector->fill = PIECE_STORED;
            if (read->at > read->image->size || read->image->size - read->at < length)
                return false;
            read->at += length;
        } else {
            const unsigned char *fill = take(read, 1);
            if (fill == nullptr)
                return false;
            sector->fill = *fill;
        }
    }
    read->sector_count += track->count;
    return true;
}

static bool comes_before(const ImdTrack *a, const ImdTrack *b)
{
    return a->cylinder != b->cylinder ? a->cylinder < b->cylinder : a->head < b->head;
}

// Lays the tracks read in cylinder and head order: false when one is there
// twice (damage) or the pieces are too many.
static bool lay_tracks(ImdRead *read, DiskPieces *disk, DiskGeometry *geometry)
{
    ImdTrack *tracks = read->tracks;
    for (size_t i = 1; i < read->track_count; ++i)
        for (size_t j = i; j > 0 && comes_before(&tracks[j], &tracks[j - 1]); --j) {
            ImdTrack moved = tracks[j];
            tracks[j] = tracks[j - 1];
            tracks[j - 1] = moved;
        }
    geometry->heads = 1;
    for (size_t i = 0; i < read->track_count; ++i) {
        const ImdTrack *track = &tracks[i];
        if (i > 0 && !comes_before(&tracks[i - 1], track))
            return false;
        if (!pieces_add_track(disk, read->sectors + track->first, track->count))
            return false;
        if (track->head == 1)
            geometry->heads = 2;
        if (geometry->sector_bytes == 0 && track->count > 0) {
            geometry->sector_bytes = read->sectors[track->first].length;
            geometry->sectors_per_track = static_cast<uint32_t>(track->count);
        }
    }
    return true;
}

static ReaderResult open_imd(FormatReader *reader, ByteSource *image, const FormatOpening *opening)
{
    ImdRead *read = static_cast<ImdRead *>(calloc(1, sizeof(ImdRead)));
    if (read == nullptr)
        return READER_FAILED;
    read->image = image;
    // Every sector's record takes a byte of the image at least.
    const size_t most = DISK_PIECES_MAX;
    read->sector_capacity = image->size < most ? static_cast<size_t>(image->size) : most;
    read->sectors =
        static_cast<TrackSector *>(malloc(read->sector_capacity * sizeof(TrackSector)));
    bool whole = read->sectors != nullptr && skip_comment(read);
    while (whole && read->at < image->size)
        whole = read_track(read);
    DiskPieces disk;
    pieces_start(&disk, image);
    DiskGeometry geometry = { 0, 0, 0 };
    whole = whole && lay_tracks(read, &disk, &geometry);
    free(read->sectors);
    free(read);
    if (!whole) {
        pieces_free(&disk);
        return READER_FAILED;
    }
    return pieces_open(reader, &disk, &geometry, opening);
}

static const char *const SUFFIXES[] = { ".imd", nullptr };

extern const ContainerFormat IMD_FORMAT = {
    SUFFIXES, false, open_imd, nullptr, nullptr, nullptr, nullptr,
};
