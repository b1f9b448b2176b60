#include <stdint.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fat_bytes.h"
#include "row_driver.h"
#include "stored_disk.h"

namespace {

// ---- A D88 image built byte by byte around the stored disk.

enum {
    HEADER_BYTES = 0x2B0,
    OLD_HEADER_BYTES = 0x2A0,
    DISK_SIZE_AT = 0x1C,
    TABLE_AT = 0x20,
    LAST_ENTRY = (HEADER_BYTES - TABLE_AT) / 4 - 1,
    RECORD_BYTES = 16,
    SECTOR_BYTES = 512,
    SECTORS_PER_TRACK = 16
};

struct D88Record {
    uint8_t number;
    uint16_t count;    // the sectors its track holds, as it says
    uint16_t length;   // of its bytes, as it says
    std::string bytes;
};

struct D88Image {
    uint32_t first_at;   // where the first track in the file starts
    std::vector<std::vector<D88Record>> tracks; // in the table's order; none: left out
    std::vector<int> file_order;                // the tracks' order in the file
};

// The image's bytes, each track where it was laid, and the disk's size.
struct LaidImage {
    std::string bytes;
    std::vector<uint32_t> starts;
    uint32_t disk_size;
};

// The stored disk as two cylinders of two heads, 16 sectors a track
// numbered from 1 and stored interleaved (1, 3 ... 15, 2, 4 ... 16); the
// tracks in the file in another order than the table's.
D88Image normal_image()
{
    const std::string disk = stored_disk();
    D88Image image = { HEADER_BYTES, {}, { 1, 0, 3, 2 } };
    for (size_t track = 0; track < 4; ++track) {
        std::vector<D88Record> records;
        for (int pass = 0; pass < 2; ++pass)
            for (int number = 1 + pass; number <= SECTORS_PER_TRACK; number += 2) {
                size_t sector = track * SECTORS_PER_TRACK + (number - 1);
                records.push_back({ static_cast<uint8_t>(number), SECTORS_PER_TRACK, SECTOR_BYTES,
                                    disk.substr(sector * SECTOR_BYTES, SECTOR_BYTES) });
            }
        image.tracks.push_back(records);
    }
    return image;
}

LaidImage lay(const D88Image &image)
{
    LaidImage laid = { std::string(image.first_at, '\0'),
                       std::vector<uint32_t>(image.tracks.size(), 0), 0 };
    laid.bytes.replace(0, 9, "STORED   ");
    for (int track : image.file_order) {
        laid.starts[track] = static_cast<uint32_t>(laid.bytes.size());
        for (const D88Record &record : image.tracks[track]) {
            std::string header(RECORD_BYTES, '\0');
            header[0] = static_cast<char>(track / 2);
            header[1] = static_cast<char>(track % 2);
            header[2] = static_cast<char>(record.number);
            header[3] = 2; // 512 bytes, as its size code says
            put16(header, 4, record.count);
            put16(header, 14, record.length);
            laid.bytes += header + record.bytes;
        }
    }
    for (size_t track = 0; track < image.tracks.size(); ++track)
        put32(laid.bytes, TABLE_AT + 4 * track, laid.starts[track]);
    laid.disk_size = static_cast<uint32_t>(laid.bytes.size());
    put32(laid.bytes, DISK_SIZE_AT, laid.disk_size);
    return laid;
}

void point_entry(LaidImage &laid, int entry, uint32_t start)
{
    put32(laid.bytes, TABLE_AT + 4 * static_cast<size_t>(entry), start);
}

void set_disk_size(LaidImage &laid, uint32_t size)
{
    put32(laid.bytes, DISK_SIZE_AT, size);
}

// A track of `count` records of no bytes, numbered from 0, for the last
// entry of the table: it adds nothing to the disk.
std::vector<D88Record> empty_records(int count)
{
    std::vector<D88Record> records;
    for (int number = 0; number < count; ++number)
        records.push_back({ static_cast<uint8_t>(number), static_cast<uint16_t>(count), 0, "" });
    return records;
}

void add_last_track(D88Image &image, int count)
{
    image.tracks.resize(LAST_ENTRY + 1);
    image.tracks[LAST_ENTRY] = empty_records(count);
    image.file_order.push_back(LAST_ENTRY);
}

// ---- Every bound of the header, the table and the records, at its edge
// and one past it. The file's last track is the table's track 2, its
// sectors the disk's 32 to 47, beyond PAC.COM.

struct BoundCase {
    const char *what;
    void (*change)(D88Image &image);
    void (*patch)(LaidImage &laid); // nullptr: none
    const char *listing;            // nullptr: the stored disk's, as its raw image lists it
};

const char *const REFUSED = "FAILED\n";

void no_change(D88Image &)
{
}

// Where the file's last record's header starts.
uint32_t last_record(const LaidImage &laid)
{
    return laid.disk_size - RECORD_BYTES - SECTOR_BYTES;
}

const BoundCase BOUND_CASES[] = {
    { "as built", no_change, nullptr, nullptr },
    // Its length is told by where the table's first track lies.
    { "an old header, its table of 160 tracks, track 0 first in the file",
      [](D88Image &i) { i.first_at = OLD_HEADER_BYTES, i.file_order = { 0, 1, 2, 3 }; }, nullptr,
      nullptr },
    { "the image cut inside its header", no_change,
      [](LaidImage &l) { l.bytes.resize(HEADER_BYTES - 1); }, REFUSED },
    { "the first of several disks in the file", no_change,
      [](LaidImage &l) { l.bytes += std::string(4096, '\xFF'); }, nullptr },
    { "a disk a byte larger than the file", no_change,
      [](LaidImage &l) { set_disk_size(l, l.disk_size + 1); }, REFUSED },
    // The track the file starts with is cylinder 0's: its first byte, over
    // the last entry's last, is 0.
    { "the first track a byte inside the table", [](D88Image &i) { i.first_at = HEADER_BYTES - 1; },
      nullptr, REFUSED },
    { "a track left out, pointed at the disk's end", no_change,
      [](LaidImage &l) { point_entry(l, LAST_ENTRY, l.disk_size); }, nullptr },
    { "a track pointed a byte past the disk's end, its records there", no_change,
      [](LaidImage &l) {
          std::string record(RECORD_BYTES, '\0');
          put16(record, 4, 1);
          l.bytes += std::string(1, '\0') + record;
          point_entry(l, LAST_ENTRY, l.disk_size + 1);
      },
      REFUSED },
    { "two entries of one track", no_change,
      [](LaidImage &l) { point_entry(l, LAST_ENTRY, l.starts[3]); }, REFUSED },
    { "the disk ending inside the last record's header, the file going on", no_change,
      [](LaidImage &l) { set_disk_size(l, last_record(l) + RECORD_BYTES - 1); }, REFUSED },
    { "a record as long as its track has room for", no_change, [](LaidImage &l) {
          put16(l.bytes, last_record(l) + 14, SECTOR_BYTES);
      }, nullptr },
    { "a record a byte longer, the file going on", no_change,
      [](LaidImage &l) {
          put16(l.bytes, last_record(l) + 14, SECTOR_BYTES + 1);
          l.bytes += '\0';
      },
      REFUSED },
    { "a record saying another count than its track's first",
      [](D88Image &i) { i.tracks[0][5].count = SECTORS_PER_TRACK - 1; }, nullptr, REFUSED },
    { "a track of the disk's end saying it holds none",
      [](D88Image &i) { i.tracks[3][0].count = 0; }, nullptr, REFUSED },
    { "a track of 255 sectors", [](D88Image &i) { add_last_track(i, 255); }, nullptr, nullptr },
    { "a track of 256", [](D88Image &i) { add_last_track(i, 256); }, nullptr, REFUSED },
    { "a sector number twice in a track",
      [](D88Image &i) { i.tracks[3][1].number = i.tracks[3][0].number; }, nullptr, REFUSED },
    { "no track at all", [](D88Image &i) { i.tracks.clear(), i.file_order.clear(); }, nullptr,
      REFUSED },
};

TEST(D88Format, ChecksEveryBoundOfItsHeaderTableAndRecords)
{
    const std::string reads = stored_disk_listing();
    for (const BoundCase &c : BOUND_CASES) {
        D88Image image = normal_image();
        c.change(image);
        LaidImage laid = lay(image);
        if (c.patch != nullptr)
            c.patch(laid);
        EXPECT_EQ(c.listing != nullptr ? c.listing : reads,
                  run_text(drive_row("disk.d88", laid.bytes)))
            << c.what;
    }
}

} // namespace
