#include <stdint.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fat_bytes.h"
#include "row_driver.h"
#include "stored_disk.h"

namespace {

// ---- A VirtualBox disk image built byte by byte around the stored disk.

enum {
    SIGNATURE_AT = 0x40,
    VERSION_AT = 0x44,
    HEADER_SIZE_AT = 0x48,
    TYPE_AT = 0x4C,
    MAP_AT = 0x154,
    DATA_AT = 0x158,
    DISK_BYTES_AT = 0x170,
    BLOCK_BYTES_AT = 0x178,
    BLOCK_EXTRA_AT = 0x17C,
    BLOCKS_AT = 0x180,
    ALLOCATED_AT = 0x184,
    FIELDS_END = 0x188
};

const uint32_t SIGNATURE = 0xBEDA107F;
const uint32_t UNALLOCATED = 0xFFFFFFFF, ZERO_BLOCK = 0xFFFFFFFE;

struct VdiLayout {
    uint32_t signature;
    uint32_t version;
    uint32_t header_size;      // counted from HEADER_SIZE_AT
    uint32_t type;
    uint32_t map_at;
    uint32_t data_at;          // 0: the map's end, rounded up to 512
    uint64_t disk_bytes;
    uint32_t block_bytes;
    uint32_t block_extra;
    uint32_t blocks;
    uint32_t allocated;
    std::vector<uint32_t> places; // of the disk's first blocks; the others unallocated
    size_t cut;                // bytes cut off the image's end
};

// The stored disk in blocks of `block_bytes`, stored in reverse order, as
// VirtualBox's own fields lie.
VdiLayout normal_layout(uint32_t block_bytes)
{
    uint32_t blocks = (STORED_DISK_BYTES + block_bytes - 1) / block_bytes;
    VdiLayout layout = { SIGNATURE, 0x00010001, 0x190, 1, 0x200, 0, STORED_DISK_BYTES,
                         block_bytes, 0, blocks, blocks, {}, 0 };
    for (uint32_t block = 0; block < blocks; ++block)
        layout.places.push_back(blocks - 1 - block);
    return layout;
}

uint64_t data_start(const VdiLayout &layout)
{
    uint64_t map_end = layout.map_at + uint64_t{ layout.blocks } * 4;
    return layout.data_at != 0 ? layout.data_at : (map_end + 511) / 512 * 512;
}

std::string vdi_image(const VdiLayout &layout, const std::string &disk)
{
    uint64_t data = data_start(layout);
    std::string image(layout.map_at + size_t{ layout.blocks } * 4, '\0');
    if (image.size() < FIELDS_END)
        image.resize(FIELDS_END);
    image.replace(0, 40, "<<< Oracle VM VirtualBox Disk Image >>>\n");
    put32(image, SIGNATURE_AT, layout.signature);
    put32(image, VERSION_AT, layout.version);
    put32(image, HEADER_SIZE_AT, layout.header_size);
    put32(image, TYPE_AT, layout.type);
    put32(image, MAP_AT, layout.map_at);
    put32(image, DATA_AT, static_cast<uint32_t>(data));
    put32(image, DISK_BYTES_AT, static_cast<uint32_t>(layout.disk_bytes));
    put32(image, DISK_BYTES_AT + 4, static_cast<uint32_t>(layout.disk_bytes >> 32));
    put32(image, BLOCK_BYTES_AT, layout.block_bytes);
    put32(image, BLOCK_EXTRA_AT, layout.block_extra);
    put32(image, BLOCKS_AT, layout.blocks);
    put32(image, ALLOCATED_AT, layout.allocated);
    for (uint32_t block = 0; block < layout.blocks; ++block)
        put32(image, layout.map_at + size_t{ block } * 4,
              block < layout.places.size() ? layout.places[block] : UNALLOCATED);
    // Each block's bytes where its place puts them, if it is one of the
    // image's; its own bytes in front of them are left as they are (a
    // block's may lie over the map's end).
    uint64_t stride = uint64_t{ layout.block_bytes } + layout.block_extra;
    for (size_t block = 0; block < layout.places.size(); ++block) {
        uint32_t place = layout.places[block];
        uint64_t from = block * uint64_t{ layout.block_bytes };
        if (place >= layout.blocks || from >= disk.size())
            continue;
        std::string bytes = disk.substr(static_cast<size_t>(from), layout.block_bytes);
        size_t at = static_cast<size_t>(data + place * stride + layout.block_extra);
        if (image.size() < at + bytes.size())
            image.resize(at + bytes.size());
        image.replace(at, bytes.size(), bytes);
    }
    image.resize(image.size() - layout.cut);
    return image;
}

// ---- Every bound of the header and the map, at its edge and one past it.

struct BoundCase {
    const char *what;
    void (*change)(VdiLayout &layout);
    const char *listing; // nullptr: the stored disk's, as its raw image lists it
};

const char *const REFUSED = "FAILED\n";
// The map is read as reads reach it: a wrong entry fails the read that
// reaches it, here PAC.COM's (a sector of it as a block).
const char *const FAILED_AT_PAC_COM = "OK\nFAILED\n";

// The bytes of the disk's block 2 (of 4096) after PAC.COM, which lies from
// byte 1536 of the disk on.
const size_t PAST_PAC_COM = 3 * 4096 - (1536 + 10000);

const BoundCase BOUND_CASES[] = {
    { "as built, its places up to the last allocated", [](VdiLayout &) {}, nullptr },
    { "a signature a bit off", [](VdiLayout &l) { l.signature ^= 1; }, REFUSED },
    { "version 1.0", [](VdiLayout &l) { l.version = 0x00010000; }, nullptr },
    { "version 1.65535", [](VdiLayout &l) { l.version = 0x0001FFFF; }, nullptr },
    { "version 0.65535", [](VdiLayout &l) { l.version = 0x0000FFFF; }, REFUSED },
    { "version 2.0", [](VdiLayout &l) { l.version = 0x00020000; }, REFUSED },
    { "a header that just holds the fields", [](VdiLayout &l) { l.header_size = 0x140; }, nullptr },
    { "a header a byte short of them", [](VdiLayout &l) { l.header_size = 0x13F; }, REFUSED },
    { "a header of 4096 bytes",
      [](VdiLayout &l) { l.header_size = 4096, l.map_at = HEADER_SIZE_AT + 4096; }, nullptr },
    { "a header of 4097 bytes",
      [](VdiLayout &l) { l.header_size = 4097, l.map_at = HEADER_SIZE_AT + 4097; }, REFUSED },
    { "the map right after the header",
      [](VdiLayout &l) { l.map_at = HEADER_SIZE_AT + l.header_size; }, nullptr },
    { "the map a byte inside the header",
      [](VdiLayout &l) { l.map_at = HEADER_SIZE_AT + l.header_size - 1; }, REFUSED },
    { "a fixed image", [](VdiLayout &l) { l.type = 2; }, nullptr },
    { "an image of type 0", [](VdiLayout &l) { l.type = 0; }, REFUSED },
    { "an undo image, which needs a parent", [](VdiLayout &l) { l.type = 3; }, REFUSED },
    { "blocks of 512 bytes", [](VdiLayout &l) { l = normal_layout(512); }, nullptr },
    { "blocks of 256 bytes", [](VdiLayout &l) { l = normal_layout(256); }, REFUSED },
    { "blocks of 768 bytes", [](VdiLayout &l) { l = normal_layout(768); }, REFUSED },
    { "blocks of 256 MiB", [](VdiLayout &l) { l = normal_layout(1u << 28); }, nullptr },
    { "blocks of 512 MiB", [](VdiLayout &l) { l = normal_layout(1u << 29); }, REFUSED },
    { "as many bytes in front of each block as it holds",
      [](VdiLayout &l) { l.block_extra = l.block_bytes; }, nullptr },
    { "a byte more in front of each",
      [](VdiLayout &l) { l.block_extra = l.block_bytes + 1; }, REFUSED },
    { "one block", [](VdiLayout &l) { l = normal_layout(STORED_DISK_BYTES); }, nullptr },
    { "no block and no disk",
      [](VdiLayout &l) { l.blocks = l.allocated = 0, l.disk_bytes = 0, l.places.clear(); },
      REFUSED },
    { "2^24 blocks, the most a map may list, the disk in the first",
      [](VdiLayout &l) {
          l = normal_layout(512);
          l.blocks = 1u << 24, l.disk_bytes = uint64_t{ l.blocks } * 512;
      },
      nullptr },
    { "a block more",
      [](VdiLayout &l) {
          l = normal_layout(512);
          l.blocks = (1u << 24) + 1, l.disk_bytes = uint64_t{ l.blocks } * 512;
      },
      REFUSED },
    { "as many blocks allocated as the disk has", [](VdiLayout &l) { l.allocated = l.blocks; },
      nullptr },
    { "one more allocated than it has", [](VdiLayout &l) { l.allocated = l.blocks + 1; },
      REFUSED },
    { "a disk that ends a byte into its last block",
      [](VdiLayout &l) { l.disk_bytes = uint64_t{ l.blocks - 1 } * l.block_bytes + 1; }, nullptr },
    { "a disk that ends at its last block but one",
      [](VdiLayout &l) { l.disk_bytes = uint64_t{ l.blocks - 1 } * l.block_bytes; }, REFUSED },
    { "a disk a byte past its last block",
      [](VdiLayout &l) { l.disk_bytes = uint64_t{ l.blocks } * l.block_bytes + 1; }, REFUSED },
    { "the image cut inside its map",
      [](VdiLayout &l) {
          l.places.clear(), l.data_at = l.map_at + l.blocks * 4;
          l.cut = 1;
      },
      REFUSED },
    { "the blocks right after the map",
      [](VdiLayout &l) { l.data_at = l.map_at + l.blocks * 4, l.block_extra = 1; }, nullptr },
    { "the blocks a byte inside the map (the first block's own byte over its last)",
      [](VdiLayout &l) { l.data_at = l.map_at + l.blocks * 4 - 1, l.block_extra = 1; }, REFUSED },
    { "a place past those allocated", [](VdiLayout &l) { l.allocated = l.blocks - 1; }, REFUSED },
    // In blocks of a sector, the disk's sector 7 (zeros) kept as none.
    { "a block of zeros unallocated",
      [](VdiLayout &l) { l = normal_layout(512), l.places[7] = UNALLOCATED; }, nullptr },
    { "a block of zeros marked so",
      [](VdiLayout &l) { l = normal_layout(512), l.places[7] = ZERO_BLOCK; }, nullptr },
    { "a block at a place below the zeros' mark",
      [](VdiLayout &l) { l = normal_layout(512), l.places[7] = ZERO_BLOCK - 1; },
      FAILED_AT_PAC_COM },
    { "a block at the place just past those allocated",
      [](VdiLayout &l) { l = normal_layout(512), l.places[7] = l.allocated; },
      FAILED_AT_PAC_COM },
    // The block that holds PAC.COM's end stored last.
    { "the image cut after PAC.COM's last byte",
      [](VdiLayout &l) { l.places = { 0, 1, 7, 3, 4, 5, 6, 2 }, l.cut = PAST_PAC_COM; }, nullptr },
    { "the image cut before it",
      [](VdiLayout &l) { l.places = { 0, 1, 7, 3, 4, 5, 6, 2 }, l.cut = PAST_PAC_COM + 1; },
      "OK\nPAC.COM 10000: e9*1 ENTRY_FAILED\nEND\n" },
};

TEST(VdiFormat, ChecksEveryBoundOfItsHeaderAndMap)
{
    const std::string disk = stored_disk();
    const std::string reads = stored_disk_listing();
    ASSERT_EQ(0u, reads.find("OK\nPAC.COM 10000: e9*1 41*511 42*512 43*512 44*512 00*512 46*512"))
        << reads;
    for (const BoundCase &c : BOUND_CASES) {
        VdiLayout layout = normal_layout(4096);
        c.change(layout);
        EXPECT_EQ(c.listing != nullptr ? c.listing : reads,
                  run_text(drive_row("disk.vdi", vdi_image(layout, disk))))
            << c.what;
    }
}

} // namespace
