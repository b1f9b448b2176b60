// TeleDisk floppy images (.td0): a 12-byte header, then (coded as one
// stream when its signature is "td", teledisk_lzh.h) an optional comment
// and the tracks, each a header and its sectors' records, a sector's data
// stored raw, as a repeated 2-byte pattern or run-length coded. The whole
// image is decoded at its open, within DISK_BYTES_MAX, and its sectors laid
// as a plain disk for the FAT volume on it (disk_pieces.h): cylinder by
// cylinder, head by head (as the track headers give them, whatever a
// sector's own ID says), in the order of their numbers from the lowest on
// the disk. The header's, the comment's and each track header's CRCs are
// checked (an image of another coding than this one, as the earliest
// versions may have written, fails them); the sector records' CRC is not,
// since what it covers is not known for certain. Sectors recorded without
// data (not read, or unallocated in DOS's view) and sectors not recorded
// read as zeros; a sector recorded twice keeps its first record; records
// that stand for no sector on the disk (data without an ID field) are left
// out. Sizes mixed on one disk, a size past 8 KiB (a record's, with data or
// without), or anything cut short, out of place or past the bounds is damage.
#include <stdlib.h>
#include <string.h>

#include "disk_pieces.h"
#include "little_endian.h"
#include "teledisk_lzh.h"
#include "track_records.h"

enum {
    HEADER_BYTES = 12,
    SIGNATURE_AT = 0,         // "TD", or "td" for an image coded as one stream
    VOLUME_AT = 2,            // its place in a set of images, 0 for the first
    STEPPING_AT = 7,
    SIDES_AT = 9,
    HEADER_CRC_AT = 10,       // of the bytes before it
    COMMENT_HEADER_BYTES = 10,
    COMMENT_CRC_AT = 0,       // of the fields after it and the text
    COMMENT_LENGTH_AT = 2,
    TRACK_HEADER_BYTES = 4,
    TRACK_RECORDS_AT = 0,     // or END_OF_TRACKS, alone
    TRACK_CYLINDER_AT = 1,
    TRACK_HEAD_AT = 2,
    TRACK_CRC_AT = 3,         // the low byte of the CRC of the bytes before it
    SECTOR_HEADER_BYTES = 6,
    SECTOR_NUMBER_AT = 2,
    SECTOR_SIZE_CODE_AT = 3,
    SECTOR_FLAGS_AT = 4,
    DATA_HEADER_BYTES = 3,
    DATA_LENGTH_AT = 0,       // of the block after it, with the method's byte
    DATA_METHOD_AT = 2,
    STEPPING_COMMENT = 0x80,  // a comment follows the header
    END_OF_TRACKS = 0xFF,
    HEAD_MASK = 0x7F,         // the track header's high bit says single density
    FLAGS_NO_DATA = 0x30,     // skipped as unallocated, or no data found
    FLAG_NO_ID = 0x40,        // data found outside any sector
    SECTOR_BYTES_MAX = 128 << SIZE_CODE_MAX,
    SECTORS_PER_TRACK_MAX = 256, // a sector's number is a byte
    METHOD_RAW = 0,
    METHOD_PATTERN = 1,
    METHOD_RUNS = 2,
    BLOCK_BYTES_MAX = 0xFFFF,
    RECORDS_MAX = 16384,      // a 2.88 MB floppy has 5,760 sectors
    DISK_BYTES_MAX = 4 << 20,
    BODY_BYTES_MAX = 2 * DISK_BYTES_MAX // coded records around the sectors' data
};

static_assert(DISK_BYTES_MAX / 128 <= DISK_PIECES_MAX,
              "a piece for each sector of the largest disk");

struct SectorRecord {
    uint8_t cylinder; // of the track that holds it
    uint8_t head;
    uint8_t number;
    uint8_t size_code;
    bool has_data;
    uint32_t at;      // its data in the parse's `data`
};

// The image's bytes after its header, decoded when they are coded.
struct Body {
    const ByteSource *image;
    uint64_t offset;
    uint64_t taken;
    TeleDiskLzhState *lzh; // nullptr for a plain image
    CodedInput input;
};

struct Parse {
    Body body;
    unsigned heads;
    SectorRecord *records;
    size_t record_count;
    unsigned char *data;   // sectors' data, in the order recorded
    size_t data_size;
    size_t data_capacity;
    unsigned char block[BLOCK_BYTES_MAX];
    unsigned char sector[SECTOR_BYTES_MAX];
};

// TeleDisk's CRC-16: polynomial 0xA097, from 0, high bit first.
static unsigned crc16(const unsigned char *bytes, size_t length, unsigned crc)
{
    for (size_t i = 0; i < length; ++i) {
        crc ^= static_cast<unsigned>(bytes[i]) << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000 ? crc << 1 ^ 0xA097 : crc << 1) & 0xFFFF;
    }
    return crc;
}

// The body's next `length` bytes: false when it ends or fails first.
static bool take(Body *body, unsigned char *to, size_t length)
{
    body->taken += length;
    if (body->taken > BODY_BYTES_MAX)
        return false;
    if (body->lzh == nullptr) {
        if (!source_copy_exactly(body->image, body->offset, to, length))
            return false;
        body->offset += length;
        return true;
    }
    size_t done = 0;
    while (done < length) {
        const unsigned char *data = nullptr;
        size_t count = 0;
        if (teledisk_lzh_next(body->lzh, &body->input, length - done, &data, &count) != DECODE_OK)
            return false;
        memcpy(to + done, data, count);
        done += count;
    }
    return true;
}

static bool read_comment(Parse *parse)
{
    unsigned char header[COMMENT_HEADER_BYTES];
    if (!take(&parse->body, header, sizeof header))
        return false;
    size_t length = read_le16(header + COMMENT_LENGTH_AT);
    if (!take(&parse->body, parse->block, length))
        return false;
    unsigned crc = crc16(header + COMMENT_LENGTH_AT, sizeof header - COMMENT_LENGTH_AT, 0);
    return crc16(parse->block, length, crc) == read_le16(header + COMMENT_CRC_AT);
}

// Decodes the block of `length` bytes coded with `method` into the sector
// of `size` bytes: false unless it fills the sector exactly.
static bool decode_sector(const unsigned char *block, size_t length, unsigned method,
                          unsigned char *sector, size_t size)
{
    if (method == METHOD_RAW) {
        if (length != size)
            return false;
        memcpy(sector, block, size);
        return true;
    }
    size_t at = 0;
    size_t filled = 0;
    while (filled < size) {
        size_t pattern_bytes, repeats;
        const unsigned char *pattern;
        if (method == METHOD_PATTERN) {
            if (length - at < 4)
                return false;
            repeats = read_le16(block + at);
            pattern_bytes = 2;
            pattern = block + at + 2;
            at += 4;
        } else if (method == METHOD_RUNS) {
            if (length - at < 2)
                return false;
            unsigned kind = block[at];
            if (kind == 0) {
                // A literal stretch of the next byte's count.
                pattern_bytes = block[at + 1];
                repeats = 1;
            } else {
                pattern_bytes = 2 * kind;
                repeats = block[at + 1];
            }
            at += 2;
            if (length - at < pattern_bytes)
                return false;
            pattern = block + at;
            at += pattern_bytes;
        } else {
            return false;
        }
        if (repeats > (size - filled) / (pattern_bytes > 0 ? pattern_bytes : 1))
            return false;
        for (size_t i = 0; i < repeats; ++i) {
            memcpy(sector + filled, pattern, pattern_bytes);
            filled += pattern_bytes;
        }
    }
    return at == length;
}

static bool keep_data(Parse *parse, const unsigned char *sector, size_t size)
{
    if (parse->data_size + size > DISK_BYTES_MAX)
        return false;
    if (parse->data_size + size > parse->data_capacity) {
        size_t capacity = parse->data_capacity == 0 ? 64 << 10 : 2 * parse->data_capacity;
        while (capacity < parse->data_size + size)
            capacity *= 2;
        unsigned char *grown = static_cast<unsigned char *>(realloc(parse->data, capacity));
        if (grown == nullptr)
            return false;
        parse->data = grown;
        parse->data_capacity = capacity;
    }
    memcpy(parse->data + parse->data_size, sector, size);
    parse->data_size += size;
    return true;
}

static bool read_sector(Parse *parse, unsigned cylinder, unsigned head)
{
    unsigned char header[SECTOR_HEADER_BYTES];
    if (!take(&parse->body, header, sizeof header))
        return false;
    unsigned size_code = header[SECTOR_SIZE_CODE_AT];
    unsigned flags = header[SECTOR_FLAGS_AT];
    // Whether or not data follows: a record without data still sizes the disk.
    if (size_code > SIZE_CODE_MAX)
        return false;
    SectorRecord record = { static_cast<uint8_t>(cylinder), static_cast<uint8_t>(head),
                            header[SECTOR_NUMBER_AT], static_cast<uint8_t>(size_code), false,
                            static_cast<uint32_t>(parse->data_size) };
    if ((flags & FLAGS_NO_DATA) == 0) {
        unsigned char data_header[DATA_HEADER_BYTES];
        if (!take(&parse->body, data_header, sizeof data_header))
            return false;
        size_t length = read_le16(data_header + DATA_LENGTH_AT);
        if (length == 0 || !take(&parse->body, parse->block, length - 1))
            return false;
        size_t size = size_t{ 128 } << size_code;
        unsigned method = data_header[DATA_METHOD_AT];
        if (!decode_sector(parse->block, length - 1, method, parse->sector, size))
            return false;
        record.has_data = true;
    }
    if ((flags & FLAG_NO_ID) != 0)
        return true;
    if (record.has_data && !keep_data(parse, parse->sector, size_t{ 128 } << size_code))
        return false;
    if (parse->record_count == RECORDS_MAX)
        return false;
    parse->records[parse->record_count++] = record;
    return true;
}

// The tracks to their end record: false for damage.
static bool read_tracks(Parse *parse)
{
    for (int track = 0;; ++track) {
        unsigned char header[TRACK_HEADER_BYTES];
        if (!take(&parse->body, header + TRACK_RECORDS_AT, 1))
            return false;
        if (header[TRACK_RECORDS_AT] == END_OF_TRACKS)
            return true;
        if (track == TRACKS_MAX
            || !take(&parse->body, header + TRACK_CYLINDER_AT, sizeof header - TRACK_CYLINDER_AT)
            || (crc16(header, TRACK_CRC_AT, 0) & 0xFF) != header[TRACK_CRC_AT])
            return false;
        unsigned head = header[TRACK_HEAD_AT] & HEAD_MASK;
        if (head >= parse->heads)
            return false;
        for (unsigned sector = 0; sector < header[TRACK_RECORDS_AT]; ++sector)
            if (!read_sector(parse, header[TRACK_CYLINDER_AT], head))
                return false;
    }
}

// Multiplies `*size` by `factor` (at least 1) unless that passes
// DISK_BYTES_MAX, checked first so that the product cannot wrap.
static bool times_within_disk(uint64_t *size, uint64_t factor)
{
    if (*size > DISK_BYTES_MAX / factor)
        return false;
    *size *= factor;
    return true;
}

// The plain disk of the records, each sector a piece of `parse`'s data or
// zeros: false when they make none.
static bool lay_out(const Parse *parse, DiskPieces *disk, DiskGeometry *geometry)
{
    if (parse->record_count == 0)
        return false;
    unsigned size_code = parse->records[0].size_code;
    unsigned first = 255, last = 0, cylinders = 0;
    for (size_t i = 0; i < parse->record_count; ++i) {
        const SectorRecord *record = &parse->records[i];
        if (record->size_code != size_code)
            return false;
        first = record->number < first ? record->number : first;
        last = record->number > last ? record->number : last;
        cylinders = record->cylinder >= cylinders ? record->cylinder + 1u : cylinders;
    }
    uint32_t sector_bytes = uint32_t{ 128 } << size_code;
    uint32_t per_track = last - first + 1;
    uint64_t size = sector_bytes;
    if (!times_within_disk(&size, per_track) || !times_within_disk(&size, parse->heads)
        || !times_within_disk(&size, cylinders))
        return false;
    // Each sector's first record (its index + 1, 0 for none), so that a
    // second one is passed over.
    size_t sectors = static_cast<size_t>(size / sector_bytes);
    uint32_t *chosen = static_cast<uint32_t *>(calloc(sectors, sizeof(uint32_t)));
    if (chosen == nullptr)
        return false;
    for (size_t i = 0; i < parse->record_count; ++i) {
        const SectorRecord *record = &parse->records[i];
        size_t index = (record->cylinder * parse->heads + record->head) * per_track
                     + (record->number - first);
        if (chosen[index] == 0)
            chosen[index] = static_cast<uint32_t>(i + 1);
    }
    TrackSector track[SECTORS_PER_TRACK_MAX];
    bool laid = true;
    for (size_t start = 0; laid && start < sectors; start += per_track) {
        for (uint32_t i = 0; i < per_track; ++i) {
            uint32_t which = chosen[start + i];
            const SectorRecord *record = which == 0 ? nullptr : &parse->records[which - 1];
            bool has_data = record != nullptr && record->has_data;
            track[i] = { first + i, has_data ? record->at : 0, sector_bytes,
                         has_data ? PIECE_IN_MEMORY : 0 };
        }
        laid = pieces_add_track(disk, track, per_track);
    }
    free(chosen);
    *geometry = DiskGeometry{ sector_bytes, parse->heads, per_track };
    return laid;
}

// Whether the header is TeleDisk's, and one the rest can be read after.
static bool header_valid(const unsigned char *header)
{
    bool plain = memcmp(header + SIGNATURE_AT, "TD", 2) == 0;
    bool advanced = memcmp(header + SIGNATURE_AT, "td", 2) == 0;
    // A set's later volumes go on where the one before stopped.
    return (plain || advanced) && header[VOLUME_AT] == 0
        && crc16(header, HEADER_CRC_AT, 0) == read_le16(header + HEADER_CRC_AT);
}

static bool read_image(Parse *parse, const ByteSource *image, DiskPieces *disk,
                       DiskGeometry *geometry)
{
    unsigned char header[HEADER_BYTES];
    if (!source_copy_exactly(image, 0, header, sizeof header) || !header_valid(header))
        return false;
    parse->heads = header[SIDES_AT] == 1 ? 1 : 2;
    parse->body.image = image;
    parse->body.offset = HEADER_BYTES;
    if (header[SIGNATURE_AT] == 't') {
        if (teledisk_lzh_start(&parse->body.lzh) != DECODE_OK)
            return false;
        coded_open(&parse->body.input, image, HEADER_BYTES, image->size);
    }
    parse->records = static_cast<SectorRecord *>(malloc(RECORDS_MAX * sizeof(SectorRecord)));
    return parse->records != nullptr
        && ((header[STEPPING_AT] & STEPPING_COMMENT) == 0 || read_comment(parse))
        && read_tracks(parse) && lay_out(parse, disk, geometry);
}

static ReaderResult open_image(FormatReader *reader, ByteSource *image,
                               const FormatOpening *opening)
{
    Parse *parse = static_cast<Parse *>(calloc(1, sizeof(Parse)));
    DiskPieces disk;
    pieces_start(&disk, image);
    DiskGeometry geometry = {};
    bool read = parse != nullptr && read_image(parse, image, &disk, &geometry);
    if (parse != nullptr) {
        // What was decoded, what was expanded from it, and the disk laid out.
        if (opening->work != nullptr)
            *opening->work += parse->body.taken + parse->data_size + (read ? disk.size : 0);
        if (parse->body.lzh != nullptr)
            teledisk_lzh_end(parse->body.lzh);
        disk.memory = parse->data; // what the disk's pieces in memory read
        free(parse->records);
        free(parse);
    }
    if (!read) {
        pieces_free(&disk);
        return READER_FAILED;
    }
    return pieces_open(reader, &disk, &geometry, opening);
}

static const char *const SUFFIXES[] = { ".td0", nullptr };

extern const ContainerFormat TELEDISK_FORMAT = {
    SUFFIXES, false, open_image, nullptr, nullptr, nullptr, nullptr,
};
