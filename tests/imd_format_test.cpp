#include <stdint.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "row_driver.h"
#include "stored_disk.h"

namespace {

// ---- An ImageDisk image built byte by byte around the stored disk.

enum {
    COMMENT_MAX = 64 * 1024,
    CYLINDER_MAP = 0x80,
    HEAD_MAP = 0x40,
    UNAVAILABLE = 0,
    STORED = 1,
    COMPRESSED = 2,
    SECTOR_BYTES = 512,
    SECTORS_PER_TRACK = 16
};

struct ImdSector {
    uint8_t number;
    uint8_t type;       // odd: stored, even (but 0): one byte that fills it
    std::string bytes;  // a stored sector's, or the fill
};

struct ImdTrack {
    uint8_t mode;
    uint8_t cylinder;
    uint8_t head;       // its flags for the maps included
    uint8_t size_code;
    std::vector<ImdSector> sectors;
};

struct ImdImage {
    std::string header; // from the signature to the 0x1A that ends the comment
    std::vector<ImdTrack> tracks;
    size_t cut;         // bytes cut off the end
};

// A sector's record as ImageDisk writes it: a sector of one byte repeated
// compressed, a sector of zeros beyond the file's unavailable.
ImdSector sector_of(const std::string &disk, size_t index, uint8_t number)
{
    std::string bytes = disk.substr(index * SECTOR_BYTES, SECTOR_BYTES);
    if (index >= 32)
        return { number, UNAVAILABLE, "" };
    if (bytes.find_first_not_of(bytes[0]) == std::string::npos)
        return { number, COMPRESSED, bytes.substr(0, 1) };
    return { number, STORED, bytes };
}

// The stored disk as two cylinders of two heads, 16 sectors a track,
// numbered from 1 and stored interleaved (1, 3 ... 15, 2, 4 ... 16), each
// cylinder's head 1 before its head 0; cylinder 1 with its maps.
ImdImage normal_image()
{
    const std::string disk = stored_disk();
    ImdImage image = { std::string("IMD 1.18: 01/01/2000 00:00:00\r\nthe stored disk\x1A"), {},
                       0 };
    for (uint8_t cylinder = 0; cylinder < 2; ++cylinder)
        for (uint8_t head : { 1, 0 }) {
            uint8_t flags = cylinder == 1 ? CYLINDER_MAP | HEAD_MAP : 0;
            ImdTrack track = { 5, cylinder, static_cast<uint8_t>(head | flags), 2, {} };
            for (int pass = 0; pass < 2; ++pass)
                for (int number = 1 + pass; number <= SECTORS_PER_TRACK; number += 2) {
                    size_t index = (cylinder * 2u + head) * SECTORS_PER_TRACK + (number - 1);
                    track.sectors.push_back(sector_of(disk, index, static_cast<uint8_t>(number)));
                }
            image.tracks.push_back(track);
        }
    return image;
}

std::string imd_bytes(const ImdImage &image)
{
    std::string bytes = image.header;
    for (const ImdTrack &track : image.tracks) {
        bytes += static_cast<char>(track.mode);
        bytes += static_cast<char>(track.cylinder);
        bytes += static_cast<char>(track.head);
        bytes += static_cast<char>(track.sectors.size());
        bytes += static_cast<char>(track.size_code);
        for (const ImdSector &sector : track.sectors)
            bytes += static_cast<char>(sector.number);
        if (track.head & CYLINDER_MAP)
            bytes.append(track.sectors.size(), static_cast<char>(track.cylinder));
        if (track.head & HEAD_MAP)
            bytes.append(track.sectors.size(), static_cast<char>(track.head & 1));
        for (const ImdSector &sector : track.sectors)
            bytes += static_cast<char>(sector.type) + sector.bytes;
    }
    bytes.resize(bytes.size() - image.cut);
    return bytes;
}

// A track that adds nothing to the disk: its fields are checked all the same.
ImdTrack empty_track(uint8_t cylinder, uint8_t head)
{
    return { 5, cylinder, head, 2, {} };
}

ImdSector &numbered(ImdTrack &track, uint8_t number)
{
    for (ImdSector &sector : track.sectors)
        if (sector.number == number)
            return sector;
    ADD_FAILURE() << "no sector " << int(number);
    return track.sectors[0];
}

// ---- Every bound of the header, the tracks and the records, at its edge
// and one past it.

struct BoundCase {
    const char *what;
    void (*change)(ImdImage &image);
    const char *listing; // nullptr: the stored disk's, as its raw image lists it
};

const char *const REFUSED = "FAILED\n";

// A comment that ends with its 0x1A at `end`.
std::string comment_ending_at(size_t end)
{
    return "IMD " + std::string(end - 4, 'c') + "\x1A";
}

// Empty tracks after the disk's, for every cylinder number on both heads.
void every_track(ImdImage &image)
{
    for (int cylinder = 2; cylinder < 256; ++cylinder)
        for (uint8_t head : { 0, 1 })
            image.tracks.push_back(empty_track(static_cast<uint8_t>(cylinder), head));
}

const BoundCase BOUND_CASES[] = {
    { "as built", [](ImdImage &) {}, nullptr },
    { "a signature of another kind", [](ImdImage &i) { i.header[3] = '!'; }, REFUSED },
    { "a comment ended at its most",
      [](ImdImage &i) { i.header = comment_ending_at(COMMENT_MAX - 1); }, nullptr },
    { "a comment a byte longer", [](ImdImage &i) { i.header = comment_ending_at(COMMENT_MAX); },
      REFUSED },
    { "no end of the comment", [](ImdImage &i) { i.header.pop_back(), i.tracks.clear(); },
      REFUSED },
    { "an empty track of mode 5", [](ImdImage &i) { i.tracks.push_back(empty_track(40, 0)); },
      nullptr },
    { "an empty track of mode 6",
      [](ImdImage &i) { i.tracks.push_back(empty_track(40, 0)), i.tracks.back().mode = 6; },
      REFUSED },
    { "an empty track of head 2",
      [](ImdImage &i) { i.tracks.push_back(empty_track(40, 2)); }, REFUSED },
    { "an empty track of size code 6",
      [](ImdImage &i) { i.tracks.push_back(empty_track(40, 0)), i.tracks.back().size_code = 6; },
      nullptr },
    { "an empty track of size code 7",
      [](ImdImage &i) { i.tracks.push_back(empty_track(40, 0)), i.tracks.back().size_code = 7; },
      REFUSED },
    { "the disk in sectors of 8192 bytes (size code 6), stored",
      [](ImdImage &i) {
          const std::string disk = stored_disk();
          ImdTrack track = { 5, 0, 0, 6, {} };
          for (uint8_t number = 1; number <= 4; ++number)
              track.sectors.push_back({ number, STORED, disk.substr((number - 1) * 8192u, 8192) });
          i.tracks = { track };
      },
      nullptr },
    { "512 tracks, each cylinder number on both heads", every_track, nullptr },
    // Another track can only be one of them again.
    { "a 513th track", [](ImdImage &i) { every_track(i), i.tracks.push_back(empty_track(0, 0)); },
      REFUSED },
    { "a track twice", [](ImdImage &i) { i.tracks.push_back(empty_track(1, 0)); }, REFUSED },
    { "a sector number twice in a track",
      [](ImdImage &i) { i.tracks[0].sectors[1].number = i.tracks[0].sectors[0].number; },
      REFUSED },
    // Track 1 is cylinder 0's head 0: its first record the boot sector's,
    // stored, its third sector 5's, compressed.
    { "a stored record of the last type, deleted and bad, read as stored",
      [](ImdImage &i) { i.tracks[1].sectors[0].type = 7; }, nullptr },
    { "a compressed record of the last type", [](ImdImage &i) { i.tracks[1].sectors[2].type = 8; },
      nullptr },
    { "a stored record of type 9", [](ImdImage &i) { i.tracks[1].sectors[0].type = 9; }, REFUSED },
    { "sector 8, PAC.COM's sector of zeros, unavailable",
      [](ImdImage &i) { numbered(i.tracks[1], 8) = { 8, UNAVAILABLE, "" }; }, nullptr },
    { "the image ends with the last sector's bytes",
      [](ImdImage &i) { i.tracks.back().sectors.back() = { 16, STORED, std::string(512, '\0') }; },
      nullptr },
    { "the image ends a byte into them",
      [](ImdImage &i) {
          i.tracks.back().sectors.back() = { 16, STORED, std::string(512, '\0') };
          i.cut = 1;
      },
      REFUSED },
    { "the image ends before a compressed sector's fill",
      [](ImdImage &i) { i.tracks.back().sectors.back() = { 16, COMPRESSED, "" }; }, REFUSED },
    { "the image ends inside the maps of its last track, of one sector",
      [](ImdImage &i) {
          i.tracks.back().sectors = { { 1, UNAVAILABLE, "" } };
          i.cut = 2; // its record's type, and its head map
      },
      REFUSED },
    { "the image ends inside a track's header",
      [](ImdImage &i) { i.tracks.push_back(empty_track(40, 0)), i.cut = 1; }, REFUSED },
    { "no sector at all", [](ImdImage &i) { i.tracks = { empty_track(0, 0) }; }, REFUSED },
};

TEST(ImdFormat, ChecksEveryBoundOfItsTracksAndRecords)
{
    const std::string reads = stored_disk_listing();
    for (const BoundCase &c : BOUND_CASES) {
        ImdImage image = normal_image();
        c.change(image);
        EXPECT_EQ(c.listing != nullptr ? c.listing : reads,
                  run_text(drive_row("disk.imd", imd_bytes(image))))
            << c.what;
    }
}

} // namespace
