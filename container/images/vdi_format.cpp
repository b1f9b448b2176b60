// VirtualBox disks (.vdi), normal (blocks allocated as written) and fixed:
// a header, a map from each block of the disk to its place among the
// allocated blocks, and the blocks. A block never written reads as zeros.
// Every field is checked before the map is read; the map is read through a
// window as reads reach it (a map may list 16 million blocks), each entry
// checked as it is read. An image cut off reads up to the first block past
// its end, which is damage.
#include <stdlib.h>
#include <string.h>

#include "disks/disk_view.h"
#include "little_endian.h"
#include "power_of_two.h"

enum {
    SIGNATURE_AT = 0x40,
    VERSION_AT = 0x44,
    HEADER_SIZE_AT = 0x48,   // counted from here
    TYPE_AT = 0x4C,
    MAP_AT = 0x154,
    DATA_AT = 0x158,
    DISK_BYTES_AT = 0x170,
    BLOCK_BYTES_AT = 0x178,
    BLOCK_EXTRA_AT = 0x17C,  // bytes of its own in front of each block's data
    BLOCKS_AT = 0x180,
    ALLOCATED_AT = 0x184,
    FIELDS_END = 0x188,
    HEADER_SIZE_MAX = 4096,
    TYPE_NORMAL = 1,
    TYPE_FIXED = 2,          // undo and differencing images need a parent
    BLOCK_BYTES_MIN = 512,
    BLOCK_BYTES_MAX = 1 << 28,
    BLOCKS_MAX = 1 << 24,    // a 64 MiB map: 16 TiB in VirtualBox's 1 MiB blocks
};

static const uint32_t SIGNATURE = 0xBEDA107F;
static const uint32_t UNALLOCATED = 0xFFFFFFFF;
static const uint32_t ZERO_BLOCK = 0xFFFFFFFE;

struct VdiImage {
    const ByteSource *image;
    uint64_t disk_bytes;
    uint64_t data;           // where the allocated blocks start
    uint32_t block_bytes;
    uint32_t block_extra;
    uint64_t map_at;
    uint32_t allocated;      // the blocks stored: the places an entry may give
    SourceWindow map_window;
};

// The place of `block` among the allocated blocks, or UNALLOCATED or
// ZERO_BLOCK: false when the map cannot be read there or gives no place.
static bool block_place(VdiImage *vdi, uint64_t block, uint32_t *place)
{
    const unsigned char *entry =
        source_window_bytes(vdi->image, &vdi->map_window, vdi->map_at + block * 4, 4);
    if (entry == nullptr)
        return false;
    *place = read_le32(entry);
    return *place < vdi->allocated || *place == UNALLOCATED || *place == ZERO_BLOCK;
}

static long read_disk(void *view, uint64_t offset, unsigned char *buffer, size_t length)
{
    VdiImage *vdi = static_cast<VdiImage *>(view);
    if (offset >= vdi->disk_bytes)
        return 0;
    if (length > vdi->disk_bytes - offset)
        length = static_cast<size_t>(vdi->disk_bytes - offset);
    size_t done = 0;
    while (done < length) {
        uint64_t block = (offset + done) / vdi->block_bytes;
        uint32_t within = static_cast<uint32_t>((offset + done) % vdi->block_bytes);
        size_t count = vdi->block_bytes - within;
        if (count > length - done)
            count = length - done;
        uint32_t place = 0;
        if (!block_place(vdi, block, &place))
            return -1; // damage, not a cut
        if (place == UNALLOCATED || place == ZERO_BLOCK) {
            memset(buffer + done, 0, count);
        } else {
            uint64_t stored = vdi->data
                            + place * (static_cast<uint64_t>(vdi->block_bytes) + vdi->block_extra)
                            + vdi->block_extra + within;
            long got = source_copy(vdi->image, stored, buffer + done, count);
            if (got != static_cast<long>(count)) {
                done += got > 0 ? static_cast<size_t>(got) : 0;
                return done > 0 ? static_cast<long>(done) : -1;
            }
        }
        done += count;
    }
    return static_cast<long>(done);
}

static void close_vdi(void *view)
{
    free(view);
}

// The header's fields into `vdi`, each checked against the others and the
// image's size: false when one is wrong.
static bool read_header(const ByteSource *image, VdiImage *vdi)
{
    unsigned char header[FIELDS_END];
    if (!source_copy_exactly(image, 0, header, sizeof header)
        || read_le32(header + SIGNATURE_AT) != SIGNATURE
        || read_le32(header + VERSION_AT) >> 16 != 1)
        return false;
    uint32_t header_size = read_le32(header + HEADER_SIZE_AT);
    uint32_t type = read_le32(header + TYPE_AT);
    vdi->map_at = read_le32(header + MAP_AT);
    vdi->data = read_le32(header + DATA_AT);
    vdi->disk_bytes = read_le64(header + DISK_BYTES_AT);
    vdi->block_bytes = read_le32(header + BLOCK_BYTES_AT);
    vdi->block_extra = read_le32(header + BLOCK_EXTRA_AT);
    uint32_t blocks = read_le32(header + BLOCKS_AT);
    vdi->allocated = read_le32(header + ALLOCATED_AT);
    if (header_size < FIELDS_END - HEADER_SIZE_AT || header_size > HEADER_SIZE_MAX
        || vdi->map_at < HEADER_SIZE_AT + header_size || (type != TYPE_NORMAL && type != TYPE_FIXED)
        || !power_of_two(vdi->block_bytes) || vdi->block_bytes < BLOCK_BYTES_MIN
        || vdi->block_bytes > BLOCK_BYTES_MAX || vdi->block_extra > vdi->block_bytes
        || blocks == 0 || blocks > BLOCKS_MAX || vdi->allocated > blocks)
        return false;
    uint64_t needed = vdi->disk_bytes / vdi->block_bytes
                    + (vdi->disk_bytes % vdi->block_bytes != 0 ? 1 : 0);
    uint64_t map_end = vdi->map_at + static_cast<uint64_t>(blocks) * 4;
    return needed == blocks && map_end <= image->size && vdi->data >= map_end;
}

static ReaderResult open_vdi(FormatReader *reader, ByteSource *image, const FormatOpening *opening)
{
    VdiImage *vdi = static_cast<VdiImage *>(calloc(1, sizeof(VdiImage)));
    if (vdi == nullptr || !read_header(image, vdi)) {
        free(vdi);
        return READER_FAILED;
    }
    vdi->image = image;
    DiskView view = { read_disk, close_vdi, vdi, vdi->disk_bytes, { 0, 0, 0 } };
    return disk_view_open(reader, &view, opening);
}

static const char *const SUFFIXES[] = { ".vdi", nullptr };

extern const ContainerFormat VDI_FORMAT = {
    SUFFIXES, false, open_vdi, nullptr, nullptr, nullptr, nullptr,
};
