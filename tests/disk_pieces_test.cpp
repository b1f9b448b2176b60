#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "container_search.h"
#include "images/disk_pieces.h"

namespace {

struct Laid {
    uint64_t disk_start;
    uint64_t image_offset;
    uint64_t length;
    int fill;
};

std::vector<Laid> laid(const DiskPieces &disk)
{
    std::vector<Laid> pieces;
    for (size_t i = 0; i < disk.count; ++i)
        pieces.push_back({ disk.pieces[i].disk_start, disk.pieces[i].image_offset,
                           disk.pieces[i].length, disk.pieces[i].fill });
    return pieces;
}

bool operator==(const Laid &a, const Laid &b)
{
    return a.disk_start == b.disk_start && a.image_offset == b.image_offset
        && a.length == b.length && a.fill == b.fill;
}

TEST(DiskPieces, LaysATracksSectorsInTheOrderOfTheirNumbers)
{
    DiskPieces disk;
    pieces_start(&disk, nullptr);
    ASSERT_TRUE(pieces_add(&disk, 16, 100, PIECE_STORED));
    TrackSector track[] = { { 3, 1000, 512, PIECE_STORED }, { 1, 2000, 512, 0xE9 },
                            { 2, 3000, 256, PIECE_STORED }, { 9, 0, 0, 0 } };
    ASSERT_TRUE(pieces_add_track(&disk, track, 4));
    // A sector of no bytes adds nothing.
    std::vector<Laid> expected = { { 0, 16, 100, PIECE_STORED }, { 100, 2000, 512, 0xE9 },
                                   { 612, 3000, 256, PIECE_STORED },
                                   { 868, 1000, 512, PIECE_STORED } };
    EXPECT_EQ(expected, laid(disk));
    EXPECT_EQ(1380u, disk.size);
    pieces_free(&disk);
}

TEST(DiskPieces, ATrackHoldingASectorNumberTwiceIsDamage)
{
    DiskPieces disk;
    pieces_start(&disk, nullptr);
    TrackSector track[] = { { 2, 0, 512, 0 }, { 1, 512, 512, 0 }, { 2, 1024, 512, 0 } };
    EXPECT_FALSE(pieces_add_track(&disk, track, 3));
    pieces_free(&disk);
}

TEST(DiskPieces, LaysNoMoreThanItsBound)
{
    DiskPieces disk;
    pieces_start(&disk, nullptr);
    for (size_t i = 0; i < DISK_PIECES_MAX; ++i)
        ASSERT_TRUE(pieces_add(&disk, i, 1, PIECE_STORED));
    EXPECT_FALSE(pieces_add(&disk, 0, 1, PIECE_STORED));
    EXPECT_EQ(uint64_t{ DISK_PIECES_MAX }, disk.size);
    pieces_free(&disk);
}

// A piece reads the image's bytes, those of the disk's memory (decoded from
// the image) or its fill, and a read goes on across the ends of pieces
// until the disk ends or the image cannot be read.
TEST(DiskPieces, ReadsPiecesInTheImageInMemoryAndFilledAsOneDisk)
{
    const std::string image_bytes = "headerSTORED";
    ByteSource image;
    source_open_memory(&image, reinterpret_cast<const unsigned char *>(image_bytes.data()),
                       image_bytes.size());
    DiskPieces disk;
    pieces_start(&disk, &image);
    const char decoded[] = "-DECODED";
    disk.memory = static_cast<unsigned char *>(malloc(sizeof decoded));
    ASSERT_NE(nullptr, disk.memory);
    memcpy(disk.memory, decoded, sizeof decoded);
    TrackSector track[] = { { 2, 1, 4, PIECE_IN_MEMORY }, { 4, 100, 2, PIECE_STORED },
                            { 1, 6, 6, PIECE_STORED }, { 3, 0, 3, 'z' } };
    ASSERT_TRUE(pieces_add_track(&disk, track, 4));
    const struct {
        uint64_t offset;
        size_t length;
        long count;
        std::string bytes;
    } reads[] = {
        { 0, 13, 13, "STOREDDECOzzz" },
        { 4, 4, 4, "EDDE" },
        { 8, 100, 5, "COzzz" }, // up to the piece past the image's end
        { 13, 2, -1, "" },
        { 15, 4, 0, "" },       // the disk's end
    };
    for (const auto &read : reads) {
        std::vector<unsigned char> buffer(read.length);
        long count = pieces_read(&disk, read.offset, buffer.data(), read.length);
        EXPECT_EQ(read.count, count) << read.offset;
        if (count >= 0) {
            EXPECT_EQ(read.bytes, std::string(buffer.begin(), buffer.begin() + count))
                << read.offset;
        }
    }
    pieces_free(&disk);
    EXPECT_EQ(nullptr, disk.memory);
}

TEST(DiskImageName, KnowsThePc98AndImageDiskSuffixesInAnyCase)
{
    for (const char *name : { "a.hdm", "A.FDI", "a.hdi", "a.Nhd", "a.d88", "A.D77", "a.d68",
                              "a.imd", "A.IMD" })
        EXPECT_TRUE(is_container_name(name)) << name;
    for (const char *name : { "a.d8", "a.d880", "a.im" })
        EXPECT_FALSE(is_container_name(name)) << name;
}

} // namespace
