/*
 * Turns a QEMU disk image's header into a checked QcowLayout, then uses that layout to find where
 * a given disk offset is stored. qcow_read_layout must succeed first, since the lookups shift and
 * divide by its fields without checking them again. qcow_place then goes from an L1 entry to an L2
 * entry and hands that to the decoder for the image's version, which fills in a QcowPlace. Between
 * lookups the caller's QcowTables carries the windows already read, so nearby offsets can reuse
 * them.
 */
#include "big_endian.h"
#include "qcow_layout.h"

enum {
    VERSION_AT = 4,
    BACKING_NAME_AT = 8,
    BACKING_NAME_BYTES_AT = 16,
    // QCOW 1
    V1_DISK_BYTES_AT = 24,
    V1_CLUSTER_BITS_AT = 32,
    V1_L2_BITS_AT = 33,
    V1_ENCRYPTION_AT = 36,
    V1_L1_AT = 40,
    V1_HEADER_BYTES = 48,
    V1_CLUSTER_BITS_MAX = 16,     // QEMU's bounds for version 1
    V1_L2_BITS_MIN = 6,
    V1_L2_BITS_MAX = 13,
    // QCOW2
    CLUSTER_BITS_AT = 20,
    DISK_BYTES_AT = 24,
    ENCRYPTION_AT = 32,
    L1_ENTRIES_AT = 36,
    L1_AT = 40,
    V2_HEADER_BYTES = 72,
    INCOMPATIBLE_AT = 72,
    HEADER_BYTES_AT = 100,
    V3_HEADER_BYTES_MIN = 104,
    COMPRESSION_AT = 104,
    EXTENDED_CLUSTER_BITS_MIN = 14, // QEMU's: subclusters of 512 bytes at least
    SUBCLUSTERS_BITS = 5,
    EXTENSION_HEAD = 8,
    ENTRY_BYTES = 8,
    SECTOR_BITS = 9
};

static const uint32_t MAGIC = 0x514649FB;  // "QFI\xfb"
static const uint32_t BACKING_FORMAT_EXTENSION = 0xE2792ACA;

// Version 3's incompatible features: those read, and the external data
// file, which is not (its clusters lie in another file).
static const uint64_t FEATURE_DIRTY = 1, FEATURE_CORRUPT = 2, FEATURE_COMPRESSION = 8,
                      FEATURE_EXTENDED_L2 = 16;
// Dirty and corrupt images are accepted here; a bit outside this set makes the header
// QCOW_UNSUPPORTED.
static const uint64_t FEATURES_READ =
    FEATURE_DIRTY | FEATURE_CORRUPT | FEATURE_COMPRESSION | FEATURE_EXTENDED_L2;

static const uint64_t OFFSET_BITS = 0x00FFFFFFFFFFFE00ull;      // bits 9 to 55
// Bit 63 is left out of both reserved masks, so an entry may carry it; OFFSET_BITS then drops it
// from the address.
static const uint64_t L1_RESERVED = 0x7F000000000001FFull;
static const uint64_t L2_RESERVED = 0x3F000000000001FEull;      // of a stored cluster's entry
static const uint64_t L2_COMPRESSED = 1ull << 62;
static const uint64_t V1_COMPRESSED = 1ull << 63;
static const uint64_t L2_ZEROS = 1;

// The L1 entries a disk of `disk_bytes` needs, each covering 2^span_bits.
static uint64_t needed_entries(uint64_t disk_bytes, unsigned span_bits)
{
    // Rounds up without adding to disk_bytes first, which could wrap for a huge declared size.
    // With a span of 29 bits (512 MiB), a disk of 1 GiB and one byte needs 2 + 1 = 3 entries.
    return (disk_bytes >> span_bits) + ((disk_bytes & ((1ull << span_bits) - 1)) != 0 ? 1 : 0);
}

// Dividing the room left, rather than multiplying `entries` by 8, keeps a huge count from
// wrapping; the test of l1_at against image_bytes must come first so that the subtraction cannot
// wrap either.
static bool table_fits(const QcowLayout *layout, uint64_t entries)
{
    return layout->l1_at >= layout->header_end && layout->l1_at <= layout->image_bytes
        && entries <= (layout->image_bytes - layout->l1_at) / ENTRY_BYTES;
}

// The backing file's name between `from` and `within`, if there is one.
static bool backing_name_fits(QcowLayout *layout, uint64_t from, uint64_t within)
{
    // A zero in either field means no backing file. Clearing the offset lets callers test
    // backing_name_at alone.
    if (layout->backing_name_at == 0 || layout->backing_name_bytes == 0) {
        layout->backing_name_at = 0;
        return true;
    }
    return layout->backing_name_bytes <= QCOW_BACKING_NAME_MAX
        && layout->backing_name_at >= from && layout->backing_name_at <= within
        && layout->backing_name_bytes <= within - layout->backing_name_at;
}

static QcowHeaderResult read_version_1(const unsigned char *header, QcowLayout *layout)
{
    layout->cluster_bits = header[V1_CLUSTER_BITS_AT];
    layout->l2_bits = header[V1_L2_BITS_AT];
    layout->disk_bytes = read_be64(header + V1_DISK_BYTES_AT);
    layout->l1_at = read_be64(header + V1_L1_AT);
    layout->header_end = V1_HEADER_BYTES;
    // Both sizes must be in range before needed_entries shifts by their sum, which is then at most
    // 16 + 13 = 29.
    if (layout->cluster_bits < QCOW_CLUSTER_BITS_MIN || layout->cluster_bits > V1_CLUSTER_BITS_MAX
        || layout->l2_bits < V1_L2_BITS_MIN || layout->l2_bits > V1_L2_BITS_MAX)
        return QCOW_DAMAGED;
    layout->l1_entries = needed_entries(layout->disk_bytes, layout->cluster_bits + layout->l2_bits);
    if (!table_fits(layout, layout->l1_entries) || !backing_name_fits(layout, V1_HEADER_BYTES, layout->image_bytes))
        return QCOW_DAMAGED;
    // Encryption is looked at last, so a header that is both damaged and encrypted is reported as
    // damaged.
    return read_be32(header + V1_ENCRYPTION_AT) != 0 ? QCOW_UNSUPPORTED : QCOW_HEADER_OK;
}

// The header extensions of a QCOW2 image, from `at` to the end of its first
// cluster: the backing file's format is all they tell that matters here.
static bool read_extensions(const ByteSource *image, QcowLayout *layout, uint64_t at)
{
    SourceWindow window = {};
    uint64_t end = uint64_t{ 1 } << layout->cluster_bits;
    // Relies on `at` never passing `end`, or the unsigned difference would wrap; the caller
    // ensures it at the start by holding header_bytes to one cluster. Fewer than 8 bytes left ends
    // the list as normally as a type of 0 does.
    while (end - at >= EXTENSION_HEAD) {
        const unsigned char *head = source_window_bytes(image, &window, at, EXTENSION_HEAD);
        if (head == nullptr)
            return false;
        uint32_t type = read_be32(head);
        uint32_t length = read_be32(head + 4);
        if (type == 0)
            return true;
        at += EXTENSION_HEAD;
        if (length > end - at)
            return false;
        // Only a three-letter name can be "raw", so other lengths are skipped unread and
        // backing_raw stays false.
        if (type == BACKING_FORMAT_EXTENSION && length == 3) {
            const unsigned char *name = source_window_bytes(image, &window, at, length);
            if (name == nullptr)
                return false;
            layout->backing_raw = name[0] == 'r' && name[1] == 'a' && name[2] == 'w';
        }
        // Data is padded to a multiple of 8: a length of 3 advances by 8, a length of 8 by 8. The
        // padding can step over the cluster's end even when the data fits, if the header's length
        // is no multiple of 8, hence the second check.
        at += (uint64_t{ length } + 7) / 8 * 8;
        if (at > end)
            return false;
    }
    return true;
}

static QcowHeaderResult read_version_2_or_3(const ByteSource *image, const unsigned char *header,
                                            QcowLayout *layout)
{
    uint32_t cluster_bits = read_be32(header + CLUSTER_BITS_AT);
    // Checked on the full 32-bit field before it is used as a shift count.
    if (cluster_bits < QCOW_CLUSTER_BITS_MIN || cluster_bits > QCOW_CLUSTER_BITS_MAX)
        return QCOW_DAMAGED;
    layout->cluster_bits = cluster_bits;
    uint64_t cluster_bytes = uint64_t{ 1 } << cluster_bits;
    layout->header_end = cluster_bytes;
    layout->disk_bytes = read_be64(header + DISK_BYTES_AT);
    layout->l1_at = read_be64(header + L1_AT);
    uint32_t l1_size = read_be32(header + L1_ENTRIES_AT);
    uint64_t features = 0;
    uint32_t header_bytes = V2_HEADER_BYTES;
    unsigned compression = 0;
    if (layout->version == 3) {
        features = read_be64(header + INCOMPATIBLE_AT);
        header_bytes = read_be32(header + HEADER_BYTES_AT);
        if (header_bytes < V3_HEADER_BYTES_MIN || header_bytes > cluster_bytes)
            return QCOW_DAMAGED;
        // A header of exactly 104 bytes ends before the compression byte. What was read there
        // belongs to something else, so the type stays 0, which is zlib.
        if (header_bytes > COMPRESSION_AT)
            compression = header[COMPRESSION_AT];
        // The feature bit and the type must agree: the bit set needs a type other than 0, the bit
        // clear needs 0.
        if ((features & FEATURE_COMPRESSION) != 0 ? compression == 0 : compression != 0)
            return QCOW_DAMAGED;
    }
    layout->extended = (features & FEATURE_EXTENDED_L2) != 0;
    // An L2 table fills one cluster, so its entry count follows from the entry's size: a 64 KiB
    // cluster holds 2^13 entries of 8 bytes, or 2^12 extended ones of 16.
    layout->l2_bits = cluster_bits - (layout->extended ? 4 : 3);
    if (layout->extended && cluster_bits < EXTENDED_CLUSTER_BITS_MIN)
        return QCOW_DAMAGED;
    layout->l1_entries = needed_entries(layout->disk_bytes, cluster_bits + layout->l2_bits);
    // The declared L1 size may exceed what the disk needs, but not fall short, and the whole
    // declared table has to fit in the image. The backing name must lie between the header and the
    // end of the first cluster.
    if (layout->l1_at % cluster_bytes != 0 || l1_size < layout->l1_entries
        || !table_fits(layout, l1_size) || !backing_name_fits(layout, header_bytes, cluster_bytes)
        || !read_extensions(image, layout, header_bytes))
        return QCOW_DAMAGED;
    // Reached only once the fields are known to be consistent. Refusing types above QCOW_ZSTD also
    // makes the cast below yield a named enumerator.
    if (read_be32(header + ENCRYPTION_AT) != 0 || (features & ~FEATURES_READ) != 0
        || compression > QCOW_ZSTD)
        return QCOW_UNSUPPORTED;
    layout->compression = static_cast<QcowCompression>(compression);
    return QCOW_HEADER_OK;
}

QcowHeaderResult qcow_read_layout(const ByteSource *image, QcowLayout *layout)
{
    // One byte more than the shortest version 3 header, to take in the compression type that may
    // follow it.
    unsigned char header[V3_HEADER_BYTES_MIN + 1];
    *layout = QcowLayout{};
    layout->image_bytes = image->size;
    // The first read takes only version 1's 48 bytes, as an image of that version need not be
    // longer; later versions are read again at their own length.
    if (!source_copy_exactly(image, 0, header, V1_HEADER_BYTES) || read_be32(header) != MAGIC)
        return QCOW_NOT_QCOW;
    layout->version = read_be32(header + VERSION_AT);
    layout->backing_name_at = read_be64(header + BACKING_NAME_AT);
    layout->backing_name_bytes = read_be32(header + BACKING_NAME_BYTES_AT);
    if (layout->version == 1)
        return read_version_1(header, layout);
    if (layout->version != 2 && layout->version != 3)
        return QCOW_NOT_QCOW;
    size_t header_bytes = layout->version == 2 ? size_t{ V2_HEADER_BYTES } : sizeof header;
    if (!source_copy_exactly(image, 0, header, header_bytes))
        return QCOW_DAMAGED;
    return read_version_2_or_3(image, header, layout);
}

// `length` bytes of an L2 table at `at`, through the window that holds
// them, or else the one longest unused.
static const unsigned char *l2_bytes(const ByteSource *image, QcowTables *tables, uint64_t at,
                                     size_t length)
{
    // A hit needs the whole entry inside one window and leaves next_l2 alone, so windows are
    // replaced in rotation, in the order they were filled.
    for (SourceWindow &window : tables->l2)
        if (window.length != 0 && at >= window.start && at + length <= window.start + window.length)
            return source_window_bytes(image, &window, at, length);
    SourceWindow *window = &tables->l2[tables->next_l2];
    tables->next_l2 = (tables->next_l2 + 1) % QCOW_L2_WINDOWS;
    return source_window_bytes(image, window, at, length);
}

// A compressed cluster's bytes at `at`, `count` of them: false when they
// start in the header or past the image.
static bool compressed_at(const QcowLayout *layout, uint64_t at, uint64_t count, QcowPlace *place)
{
    if (at < layout->header_end || at >= layout->image_bytes)
        return false;
    place->kind = QCOW_COMPRESSED;
    place->stored = at;
    // The count is an upper bound taken from the entry, so running past the image's end is cut
    // short instead of refused.
    place->stored_bytes = count < layout->image_bytes - at ? count : layout->image_bytes - at;
    return true;
}

static bool version_1_place(const QcowLayout *layout, uint64_t entry, uint64_t within,
                            QcowPlace *place)
{
    unsigned cluster_bits = layout->cluster_bits;
    if ((entry & V1_COMPRESSED) != 0) {
        // Below the flag in bit 63 lie cluster_bits bits of byte count, then the offset. With 4
        // KiB clusters the shift is 51: bits 51 to 62 are the count, bits 0 to 50 the offset.
        unsigned shift = 63 - cluster_bits;
        return compressed_at(layout, entry & ((uint64_t{ 1 } << shift) - 1),
                             (entry >> shift) & ((uint64_t{ 1 } << cluster_bits) - 1), place);
    }
    if (entry == 0) {
        place->kind = QCOW_BACKING;
        return true;
    }
    place->kind = QCOW_STORED;
    place->stored = entry + within;
    return entry >= layout->header_end && entry < layout->image_bytes;
}

// The state of subcluster `index` of an extended entry's bitmap: 0
// unallocated, 1 stored, 2 zeros.
static unsigned subcluster_state(uint64_t bitmap, unsigned index)
{
    // The low half of the bitmap marks stored subclusters, the high half zeros. Both bits set
    // would give 3, which subcluster_place rules out before it indexes KINDS.
    return (bitmap >> index & 1) | (bitmap >> (32 + index) & 1) << 1;
}

static bool subcluster_place(const QcowLayout *layout, uint64_t host, uint64_t bitmap,
                             uint64_t within, QcowPlace *place)
{
    uint32_t allocated = static_cast<uint32_t>(bitmap);
    if ((allocated & (bitmap >> 32)) != 0 || (allocated != 0 && host == 0))
        return false;
    unsigned sub_bits = layout->cluster_bits - SUBCLUSTERS_BITS;
    unsigned first = static_cast<unsigned>(within >> sub_bits);
    unsigned state = subcluster_state(bitmap, first);
    unsigned last = first + 1;
    // Neighbours in the same state are joined into one stretch. With 64 KiB clusters a subcluster
    // is 2048 bytes: for `within` 5000, `first` is 2, and if 2 to 4 are stored and 5 is not,
    // `last` is 5 and the stretch is 10240 - 5000 = 5240 bytes.
    while (last < 1u << SUBCLUSTERS_BITS && subcluster_state(bitmap, last) == state)
        ++last;
    static const QcowPlaceKind KINDS[] = { QCOW_BACKING, QCOW_STORED, QCOW_ZEROS };
    place->kind = KINDS[state];
    place->stored = host + within;
    place->bytes = (uint64_t{ last } << sub_bits) - within;
    return true;
}

static bool version_2_place(const QcowLayout *layout, const unsigned char *entry_bytes,
                            uint64_t within, QcowPlace *place)
{
    uint64_t entry = read_be64(entry_bytes);
    unsigned cluster_bits = layout->cluster_bits;
    // Tested before the reserved bits and alignment, because a compressed entry uses those bits
    // for its offset and length.
    if ((entry & L2_COMPRESSED) != 0) {
        unsigned shift = 62 - (cluster_bits - 8);
        uint64_t at = entry & ((uint64_t{ 1 } << shift) - 1);
        // The field holds the sectors beyond the first, and the data may start inside a sector.
        // With 64 KiB clusters the shift is 54; a field of 2 means 3 sectors, and an offset 291
        // bytes into its sector leaves 1536 - 291 = 1245 bytes.
        uint64_t sectors = ((entry >> shift) & ((uint64_t{ 1 } << (cluster_bits - 8)) - 1)) + 1;
        return compressed_at(layout, at, (sectors << SECTOR_BITS) - (at & 511), place);
    }
    uint64_t host = entry & OFFSET_BITS;
    if ((entry & L2_RESERVED) != 0 || host % (uint64_t{ 1 } << cluster_bits) != 0)
        return false;
    // Extended entries tell zeros through their bitmap, so the whole-cluster zero flag counts as
    // damage in them.
    if (layout->extended)
        return (entry & L2_ZEROS) == 0
            && subcluster_place(layout, host, read_be64(entry_bytes + ENTRY_BYTES), within, place);
    // The zero flag wins over an offset that may still be present, and is accepted in version 3
    // alone.
    place->kind = (entry & L2_ZEROS) != 0 ? QCOW_ZEROS : host == 0 ? QCOW_BACKING : QCOW_STORED;
    place->stored = host + within;
    return place->kind != QCOW_ZEROS || layout->version == 3;
}

bool qcow_place(const ByteSource *image, const QcowLayout *layout, QcowTables *tables,
                uint64_t offset, QcowPlace *place)
{
    unsigned cluster_bits = layout->cluster_bits;
    unsigned span_bits = cluster_bits + layout->l2_bits;
    // With 64 KiB clusters and 2^13 entries a table, offset 0x20012345 splits into L1 index 1, L2
    // index 1 and 0x2345 within the cluster, leaving 0xDCBB bytes to the cluster's end.
    uint64_t within = offset & ((uint64_t{ 1 } << cluster_bits) - 1);
    place->bytes = (uint64_t{ 1 } << cluster_bits) - within;
    const unsigned char *l1 = source_window_bytes(
        image, &tables->l1, layout->l1_at + (offset >> span_bits) * ENTRY_BYTES, ENTRY_BYTES);
    if (l1 == nullptr)
        return false;
    uint64_t table = read_be64(l1);
    if (layout->version != 1) {
        if ((table & L1_RESERVED) != 0 || table % (uint64_t{ 1 } << cluster_bits) != 0)
            return false;
        table &= OFFSET_BITS;
    }
    if (table == 0) {
        // The whole of the table's span is unallocated.
        place->kind = QCOW_BACKING;
        // Replaces the one-cluster length set above, so a caller can pass over the empty span in
        // one step.
        place->bytes = (uint64_t{ 1 } << span_bits) - (offset & ((uint64_t{ 1 } << span_bits) - 1));
        return true;
    }
    if (table < layout->header_end)
        return false;
    // An extended entry's two words are fetched together, since version_2_place reads the bitmap
    // right behind the first word.
    size_t entry_bytes = layout->extended ? 2 * ENTRY_BYTES : ENTRY_BYTES;
    uint64_t index = (offset >> cluster_bits) & ((uint64_t{ 1 } << layout->l2_bits) - 1);
    const unsigned char *entry = l2_bytes(image, tables, table + index * entry_bytes, entry_bytes);
    if (entry == nullptr)
        return false;
    return layout->version == 1 ? version_1_place(layout, read_be64(entry), within, place)
                                : version_2_place(layout, entry, within, place);
}
