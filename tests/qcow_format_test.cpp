/*
 * Checks the reading of qcow images in three layers, from single numbers up to whole disks. The
 * first tests build a header from a QcowHeader and ask qcow_read_layout to accept or refuse it.
 * The next fill in a QcowLayout by hand, put one table entry into a tiny image and ask qcow_place
 * where a disk offset lies. The last drive complete fixture images through the row driver and
 * compare the listing with that of the raw disk beside them. The case tables hold the expected
 * answers, and their loops start from a fresh header or image for each case, so no case sees
 * another's changes.
 */
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <stdint.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>
#include <zstd.h>

#include "file_bytes.h"
#include "images/qcow_layout.h"
#include "row_driver.h"

namespace {

const std::string kFixtures = std::string(TARVIK_CONTAINER_FIXTURES) + "/qcow";

// Where the differential's images are: the fixtures', or those of another
// seed (qcow_fixtures.py says how).
std::string differential_images()
{
    // Only the comparison with qemu-img's raw disks follows this variable. The other tests name
    // particular images and look for them under kFixtures whatever it says.
    const char *other = getenv("TARVIK_QCOW_IMAGES");
    return other != nullptr ? other : kFixtures;
}

// Overwrites four bytes in place, the highest first: 0x00010002 becomes 00 01 00 02. The string
// must already reach to at + 4, as nothing here makes it grow.
void put_be32(std::string &image, size_t at, uint32_t value)
{
    for (int shift = 24, index = 0; shift >= 0; shift -= 8, ++index)
        image[at + index] = static_cast<char>(value >> shift);
}

void put_be64(std::string &image, size_t at, uint64_t value)
{
    put_be32(image, at, static_cast<uint32_t>(value >> 32));
    put_be32(image, at + 4, static_cast<uint32_t>(value));
}

// ---- Headers built byte by byte: each bound on its edge and past it.

struct QcowHeader {
    uint32_t version;
    uint32_t cluster_bits;
    uint32_t l2_bits;          // version 1 only
    uint64_t disk_bytes;
    uint32_t l1_size;          // versions 2 and 3; 0: what the disk needs
    uint64_t l1_at;            // 0: the second cluster
    uint32_t encryption;
    // The bits as the cases below use them: 1 and 2 for dirty and corrupt, 4 for an external data
    // file, 8 for a compression type other than zlib, 16 for extended L2 entries.
    uint64_t incompatible;
    // Also decides where the extensions go in a version 3 image, as they follow the header
    // directly. In version 2 they start at byte 72.
    uint32_t header_bytes;     // version 3
    // Written at byte 104 of a version 3 image even when header_bytes is 104. The byte then lies
    // just outside the header and must not be taken for a compression type, which one of the cases
    // checks.
    unsigned compression;
    uint64_t backing_at;
    uint32_t backing_bytes;
    std::string extensions;    // after the header, in a version 2 or 3 image
    // Shortens only the size the source reports, not the header's bytes, so a cut of 1 leaves the
    // last L1 entry one byte short.
    uint64_t cut;              // bytes off the image's end
};

// The sound header that the cases alter one point at a time: version 3, a disk of 64 MiB, a header
// of 104 bytes. The values go by position, so a field added to QcowHeader or moved in it has to be
// added or moved here too.
QcowHeader v3_header(uint32_t cluster_bits)
{
    return { 3, cluster_bits, 0, 64ull << 20, 0, 0, 0, 0, 104, 0, 0, 0, "", 0 };
}

// One header extension: type, length, data, then zeros up to a multiple of 8. The length counts
// the data without its padding, so "raw" gives a length of 3 in an extension of 16 bytes.
std::string extension(uint32_t type, const std::string &data)
{
    std::string bytes(8, '\0');
    put_be32(bytes, 0, type);
    put_be32(bytes, 4, static_cast<uint32_t>(data.size()));
    bytes += data;
    bytes.resize((bytes.size() + 7) / 8 * 8, '\0');
    return bytes;
}

// The header's cluster, and in `image_bytes` the size of the image around
// it: its L1 table there, its entries read as zeros (header_source).
std::string header_image(const QcowHeader &h, uint64_t *image_bytes)
{
    uint64_t cluster = uint64_t{ 1 } << h.cluster_bits;
    // An L2 table fills one cluster, so its number of entries follows from their size: 8 bytes
    // take 3 bits off cluster_bits, the 16 bytes of an extended entry take 4. Version 1 states the
    // number in its header instead.
    unsigned l2_bits = h.version == 1 ? h.l2_bits
                     : h.cluster_bits - ((h.incompatible & 16) != 0 ? 4 : 3);
    // The disk bytes one L1 entry covers. With clusters of 64 KiB an L2 table has 8192 entries,
    // which makes 512 MiB, so the 64 MiB disk of v3_header needs one L1 entry.
    uint64_t span = uint64_t{ 1 } << (h.cluster_bits + l2_bits);
    // Rounded up without adding span - 1 first: for the disk of 2^64 - 1 bytes that sum would wrap
    // round to a small number, and the case would no longer ask for more entries than a table can
    // have.
    uint64_t needed = h.disk_bytes / span + (h.disk_bytes % span != 0 ? 1 : 0);
    // A version 1 header has no field for the table's length, so l1_size is ignored there and the
    // length comes from the disk's size alone.
    uint64_t l1_size = h.version == 1 || h.l1_size == 0 ? needed : h.l1_size;
    uint64_t l1_at = h.l1_at != 0 ? h.l1_at : h.version == 1 ? 512 : cluster;
    uint64_t l1_end = l1_at + l1_size * 8;
    *image_bytes = (h.version == 1 ? l1_end : std::max(l1_end, cluster)) - h.cut;
    // Only the header's cluster is held in memory. A table of 0x1000000 entries would take 128 MiB
    // more, so it exists merely as part of the reported size.
    std::string image(static_cast<size_t>(cluster), '\0');
    put_be32(image, 0, 0x514649FB);
    put_be32(image, 4, h.version);
    put_be64(image, 8, h.backing_at);
    put_be32(image, 16, h.backing_bytes);
    if (h.version == 1) {
        put_be64(image, 24, h.disk_bytes);
        image[32] = static_cast<char>(h.cluster_bits);
        image[33] = static_cast<char>(h.l2_bits);
        put_be32(image, 36, h.encryption);
        put_be64(image, 40, l1_at);
    } else {
        put_be32(image, 20, h.cluster_bits);
        put_be64(image, 24, h.disk_bytes);
        put_be32(image, 32, h.encryption);
        put_be32(image, 36, static_cast<uint32_t>(l1_size));
        put_be64(image, 40, l1_at);
        size_t end = 72;
        if (h.version == 3) {
            put_be64(image, 72, h.incompatible);
            put_be32(image, 96, 4);
            put_be32(image, 100, h.header_bytes);
            image[104] = static_cast<char>(h.compression);
            end = h.header_bytes;
        }
        // A header as long as its cluster or longer leaves no room for extensions. Otherwise they
        // are clipped at the cluster's end, so that replace does not make the string longer than a
        // cluster.
        if (end < image.size())
            image.replace(end, std::min(h.extensions.size(), image.size() - end), h.extensions);
    }
    return image;
}

// What read_header_view needs: the bytes that exist and the size the image claims. The string is
// borrowed and has to outlive the source opened over it.
struct HeaderView {
    const std::string *bytes;
    uint64_t size;
};

// Reads as from a sparse file: the stored bytes first, zeros after them up to the claimed size,
// and nothing beyond. A read across the end comes back short, with the count of bytes that were
// there.
long read_header_view(void *view, uint64_t offset, unsigned char *buffer, size_t length)
{
    const HeaderView *header = static_cast<const HeaderView *>(view);
    if (offset >= header->size)
        return 0;
    // The subtraction cannot wrap, as offsets at or past the size have returned already.
    length = static_cast<size_t>(std::min<uint64_t>(length, header->size - offset));
    for (size_t done = 0; done < length; ++done)
        buffer[done] = offset + done < header->bytes->size()
                     ? static_cast<unsigned char>((*header->bytes)[offset + done]) : 0;
    return static_cast<long>(length);
}

// Runs one header through qcow_read_layout. The view and its bytes are locals, so the source is
// closed before they go; the layout is the caller's and may be read afterwards.
QcowHeaderResult layout_of(const QcowHeader &h, QcowLayout *layout)
{
    HeaderView view = { nullptr, 0 };
    // header_image fills in view.size while it builds the bytes, so the view is complete only once
    // the next line has set its pointer.
    std::string bytes = header_image(h, &view.size);
    view.bytes = &bytes;
    ByteSource source;
    EXPECT_EQ(0, source_open_view(&source, read_header_view, &view, view.size));
    QcowHeaderResult result = qcow_read_layout(&source, layout);
    source_close(&source);
    return result;
}

struct HeaderCase {
    const char *what;
    // Applied to a fresh v3_header(16), so a case names just what differs from a sound image.
    // Cases of version 1 must set cluster_bits and l2_bits too, because the 16 and 0 they would
    // inherit describe no version 1 image.
    std::function<void(QcowHeader &)> change;
    QcowHeaderResult expected;
};

// Most bounds come as a pair, the last value accepted and the first refused, such as clusters of 2
// MiB and of 4 MiB. With a pair, a check that is off by one fails on one side or the other.
const HeaderCase HEADER_CASES[] = {
    { "as built", [](QcowHeader &) {}, QCOW_HEADER_OK },
    { "version 2", [](QcowHeader &h) { h.version = 2; }, QCOW_HEADER_OK },
    { "version 4", [](QcowHeader &h) { h.version = 4; }, QCOW_NOT_QCOW },
    { "clusters of 512 bytes", [](QcowHeader &h) { h.cluster_bits = 9; }, QCOW_HEADER_OK },
    { "clusters of 256 bytes", [](QcowHeader &h) { h.cluster_bits = 8; }, QCOW_DAMAGED },
    { "clusters of 2 MiB", [](QcowHeader &h) { h.cluster_bits = 21; }, QCOW_HEADER_OK },
    { "clusters of 4 MiB", [](QcowHeader &h) { h.cluster_bits = 22; }, QCOW_DAMAGED },
    { "an L1 table of exactly the entries needed", [](QcowHeader &h) { h.l1_size = 1; },
      QCOW_HEADER_OK },
    { "an L1 table one entry short", [](QcowHeader &h) { h.disk_bytes = (512ull << 20) + 1, h.l1_size = 1; },
      QCOW_DAMAGED },
    { "an L1 table larger than needed", [](QcowHeader &h) { h.l1_size = 3; }, QCOW_HEADER_OK },
    { "an L1 table a byte past the image", [](QcowHeader &h) { h.cut = 1; }, QCOW_DAMAGED },
    { "an L1 table of 0x1000000 entries past the image",
      [](QcowHeader &h) { h.l1_size = 0x1000000, h.cut = 8; }, QCOW_DAMAGED },
    { "an L1 table of 0x1000000 entries, a sparse file's",
      [](QcowHeader &h) { h.disk_bytes = 1ull << 50, h.l1_size = 0x1000000; }, QCOW_HEADER_OK },
    { "an L1 table two clusters on", [](QcowHeader &h) { h.l1_at = 2 * 65536; }, QCOW_HEADER_OK },
    { "an L1 table off a cluster's start", [](QcowHeader &h) { h.l1_at = 65536 + 512; },
      QCOW_DAMAGED },
    { "a disk of no bytes", [](QcowHeader &h) { h.disk_bytes = 0; }, QCOW_HEADER_OK },
    { "a disk of 2^64 - 1 bytes, more than any L1 table covers",
      [](QcowHeader &h) { h.disk_bytes = ~0ull, h.l1_size = 0xFFFFFFFF; }, QCOW_DAMAGED },
    { "a header of 104 bytes", [](QcowHeader &h) { h.header_bytes = 104; }, QCOW_HEADER_OK },
    { "a header of 103 bytes", [](QcowHeader &h) { h.header_bytes = 103; }, QCOW_DAMAGED },
    { "a header of a whole cluster", [](QcowHeader &h) { h.header_bytes = 65536; }, QCOW_HEADER_OK },
    { "a header past its cluster, the image going on",
      [](QcowHeader &h) { h.header_bytes = 65544, h.l1_at = 2 * 65536; }, QCOW_DAMAGED },
    { "zstd", [](QcowHeader &h) { h.header_bytes = 112, h.compression = 1, h.incompatible = 8; },
      QCOW_HEADER_OK },
    { "zstd without its feature bit", [](QcowHeader &h) { h.header_bytes = 112, h.compression = 1; },
      QCOW_DAMAGED },
    { "the compression bit with zlib", [](QcowHeader &h) { h.header_bytes = 112, h.incompatible = 8; },
      QCOW_DAMAGED },
    { "a compression type unknown",
      [](QcowHeader &h) { h.header_bytes = 112, h.compression = 2, h.incompatible = 8; },
      QCOW_UNSUPPORTED },
    { "a compression type past a header of 104 bytes",
      [](QcowHeader &h) { h.compression = 1; }, QCOW_HEADER_OK },
    { "dirty and corrupt", [](QcowHeader &h) { h.incompatible = 3; }, QCOW_HEADER_OK },
    { "an external data file", [](QcowHeader &h) { h.incompatible = 4; }, QCOW_UNSUPPORTED },
    { "an incompatible feature unknown", [](QcowHeader &h) { h.incompatible = 32; },
      QCOW_UNSUPPORTED },
    { "the highest feature bit", [](QcowHeader &h) { h.incompatible = 1ull << 63; },
      QCOW_UNSUPPORTED },
    { "AES", [](QcowHeader &h) { h.encryption = 1; }, QCOW_UNSUPPORTED },
    { "LUKS", [](QcowHeader &h) { h.encryption = 2; }, QCOW_UNSUPPORTED },
    { "extended L2 entries in clusters of 16 KiB",
      [](QcowHeader &h) { h.cluster_bits = 14, h.incompatible = 16; }, QCOW_HEADER_OK },
    { "extended L2 entries in clusters of 8 KiB",
      [](QcowHeader &h) { h.cluster_bits = 13, h.incompatible = 16; }, QCOW_DAMAGED },
    { "a backing name of 1023 bytes", [](QcowHeader &h) { h.backing_at = 200, h.backing_bytes = 1023; },
      QCOW_HEADER_OK },
    { "a backing name of 1024 bytes", [](QcowHeader &h) { h.backing_at = 200, h.backing_bytes = 1024; },
      QCOW_DAMAGED },
    { "a backing name ending with the header's cluster",
      [](QcowHeader &h) { h.backing_at = 65536 - 10, h.backing_bytes = 10; }, QCOW_HEADER_OK },
    { "a backing name a byte past it",
      [](QcowHeader &h) { h.backing_at = 65536 - 9, h.backing_bytes = 10; }, QCOW_DAMAGED },
    { "a backing name inside the header", [](QcowHeader &h) { h.backing_at = 100, h.backing_bytes = 4; },
      QCOW_DAMAGED },
    { "an extension ending with the cluster",
      [](QcowHeader &h) { h.extensions = extension(0x12345678, std::string(65536 - 104 - 8, 'x')); },
      QCOW_HEADER_OK },
    { "an extension past it",
      [](QcowHeader &h) {
          // The extension's 8 leading bytes and its data fill the cluster exactly: 104 + 8 + 65424
          // = 65536.
          h.extensions = extension(0x12345678, std::string(65536 - 104 - 8, 'x'));
          // Only the length field grows by one, to 65425. The data now claims to end at 65537, one
          // byte past the cluster, while the bytes themselves stay as in the case before.
          put_be32(h.extensions, 4, 65536 - 104 - 7);
      },
      QCOW_DAMAGED },
    { "version 1", [](QcowHeader &h) { h.version = 1, h.cluster_bits = 12, h.l2_bits = 9; },
      QCOW_HEADER_OK },
    { "version 1, clusters of 64 KiB", [](QcowHeader &h) { h.version = 1, h.cluster_bits = 16, h.l2_bits = 9; },
      QCOW_HEADER_OK },
    { "version 1, clusters of 128 KiB", [](QcowHeader &h) { h.version = 1, h.cluster_bits = 17, h.l2_bits = 9; },
      QCOW_DAMAGED },
    { "version 1, clusters of 256 bytes", [](QcowHeader &h) { h.version = 1, h.cluster_bits = 8, h.l2_bits = 9; },
      QCOW_DAMAGED },
    { "version 1, L2 tables of 64 entries", [](QcowHeader &h) { h.version = 1, h.cluster_bits = 12, h.l2_bits = 6; },
      QCOW_HEADER_OK },
    { "version 1, L2 tables of 32 entries", [](QcowHeader &h) { h.version = 1, h.cluster_bits = 12, h.l2_bits = 5; },
      QCOW_DAMAGED },
    { "version 1, L2 tables of 8192 entries", [](QcowHeader &h) { h.version = 1, h.cluster_bits = 12, h.l2_bits = 13; },
      QCOW_HEADER_OK },
    { "version 1, L2 tables of 16384 entries", [](QcowHeader &h) { h.version = 1, h.cluster_bits = 12, h.l2_bits = 14; },
      QCOW_DAMAGED },
    { "version 1, its L1 table a byte past the image",
      [](QcowHeader &h) { h.version = 1, h.cluster_bits = 12, h.l2_bits = 9, h.cut = 1; }, QCOW_DAMAGED },
    { "version 1, its L1 table in the header",
      [](QcowHeader &h) { h.version = 1, h.cluster_bits = 12, h.l2_bits = 9, h.l1_at = 40; }, QCOW_DAMAGED },
    { "version 1, AES", [](QcowHeader &h) { h.version = 1, h.cluster_bits = 12, h.l2_bits = 9, h.encryption = 1; },
      QCOW_UNSUPPORTED },
};

TEST(QcowLayout, ChecksEveryBoundOfItsHeader)
{
    for (const HeaderCase &c : HEADER_CASES) {
        QcowHeader header = v3_header(16);
        c.change(header);
        QcowLayout layout;
        EXPECT_EQ(c.expected, layout_of(header, &layout)) << c.what;
    }
}

// The format extension tells whether the backing file is to be read as a raw disk. The three
// headers share one layout variable, so the later checks also show that an earlier answer does not
// linger in it.
TEST(QcowLayout, TellsTheBackingFileAndItsFormat)
{
    QcowHeader header = v3_header(16);
    header.backing_at = 400, header.backing_bytes = 8;
    // The empty extension of type 0 ends the list. The "qcow2" header below leaves it out, and the
    // zeros that fill the rest of the cluster read as the same end mark.
    header.extensions = extension(0xE2792ACA, "raw") + extension(0, "");
    QcowLayout layout;
    ASSERT_EQ(QCOW_HEADER_OK, layout_of(header, &layout));
    EXPECT_EQ(400u, layout.backing_name_at);
    EXPECT_EQ(8u, layout.backing_name_bytes);
    EXPECT_TRUE(layout.backing_raw);
    header.extensions = extension(0xE2792ACA, "qcow2");
    ASSERT_EQ(QCOW_HEADER_OK, layout_of(header, &layout));
    EXPECT_FALSE(layout.backing_raw);
    // A name's place of 0 means no backing file, although the name's length is still 8 here.
    header.backing_at = 0;
    ASSERT_EQ(QCOW_HEADER_OK, layout_of(header, &layout));
    EXPECT_EQ(0u, layout.backing_name_at);
}

// ---- Table entries, each read where qcow_place finds it.

// An image of 512-byte clusters: header, L1 table (cluster 1), one L2
// table (cluster 2), data from cluster 3 on.
struct Tables {
    QcowLayout layout;
    std::string image;
};

// Fills in the layout directly, without a header in the image, so qcow_place is tested apart from
// qcow_read_layout. The first L1 entry already points to the L2 table; the caller writes the L2
// entries and may replace the L1 entry.
Tables small_tables(uint32_t version, bool extended, unsigned cluster_bits = 9)
{
    Tables t;
    t.layout = QcowLayout{};
    t.layout.version = version;
    t.layout.cluster_bits = cluster_bits;
    // With clusters of 512 bytes this gives 64 entries of 8 bytes for either version, which fill
    // the table's cluster exactly.
    t.layout.l2_bits = version == 1 ? 6 : cluster_bits - (extended ? 4 : 3);
    t.layout.extended = extended;
    uint64_t cluster = uint64_t{ 1 } << cluster_bits;
    t.image.assign(static_cast<size_t>(cluster * 8), '\0');
    t.layout.image_bytes = t.image.size();
    // Just what one L2 table covers: 64 clusters of 512 bytes make 32 KiB.
    t.layout.disk_bytes = cluster << t.layout.l2_bits;
    t.layout.l1_at = cluster;
    t.layout.l1_entries = 2;
    // The lowest offset at which data may lie. Version 1 allows it right after the 48 bytes of its
    // header, the later versions from the second cluster on.
    t.layout.header_end = version == 1 ? 48 : cluster;
    put_be64(t.image, cluster, 2 * cluster);
    return t;
}

struct PlaceCase {
    const char *what;
    uint32_t version;
    bool extended;
    uint64_t l1_entry;   // KEEP: the L2 table at cluster 2
    uint64_t entry;
    uint64_t bitmap;     // extended entries' second half
    uint64_t offset;     // into the disk
    // When false, the entry must be refused, and the fields after this one are not compared.
    bool found;
    QcowPlaceKind kind;
    uint64_t stored;
    // Compared for compressed clusters alone. Versions 2 and 3 count sectors from the one the data
    // starts in, so two sectors from DATA + 16 leave 1024 - 16 = 1008 bytes. Version 1 states the
    // bytes themselves.
    uint64_t stored_bytes;
    // How far the answer holds from the offset on: 412 for offset 100 in a cluster of 512. Without
    // an L2 table it holds for all that the table would cover, so offset 1000 leaves 64 * 512 -
    // 1000.
    uint64_t bytes;
};

const uint64_t DATA = 3 * 512;
// Stands for leaving the L1 entry as small_tables wrote it. It cannot be 0, since an L1 entry of 0
// is a case of its own.
const uint64_t KEEP = ~0ull;
// These are the flags of versions 2 and 3. In version 1 the top bit marks a compressed cluster
// instead, which is why that case uses COPIED.
const uint64_t COPIED = 1ull << 63, COMPRESSED = 1ull << 62;

const PlaceCase PLACE_CASES[] = {
    { "a stored cluster", 3, false, KEEP, DATA, 0, 100, true, QCOW_STORED, DATA + 100, 0, 412 },
    { "a stored cluster, marked copied", 3, false, KEEP, COPIED | DATA, 0, 0, true, QCOW_STORED, DATA,
      0, 512 },
    { "no cluster", 3, false, KEEP, 0, 0, 7, true, QCOW_BACKING, 0, 0, 505 },
    { "a zero cluster", 3, false, KEEP, 1, 0, 0, true, QCOW_ZEROS, 0, 0, 512 },
    { "a zero cluster with its place", 3, false, KEEP, DATA | 1, 0, 0, true, QCOW_ZEROS, 0, 0, 512 },
    { "a zero cluster in version 2", 2, false, KEEP, 1, 0, 0, false, QCOW_ZEROS, 0, 0, 0 },
    { "a cluster off its alignment", 3, false, KEEP, DATA + 512 + 256, 0, 0, false, QCOW_STORED, 0, 0,
      0 },
    { "a reserved bit low", 3, false, KEEP, DATA | 2, 0, 0, false, QCOW_STORED, 0, 0, 0 },
    { "a reserved bit high", 3, false, KEEP, DATA | 1ull << 61, 0, 0, false, QCOW_STORED, 0, 0, 0 },
    { "a reserved bit of the lowest", 3, false, KEEP, DATA | 1ull << 56, 0, 0, false, QCOW_STORED, 0,
      0, 0 },
    { "a compressed cluster of two sectors", 3, false, KEEP, COMPRESSED | 1ull << 61 | (DATA + 16), 0,
      0, true, QCOW_COMPRESSED, DATA + 16, 1008, 512 },
    { "a compressed cluster of one sector", 3, false, KEEP, COMPRESSED | (DATA + 16), 0, 0, true,
      QCOW_COMPRESSED, DATA + 16, 496, 512 },
    { "a compressed cluster cut at the image's end", 3, false, KEEP,
      COMPRESSED | 1ull << 61 | (4096 - 100), 0, 0, true, QCOW_COMPRESSED, 4096 - 100, 100, 512 },
    { "a compressed cluster in the header", 3, false, KEEP, COMPRESSED | 511, 0, 0, false,
      QCOW_COMPRESSED, 0, 0, 0 },
    { "a compressed cluster starting where the header ends", 3, false, KEEP, COMPRESSED | 512, 0, 0,
      true, QCOW_COMPRESSED, 512, 512, 512 },
    { "a compressed cluster past the image", 3, false, KEEP, COMPRESSED | 4096, 0, 0, false,
      QCOW_COMPRESSED, 0, 0, 0 },
    { "no L2 table", 3, false, COPIED, 0, 0, 1000, true, QCOW_BACKING, 0, 0, 64 * 512 - 1000 },
    { "an L2 table off its alignment", 3, false, 2 * 512 + 8, 0, 0, 0, false, QCOW_STORED, 0, 0, 0 },
    { "an L2 table with a reserved bit", 3, false, 2 * 512 | 1ull << 62, 0, 0, 0, false,
      QCOW_STORED, 0, 0, 0 },
    { "an L2 table past the image", 3, false, 8 * 512, 0, 0, 0, false, QCOW_STORED, 0, 0, 0 },
    { "the L2 table's last entry", 3, false, KEEP, 0, 0, 63 * 512 + 5, true, QCOW_BACKING, 0, 0, 507 },
    // Version 1: plain offsets, compressed sizes in bytes.
    { "version 1, a stored cluster", 1, false, KEEP, DATA, 0, 3, true, QCOW_STORED, DATA + 3, 0, 509 },
    { "version 1, one just past the header", 1, false, KEEP, 48, 0, 0, true, QCOW_STORED, 48, 0,
      512 },
    { "version 1, one in the header", 1, false, KEEP, 47, 0, 0, false, QCOW_STORED, 0, 0, 0 },
    { "version 1, one past the image", 1, false, KEEP, 4096, 0, 0, false, QCOW_STORED, 0, 0, 0 },
    { "version 1, no cluster", 1, false, KEEP, 0, 0, 0, true, QCOW_BACKING, 0, 0, 512 },
    { "version 1, a compressed cluster", 1, false, KEEP, COPIED | 300ull << 54 | (DATA + 1), 0, 0, true,
      QCOW_COMPRESSED, DATA + 1, 300, 512 },
    { "version 1, no L2 table", 1, false, 0, 0, 0, 0, true, QCOW_BACKING, 0, 0, 64 * 512 },
};

TEST(QcowLayout, PlacesEachEntryOrRefusesIt)
{
    for (const PlaceCase &c : PLACE_CASES) {
        Tables t = small_tables(c.version, c.extended);
        if (c.l1_entry != KEEP)
            put_be64(t.image, 512, c.l1_entry);
        // The entry goes where the offset will look for it. Offset 63 * 512 + 5 uses index 63, the
        // last 8 bytes of the L2 table's cluster.
        put_be64(t.image, 1024 + (c.offset / 512 % 64) * 8, c.entry);
        ByteSource source;
        source_open_memory(&source, reinterpret_cast<const unsigned char *>(t.image.data()),
                           t.image.size());
        QcowTables tables = {};
        QcowPlace place = {};
        bool found = qcow_place(&source, &t.layout, &tables, c.offset, &place);
        ASSERT_EQ(c.found, found) << c.what;
        if (!found)
            continue;
        EXPECT_EQ(c.kind, place.kind) << c.what;
        EXPECT_EQ(c.bytes, place.bytes) << c.what;
        // Zeros and clusters left to the backing file have no place in this image, so there is no
        // stored offset to compare.
        if (c.kind == QCOW_STORED || c.kind == QCOW_COMPRESSED) {
            EXPECT_EQ(c.stored, place.stored) << c.what;
        }
        if (c.kind == QCOW_COMPRESSED) {
            EXPECT_EQ(c.stored_bytes, place.stored_bytes) << c.what;
        }
    }
}

// Extended entries in clusters of 16 KiB: 32 subclusters of 512 bytes.
struct SubclusterCase {
    const char *what;
    uint64_t entry;
    // A subcluster has one bit in each half, and both set at once is refused. In 0x3 << 33 | 1 the
    // first subcluster is allocated and the next two are zeros.
    uint64_t bitmap;     // allocated in bits 0..31, zeros in 32..63
    uint64_t offset;
    bool found;
    QcowPlaceKind kind;
    // The run goes on while neighbouring subclusters are of the same kind. From 512 + 7 in two
    // zero subclusters, 2 * 512 - 7 bytes are left.
    uint64_t bytes;
};

const uint64_t HOST = 3 * 16384;

const SubclusterCase SUBCLUSTER_CASES[] = {
    { "four allocated from the first", HOST, 0xF, 100, true, QCOW_STORED, 4 * 512 - 100 },
    { "allocated, read from the third", HOST, 0xF, 2 * 512 + 1, true, QCOW_STORED, 2 * 512 - 1 },
    { "all allocated", HOST, 0xFFFFFFFF, 0, true, QCOW_STORED, 16384 },
    { "unallocated after allocated ones", HOST, 0xF, 4 * 512, true, QCOW_BACKING, 28 * 512 },
    { "zeros in the middle", HOST, 0x3ull << 33 | 1, 512 + 7, true, QCOW_ZEROS, 2 * 512 - 7 },
    { "the last one zeros", 0, 1ull << 63, 31 * 512, true, QCOW_ZEROS, 512 },
    { "none allocated, no place", 0, 0, 0, true, QCOW_BACKING, 16384 },
    { "zeros, no place", 0, 0xFFFFFFFFull << 32, 0, true, QCOW_ZEROS, 16384 },
    { "allocated and zeros at once", HOST, 1ull << 40 | 1ull << 8, 0, false, QCOW_STORED, 0 },
    { "allocated without a place", 0, 1, 0, false, QCOW_STORED, 0 },
    { "allocated at a place off its cluster's alignment", HOST + 512, 1, 0, false, QCOW_STORED, 0 },
    { "the all-zeros bit of a plain entry", HOST | 1, 1, 0, false, QCOW_STORED, 0 },
};

TEST(QcowLayout, PlacesSubclustersOfExtendedEntries)
{
    for (const SubclusterCase &c : SUBCLUSTER_CASES) {
        Tables t = small_tables(3, true, 14);
        put_be64(t.image, 2 * 16384, c.entry);
        // An extended entry is 16 bytes, with the bitmap in its second half. All offsets of the
        // cases lie in the disk's first cluster, so entry 0 is the one read.
        put_be64(t.image, 2 * 16384 + 8, c.bitmap);
        t.image.resize(5 * 16384);
        // The layout has to follow the new size: small_tables recorded eight clusters, and the
        // bounds would otherwise be checked against bytes the source no longer has.
        t.layout.image_bytes = t.image.size();
        ByteSource source;
        source_open_memory(&source, reinterpret_cast<const unsigned char *>(t.image.data()),
                           t.image.size());
        QcowTables tables = {};
        QcowPlace place = {};
        bool found = qcow_place(&source, &t.layout, &tables, c.offset, &place);
        ASSERT_EQ(c.found, found) << c.what;
        if (!found)
            continue;
        EXPECT_EQ(c.kind, place.kind) << c.what;
        EXPECT_EQ(c.bytes, place.bytes) << c.what;
        if (c.kind == QCOW_STORED) {
            EXPECT_EQ(HOST + c.offset, place.stored) << c.what;
        }
    }
}

// ---- The images qemu-img and qemu-io made, against the raw disks
// qemu-img reads out of them.

std::vector<std::string> raw_disks_in(const std::string &folder)
{
    std::vector<std::string> names;
    DIR *dir = opendir(folder.c_str());
    EXPECT_NE(nullptr, dir) << folder;
    if (dir == nullptr)
        return names;
    while (dirent *entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".raw") == 0)
            names.push_back(folder + "/" + name.substr(0, name.size() - 4));
    }
    closedir(dir);
    // readdir gives names in no fixed order; sorting makes each run go through the images alike.
    std::sort(names.begin(), names.end());
    return names;
}

// The answers, and each entry's path, size and a hash of its bytes.
std::string listing_with_bytes(const RowRun &run)
{
    std::string text = std::string(reader_answer(run.opened)) + "\n";
    for (const DrivenEntry &entry : run.entries)
        text += entry.path + " " + std::to_string(entry.bytes.size()) + " "
              + std::to_string(std::hash<std::string>()(entry.bytes)) + " "
              + reader_answer(entry.result) + "\n";
    return text + reader_answer(run.ended) + "\n";
}

TEST(QcowFormat, ReadsWhatQemuImgReads)
{
    std::vector<std::string> images = raw_disks_in(differential_images());
    std::vector<std::string> chains = raw_disks_in(differential_images() + "/chains");
    images.insert(images.end(), chains.begin(), chains.end());
    // Without a lower bound, missing or empty folders would leave nothing to loop over and the
    // test would pass.
    ASSERT_GE(images.size(), 20u);
    for (const std::string &image : images) {
        RowRun raw = drive_row("disk.img", file_bytes(image + ".raw"));
        ASSERT_EQ(READER_OK, raw.opened) << image;
        // A raw disk that listed next to nothing would match an image read just as badly, so the
        // reference itself has to show some entries first.
        ASSERT_GE(raw.entries.size(), 2u) << image;
        // Opened from disk under its own path, not from memory: the images in chains need their
        // backing files, and an image in memory finds none.
        int fd = open(image.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0) << image;
        ByteSource source;
        ASSERT_EQ(0, source_open_file(&source, fd));
        RowRun read = drive_source(image.c_str(), &source);
        // The descriptor stays the caller's, so the source is closed first and the descriptor
        // after it.
        source_close(&source);
        close(fd);
        EXPECT_EQ(listing_with_bytes(raw), listing_with_bytes(read)) << image;
    }
}

// ---- A compressed cluster of qemu-img's image written again, by hand.

uint64_t be64_at(const std::string &image, size_t at)
{
    uint64_t value = 0;
    for (size_t index = 0; index < 8; ++index)
        value = value << 8 | static_cast<unsigned char>(image[at + index]);
    return value;
}

// Window bits of -15 ask zlib for a bare deflate stream, without the zlib header and checksum. The
// output has room for deflateBound's worst case, so a single call with Z_FINISH must reach the end
// of the stream.
std::string raw_deflated(const std::string &bytes)
{
    z_stream stream = {};
    EXPECT_EQ(Z_OK, deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY));
    std::string out(deflateBound(&stream, bytes.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef *>(&out[0]);
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(Z_STREAM_END, deflate(&stream, Z_FINISH));
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

std::string zstd_frame(const std::string &bytes)
{
    std::string out(ZSTD_compressBound(bytes.size()), '\0');
    size_t size = ZSTD_compress(&out[0], out.size(), bytes.data(), bytes.size(), 3);
    EXPECT_FALSE(ZSTD_isError(size));
    out.resize(size);
    return out;
}

// `image` (clusters of 64 KiB, no backing file) with its disk's first
// cluster stored as `compressed` at its end, named as `sectors` sectors.
std::string with_first_cluster(std::string image, const std::string &compressed, uint64_t sectors)
{
    // Bits 9 to 55, the offset within an L1 entry. The flags around it, such as the copied mark in
    // bit 63, have to go before the value can serve as a place in the file.
    const uint64_t offset_bits = 0x00FFFFFFFFFFFE00ull;
    uint64_t l2 = be64_at(image, static_cast<size_t>(be64_at(image, 40))) & offset_bits;
    EXPECT_NE(0u, l2);
    // Pads to a whole sector and then 16 bytes more, so the data starts inside a sector. A reader
    // that counted sectors from the data's own start would take 16 bytes too many.
    image.resize((image.size() + 511) / 512 * 512 + 16, '\0');
    uint64_t at = image.size();
    image += compressed;
    // With clusters of 64 KiB, bits 54 to 61 hold the number of sectors less one, so 1 to 256 can
    // be named. A count of 0 would wrap and spill into the flags.
    put_be64(image, static_cast<size_t>(l2), 1ull << 62 | (sectors - 1) << 54 | at);
    return image;
}

struct RecompressedCase {
    const char *what;
    const char *image;
    bool zstd;
    // The cluster is padded with zeros or cut before it is compressed, so the stream is sound in
    // itself and only its decoded length is wrong.
    long bytes_more;     // than the cluster holds
    // Names too few sectors while all the bytes are in the image, so the reader has to stop at the
    // named end and find the stream incomplete.
    long sectors_fewer;  // than the compressed bytes take
    bool read;
};

const RecompressedCase RECOMPRESSED_CASES[] = {
    { "a deflate stream of the cluster", "v3-zlib.qcow2", false, 0, 0, true },
    { "one of a byte more", "v3-zlib.qcow2", false, 1, 0, false },
    { "one of a byte less", "v3-zlib.qcow2", false, -1, 0, false },
    { "one of 16 MiB more", "v3-zlib.qcow2", false, 16 << 20, 0, false },
    { "a deflate stream named a sector short", "v3-zlib.qcow2", false, 0, 1, false },
    { "a zstd frame of the cluster", "zstd.qcow2", true, 0, 0, true },
    // QEMU reads a frame no further than its cluster.
    { "one of a byte more", "zstd.qcow2", true, 1, 0, true },
    { "one of a byte less", "zstd.qcow2", true, -1, 0, false },
    { "a zstd frame named a sector short", "zstd.qcow2", true, 0, 1, false },
};

TEST(QcowFormat, ReadsACompressedClusterOfItsSizeAlone)
{
    for (const RecompressedCase &c : RECOMPRESSED_CASES) {
        std::string path = kFixtures + "/" + c.image;
        std::string raw = file_bytes(path + ".raw");
        std::string cluster = raw.substr(0, 65536);
        cluster.resize(static_cast<size_t>(65536 + c.bytes_more), '\0');
        std::string compressed = c.zstd ? zstd_frame(cluster) : raw_deflated(cluster);
        // The 16 bytes before the data in its first sector count as well. For 1000 compressed
        // bytes this gives (16 + 1000 + 511) / 512 = 2 sectors, which hold 1008 bytes from the
        // data's start.
        uint64_t sectors = (16 + compressed.size() + 511) / 512 - c.sectors_fewer;
        ASSERT_LE(sectors, 256u) << c.what;
        std::string image = with_first_cluster(file_bytes(path), compressed, sectors);
        RowRun read = drive_row("disk.qcow2", image);
        if (c.read) {
            EXPECT_EQ(listing_with_bytes(drive_row("disk.img", raw)), listing_with_bytes(read))
                << c.image << ": " << c.what;
        } else {
            // The damage is in the disk's first cluster, which is needed to recognise what the
            // disk holds, so the failure shows on opening and not at a later entry.
            EXPECT_EQ(READER_FAILED, read.opened) << c.image << ": " << c.what;
        }
    }
}

// Work counts decoded bytes by the whole cluster: stored clusters cost nothing, and a single
// compressed cluster of 2 MiB costs 2097152 although the volume in it is smaller.
TEST(QcowFormat, CountsEachClusterItDecodesAsWork)
{
    RowRun plain = drive_row("disk.qcow2", file_bytes(kFixtures + "/v3.qcow2"));
    ASSERT_EQ(READER_OK, plain.opened);
    EXPECT_EQ(0u, plain.work);
    // Clusters of 2 MiB, compressed: a volume of 1.4 MB, one cluster.
    RowRun packed = drive_row("disk.qcow2", file_bytes(kFixtures + "/c2m-zlib.qcow2"));
    ASSERT_EQ(READER_OK, packed.opened);
    // An exact figure, so it also shows that the cluster is decoded once and kept; decoding it
    // again for a later read would double the count.
    EXPECT_EQ(2u << 20, packed.work);
}

// The image is one of a chain and depends on a backing file. Given as bytes alone it must fail to
// open; reading the absent clusters as zeros would pass off a wrong disk as a good one.
TEST(QcowFormat, AnImageInMemoryFindsNoBackingFile)
{
    std::string top = kFixtures + "/chains/plain-1.qcow2";
    EXPECT_EQ(READER_FAILED, drive_row("top.qcow2", file_bytes(top)).opened);
}

} // namespace
