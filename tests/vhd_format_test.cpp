#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "row_driver.h"
#include "stored_disk.h"

namespace {

// ---- A VHD built byte by byte around the stored disk: fixed, or dynamic
// with its blocks laid after the table in the disk's order.

enum {
    FOOTER_BYTES = 512,
    HEADER_BYTES = 1024,
    TYPE_FIXED = 2,
    TYPE_DYNAMIC = 3,
    TYPE_DIFFERENCING = 4
};
const uint32_t UNALLOCATED = 0xFFFFFFFF;

struct VhdLayout {
    uint32_t type;
    uint64_t disk_bytes;        // the footer's current size
    uint32_t footer_version;
    uint32_t block_bytes;
    uint32_t entries;           // the table's declared entries
    uint32_t header_version;
    uint64_t header_at;
    std::vector<uint32_t> places; // each block's first sector; UNALLOCATED for none
    int footer_sum_off;         // added to the footer's checksum
    int copy_sum_off;           // added to the copy's
    uint64_t copy_disk_bytes;   // the copy's current size
    int header_sum_off;
    const char *cookie;         // the footer's
    const char *header_cookie;
    uint8_t bitmap_fill;        // each stored block's bitmap bytes
    size_t cut;                 // bytes cut off in front of the footer
};

void put32be(std::string &image, size_t at, uint32_t value)
{
    for (int shift = 24, i = 0; i < 4; shift -= 8, ++i)
        image[at + i] = static_cast<char>(value >> shift);
}

void put64be(std::string &image, size_t at, uint64_t value)
{
    put32be(image, at, static_cast<uint32_t>(value >> 32));
    put32be(image, at + 4, static_cast<uint32_t>(value));
}

void put_checksum(std::string &record, size_t at, int off)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < record.size(); ++i)
        if (i < at || i >= at + 4)
            sum += static_cast<unsigned char>(record[i]);
    put32be(record, at, ~sum + off);
}

uint32_t bitmap_bytes(uint32_t block_bytes)
{
    return ((block_bytes / 512 + 7) / 8 + 511) / 512 * 512;
}

// The dynamic stored disk in blocks of `block_bytes`, each stored.
VhdLayout dynamic_layout(uint32_t block_bytes)
{
    uint32_t blocks = (STORED_DISK_BYTES + block_bytes - 1) / block_bytes;
    VhdLayout layout = { TYPE_DYNAMIC, STORED_DISK_BYTES, 0x00010000, block_bytes, blocks,
                         0x00010000, 512, {}, 0, 0, STORED_DISK_BYTES, 0, "conectix", "cxsparse",
                         0xFF, 0 };
    uint64_t table_end = 1536 + (uint64_t{ blocks } * 4 + 511) / 512 * 512;
    // Each block in whole sectors, so that one smaller than a sector, which
    // no VHD has, is laid out as rightly as it can be.
    uint64_t stride = (uint64_t{ bitmap_bytes(block_bytes) } + block_bytes + 511) / 512;
    for (uint32_t block = 0; block < blocks; ++block)
        layout.places.push_back(static_cast<uint32_t>(table_end / 512 + block * stride));
    return layout;
}

VhdLayout fixed_layout()
{
    VhdLayout layout = dynamic_layout(4096);
    layout.type = TYPE_FIXED;
    return layout;
}

std::string footer(const VhdLayout &layout, uint64_t disk_bytes, int sum_off)
{
    std::string footer(FOOTER_BYTES, '\0');
    footer.replace(0, 8, layout.cookie, 8);
    put32be(footer, 12, layout.footer_version);
    put64be(footer, 16, layout.type == TYPE_FIXED ? ~uint64_t{ 0 } : layout.header_at);
    put64be(footer, 40, disk_bytes);
    put64be(footer, 48, disk_bytes);
    put32be(footer, 60, layout.type);
    footer.replace(68, 16, "unique id of it.");
    put_checksum(footer, 64, sum_off);
    return footer;
}

std::string vhd_image(const VhdLayout &layout, const std::string &disk)
{
    if (layout.type == TYPE_FIXED)
        return disk + footer(layout, layout.disk_bytes, layout.footer_sum_off);
    std::string image = footer(layout, layout.copy_disk_bytes, layout.copy_sum_off);
    image.resize(layout.header_at + HEADER_BYTES);
    std::string header(HEADER_BYTES, '\0');
    header.replace(0, 8, layout.header_cookie, 8);
    put64be(header, 8, ~uint64_t{ 0 });
    put64be(header, 16, 1536);
    put32be(header, 24, layout.header_version);
    put32be(header, 28, layout.entries);
    put32be(header, 32, layout.block_bytes);
    put_checksum(header, 36, layout.header_sum_off);
    image.replace(layout.header_at, HEADER_BYTES, header);
    image.resize(1536 + (layout.places.size() * 4 + 511) / 512 * 512, '\xFF');
    for (size_t block = 0; block < layout.places.size(); ++block) {
        put32be(image, 1536 + block * 4, layout.places[block]);
        if (layout.places[block] == UNALLOCATED)
            continue;
        std::string bytes = disk.substr(block * layout.block_bytes, layout.block_bytes);
        bytes.resize(layout.block_bytes);
        uint64_t at = uint64_t{ layout.places[block] } * 512;
        if (at > 1 << 20)
            continue; // a place far past the end, where nothing is
        std::string stored = std::string(bitmap_bytes(layout.block_bytes),
                                         static_cast<char>(layout.bitmap_fill)) + bytes;
        if (image.size() < at + stored.size())
            image.resize(at + stored.size());
        image.replace(at, stored.size(), stored);
    }
    image.resize(image.size() - layout.cut);
    return image + footer(layout, layout.disk_bytes, layout.footer_sum_off);
}

// ---- Every bound of the footers, the header and the table.

struct BoundCase {
    const char *what;
    VhdLayout (*layout)();
    const char *listing; // nullptr: the stored disk's, as its raw image lists it
};

const char *const REFUSED = "FAILED\n";
// The table is read as reads reach it: a wrong entry fails the read that
// reaches it, here of PAC.COM's end (in the disk's block 2 of 4096 bytes).
const char *const FAILED_AT_PAC_COM = "OK\nPAC.COM 10000: e9*1 ENTRY_FAILED\nEND\n";

VhdLayout changed(VhdLayout layout, void (*change)(VhdLayout &))
{
    change(layout);
    return layout;
}

#define DYNAMIC(change) [] { return changed(dynamic_layout(4096), [](VhdLayout &l) { change; }); }
#define FIXED(change) [] { return changed(fixed_layout(), [](VhdLayout &l) { change; }); }

const BoundCase BOUND_CASES[] = {
    { "dynamic, as built", DYNAMIC((void)l), nullptr },
    { "fixed, as built", FIXED((void)l), nullptr },
    { "a fixed disk of a sector less than the image holds (one the volume does not use)",
      FIXED(l.disk_bytes -= 512), nullptr },
    { "a fixed disk a byte longer than the image holds", FIXED(l.disk_bytes += 1), REFUSED },
    { "a footer whose cookie is a letter off", FIXED(l.cookie = "conectiy"), REFUSED },
    { "a footer of version 1.5", FIXED(l.footer_version = 0x00010005), nullptr },
    { "a footer of version 2.0", FIXED(l.footer_version = 0x00020000), REFUSED },
    { "a fixed footer whose checksum is one off", FIXED(l.footer_sum_off = 1), REFUSED },
    { "a dynamic footer whose checksum is one off", DYNAMIC(l.footer_sum_off = -1), REFUSED },
    { "a copy in front whose checksum is one off", DYNAMIC(l.copy_sum_off = 1), REFUSED },
    { "a copy in front of another size", DYNAMIC(l.copy_disk_bytes += 512), REFUSED },
    { "a disk of type 1", DYNAMIC(l.type = 1), REFUSED },
    { "a disk of type 5", DYNAMIC(l.type = 5), REFUSED },
    { "a differencing disk with no folder to find its parent in",
      DYNAMIC(l.type = TYPE_DIFFERENCING), REFUSED },
    { "a header whose checksum is one off", DYNAMIC(l.header_sum_off = 1), REFUSED },
    { "a header whose cookie is a letter off", DYNAMIC(l.header_cookie = "cxsparsf"), REFUSED },
    { "a header of version 1.1", DYNAMIC(l.header_version = 0x00010001), REFUSED },
    { "the header over the copy's last byte", DYNAMIC(l.header_at = 511), REFUSED },
    { "blocks of 512 bytes", [] { return dynamic_layout(512); }, nullptr },
    { "blocks of 256 bytes", [] { return dynamic_layout(256); }, REFUSED },
    { "blocks of 1536 bytes", [] { return dynamic_layout(1536); }, REFUSED },
    { "one block of the whole disk", [] { return dynamic_layout(STORED_DISK_BYTES); }, nullptr },
    { "as many entries as the disk has blocks", DYNAMIC((void)l), nullptr },
    { "an entry fewer", DYNAMIC(--l.entries), REFUSED },
    { "2^31 entries declared, only the disk's there", DYNAMIC(l.entries = 1u << 31), nullptr },
    { "a disk a byte into a block more than the table lists", DYNAMIC(l.disk_bytes += 1),
      REFUSED },
    { "a disk a byte into its last block",
      DYNAMIC(l.disk_bytes -= 4095; l.copy_disk_bytes = l.disk_bytes), nullptr },
    { "a block of zeros unallocated",
      [] { return changed(dynamic_layout(512), [](VhdLayout &l) { l.places[7] = UNALLOCATED; }); },
      nullptr },
    { "bitmaps that mark no sector: a dynamic disk reads its blocks whole",
      DYNAMIC(l.bitmap_fill = 0), nullptr },
    { "PAC.COM's last block stored last, ending at the footer",
      DYNAMIC(std::swap(l.places[2], l.places[7])), nullptr },
    { "and its last byte cut off, the footer over it",
      DYNAMIC(std::swap(l.places[2], l.places[7]); l.cut = 1), FAILED_AT_PAC_COM },
    { "PAC.COM's last block far past the image's end", DYNAMIC(l.places[2] = 0x00FFFFF0),
      FAILED_AT_PAC_COM },
};

TEST(VhdFormat, ChecksEveryBoundOfItsFootersHeaderAndTable)
{
    const std::string disk = stored_disk();
    const std::string reads = stored_disk_listing();
    ASSERT_EQ(0u, reads.find("OK\nPAC.COM 10000: e9*1 41*511 42*512 43*512 44*512 00*512 46*512"))
        << reads;
    for (const BoundCase &c : BOUND_CASES)
        EXPECT_EQ(c.listing != nullptr ? c.listing : reads,
                  run_text(drive_row("disk.vhd", vhd_image(c.layout(), disk))))
            << c.what;
}

} // namespace
