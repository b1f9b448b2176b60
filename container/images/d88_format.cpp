// D88 floppy images (.d88, .d77, .d68; PC-98, PC-88, FM-7, X68000): a
// header with the disk's size and a table of where each track lies, each
// track a run of sector records (a 16-byte header naming the sector, then
// its bytes). The view lays the tracks in the table's order (cylinder, then
// head), each track's sectors in the order of their numbers. A track the
// table leaves out (unformatted) adds nothing; a file of several disks is
// read for its first. Every record must lie inside its own track, before
// the next track in the file, and inside the disk.
#include <stdlib.h>

#include "disk_pieces.h"
#include "little_endian.h"

enum {
    HEADER_BYTES = 0x2B0,
    OLD_HEADER_BYTES = 0x2A0,     // a table of 160 tracks
    MEDIA_AT = 0x1B,
    DISK_SIZE_AT = 0x1C,
    TABLE_AT = 0x20,
    TABLE_TRACKS = (HEADER_BYTES - TABLE_AT) / 4, // 164, the most a header lists
    RECORD_BYTES = 16,
    NUMBER_AT = 2,
    COUNT_AT = 4,
    LENGTH_AT = 14,
    SECTORS_PER_TRACK_MAX = 255,
    MEDIA_1D = 0x30,              // the single-sided media
    MEDIA_1DD = 0x40
};

struct Tracks {
    uint32_t starts[TABLE_TRACKS];  // 0 for a track the disk leaves out
    int count;
    uint32_t disk_size;
};

// Reads the header: false when it is no D88 header.
static bool read_tracks(const ByteSource *image, Tracks *tracks, int *media)
{
    unsigned char header[HEADER_BYTES];
    if (!source_copy_exactly(image, 0, header, sizeof header))
        return false;
    tracks->disk_size = read_le32(header + DISK_SIZE_AT);
    *media = header[MEDIA_AT];
    // The first track lies right after the table, which so gives its length.
    uint32_t first = read_le32(header + TABLE_AT);
    uint32_t table_end = first == OLD_HEADER_BYTES ? OLD_HEADER_BYTES : HEADER_BYTES;
    tracks->count = (table_end - TABLE_AT) / 4;
    if (tracks->disk_size < table_end || tracks->disk_size > image->size)
        return false;
    for (int i = 0; i < tracks->count; ++i) {
        uint32_t start = read_le32(header + TABLE_AT + 4 * i);
        // Some writers point the tracks they leave out at the disk's end.
        tracks->starts[i] = start == tracks->disk_size ? 0 : start;
        if (tracks->starts[i] != 0 && (start < table_end || start > tracks->disk_size))
            return false;
    }
    return true;
}

// Where `track` must end: at the next track in the file, or
// the disk's end; 0 when another track starts at the same place.
static uint64_t track_end(const Tracks *tracks, int track)
{
    uint32_t start = tracks->starts[track];
    uint64_t end = tracks->disk_size;
    for (int i = 0; i < tracks->count; ++i) {
        if (i == track || tracks->starts[i] == 0)
            continue;
        if (tracks->starts[i] == start)
            return 0;
        if (tracks->starts[i] > start && tracks->starts[i] < end)
            end = tracks->starts[i];
    }
    return end;
}

// Reads the records of one track into `sectors`: their count, or -1 when
// they are damaged.
static int read_track(const ByteSource *image, SourceWindow *window, uint64_t start,
                      uint64_t end, TrackSector *sectors)
{
    int count = 0;
    int expected = 0;
    uint64_t at = start;
    do {
        if (end - at < RECORD_BYTES)
            return -1;
        const unsigned char *record = source_window_bytes(image, window, at, RECORD_BYTES);
        if (record == nullptr)
            return -1;
        int said = static_cast<int>(read_le16(record + COUNT_AT));
        if (count == 0)
            expected = said;
        uint32_t length = read_le16(record + LENGTH_AT);
        at += RECORD_BYTES;
        if (said != expected || expected == 0 || expected > SECTORS_PER_TRACK_MAX
            || length > end - at)
            return -1;
        sectors[count++] = { record[NUMBER_AT], at, length, PIECE_STORED };
        at += length;
    } while (count < expected);
    return count;
}

static ReaderResult open_d88(FormatReader *reader, ByteSource *image, const FormatOpening *opening)
{
    Tracks tracks;
    int media;
    if (!read_tracks(image, &tracks, &media))
        return READER_FAILED;
    SourceWindow *window = static_cast<SourceWindow *>(calloc(1, sizeof(SourceWindow)));
    TrackSector *sectors =
        static_cast<TrackSector *>(malloc(SECTORS_PER_TRACK_MAX * sizeof(TrackSector)));
    DiskPieces disk;
    pieces_start(&disk, image);
    DiskGeometry geometry = { 0, media == MEDIA_1D || media == MEDIA_1DD ? 1u : 2u, 0 };
    bool whole = window != nullptr && sectors != nullptr;
    for (int track = 0; whole && track < tracks.count; ++track) {
        if (tracks.starts[track] == 0)
            continue;
        uint64_t end = track_end(&tracks, track);
        int count = end == 0 ? -1 : read_track(image, window, tracks.starts[track], end, sectors);
        whole = count >= 0 && pieces_add_track(&disk, sectors, static_cast<size_t>(count));
        if (whole && geometry.sector_bytes == 0) {
            geometry.sector_bytes = sectors[0].length;
            geometry.sectors_per_track = static_cast<uint32_t>(count);
        }
    }
    free(window);
    free(sectors);
    if (!whole) {
        pieces_free(&disk);
        return READER_FAILED;
    }
    return pieces_open(reader, &disk, &geometry, opening);
}

static const char *const SUFFIXES[] = { ".d88", ".d77", ".d68", nullptr };

extern const ContainerFormat D88_FORMAT = {
    SUFFIXES, false, open_d88, nullptr, nullptr, nullptr, nullptr,
};
