// Virtual PC and Hyper-V disks (.vhd): fixed (the disk, then a footer),
// dynamic (a copy of the footer, a header, a table of blocks, the blocks
// as written, the footer) and differencing (a dynamic disk whose blocks
// keep only the sectors written over its parent, told by each block's
// bitmap of sectors). A block never written reads as zeros, or as the
// parent's. The footers' and the header's checksums are checked; the table
// is read a piece at a time, as reads reach it, so a table declaring
// billions of blocks costs nothing until one of them is read; the bitmap
// is read only where a parent could hold the sectors. Each run of sectors
// read from one block and one image is one read.
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "big_endian.h"
#include "disks/disk_view.h"
#include "parent_file.h"
#include "power_of_two.h"
#include "utf16_text.h"

enum {
    SECTOR = 512,
    FOOTER_BYTES = 512,
    FOOTER_VERSION_AT = 12,
    HEADER_OFFSET_AT = 16,
    DISK_BYTES_AT = 48,
    TYPE_AT = 60,
    FOOTER_CHECKSUM_AT = 64,
    UNIQUE_ID_AT = 68,
    ID_BYTES = 16,
    HEADER_BYTES = 1024,
    TABLE_AT = 16,
    HEADER_VERSION_AT = 24,
    TABLE_ENTRIES_AT = 28,
    BLOCK_BYTES_AT = 32,
    HEADER_CHECKSUM_AT = 36,
    PARENT_ID_AT = 40,
    PARENT_NAME_AT = 64,
    PARENT_NAME_UNITS = 256,        // UTF-16, big-endian, NUL-padded
    PARENT_NAME_CAPACITY = 3 * PARENT_NAME_UNITS + 1, // UTF-8 takes at most 3 bytes a unit
    TYPE_FIXED = 2,
    TYPE_DYNAMIC = 3,
    TYPE_DIFFERENCING = 4,
    BLOCK_BYTES_MIN = SECTOR,
    BLOCK_BYTES_MAX = 1 << 28,
    // A chain longer than any real one is damage, a loop that the files'
    // identities did not show included.
    PARENT_DEPTH_MAX = 16
};

static const uint32_t UNALLOCATED = 0xFFFFFFFF;
static const uint32_t VERSION_1 = 0x00010000;

struct VhdDisk {
    const ByteSource *image;
    ByteSource parent_source;   // a parent's, over `fd`
    int fd;                     // a parent's own file, or -1
    uint32_t type;
    uint64_t disk_bytes;
    uint64_t table_at;
    uint32_t block_bytes;
    uint32_t bitmap_bytes;      // in front of each block's sectors
    unsigned char parent_id[ID_BYTES];
    SourceWindow table_window;  // of the table, as reads reach it
    SourceWindow bitmap_window; // of the bitmaps, read only with a parent
    VhdDisk *parent;
};

// A file of a chain, to tell a loop by.
struct FileIdentity {
    dev_t device;
    ino_t inode;
};

static long read_disk(void *view, uint64_t offset, unsigned char *buffer, size_t length);

// The one's complement of the sum of the record's bytes, its own checksum
// field left out.
static bool checksum_matches(const unsigned char *record, size_t length, size_t checksum_at)
{
    uint32_t sum = 0;
    for (size_t at = 0; at < length; ++at)
        if (at < checksum_at || at >= checksum_at + 4)
            sum += record[at];
    return ~sum == read_be32(record + checksum_at);
}

static bool footer_valid(const unsigned char *footer)
{
    return memcmp(footer, "conectix", 8) == 0
        && read_be32(footer + FOOTER_VERSION_AT) >> 16 == VERSION_1 >> 16
        && checksum_matches(footer, FOOTER_BYTES, FOOTER_CHECKSUM_AT);
}

// Whether the dynamic disk's copy of its footer, in front, says what the
// footer at the end says of the disk.
static bool copies_agree(const unsigned char *copy, const unsigned char *footer)
{
    return footer_valid(copy) && read_be32(copy + TYPE_AT) == read_be32(footer + TYPE_AT)
        && read_be64(copy + DISK_BYTES_AT) == read_be64(footer + DISK_BYTES_AT)
        && read_be64(copy + HEADER_OFFSET_AT) == read_be64(footer + HEADER_OFFSET_AT)
        && memcmp(copy + UNIQUE_ID_AT, footer + UNIQUE_ID_AT, ID_BYTES) == 0;
}

// The parent's name, UTF-16 big-endian up to its NUL, as UTF-8: false
// when it is empty or no valid UTF-16.
static bool parent_name(const unsigned char *stored, char (&name)[PARENT_NAME_CAPACITY])
{
    uint16_t units[PARENT_NAME_UNITS];
    size_t count = 0;
    while (count < PARENT_NAME_UNITS && (units[count] = read_be16(stored + 2 * count)) != 0)
        ++count;
    return utf8_of_utf16(units, count, name) > 0;
}

// The dynamic header at `at` into `disk`, each field checked against the
// footer's and the image's size, and the parent's name if it has one.
static bool read_header(const ByteSource *image, uint64_t at, VhdDisk *disk,
                        char (&name)[PARENT_NAME_CAPACITY])
{
    unsigned char header[HEADER_BYTES];
    uint64_t end = image->size - FOOTER_BYTES;
    if (at < FOOTER_BYTES || at > end || end - at < HEADER_BYTES
        || !source_copy_exactly(image, at, header, sizeof header)
        || memcmp(header, "cxsparse", 8) != 0
        || read_be32(header + HEADER_VERSION_AT) != VERSION_1
        || !checksum_matches(header, HEADER_BYTES, HEADER_CHECKSUM_AT))
        return false;
    disk->table_at = read_be64(header + TABLE_AT);
    disk->block_bytes = read_be32(header + BLOCK_BYTES_AT);
    uint32_t entries = read_be32(header + TABLE_ENTRIES_AT);
    if (!power_of_two(disk->block_bytes) || disk->block_bytes < BLOCK_BYTES_MIN
        || disk->block_bytes > BLOCK_BYTES_MAX)
        return false;
    // A bit a sector, in whole sectors.
    uint32_t bitmap = (disk->block_bytes / SECTOR + 7) / 8;
    disk->bitmap_bytes = (bitmap + SECTOR - 1) / SECTOR * SECTOR;
    uint64_t blocks = disk->disk_bytes / disk->block_bytes
                    + (disk->disk_bytes % disk->block_bytes != 0 ? 1 : 0);
    // Only the entries of the disk's blocks are read; those must be there.
    if (blocks > entries || disk->table_at > end || (end - disk->table_at) / 4 < blocks)
        return false;
    memcpy(disk->parent_id, header + PARENT_ID_AT, ID_BYTES);
    return disk->type != TYPE_DIFFERENCING || parent_name(header + PARENT_NAME_AT, name);
}

// The footer (and, on a dynamic or differencing disk, its copy and the
// header) into `disk` and `unique_id`: false when one is damaged.
static bool read_layout(const ByteSource *image, VhdDisk *disk, unsigned char *unique_id,
                        char (&name)[PARENT_NAME_CAPACITY])
{
    unsigned char footer[FOOTER_BYTES];
    if (image->size < FOOTER_BYTES
        || !source_copy_exactly(image, image->size - FOOTER_BYTES, footer, sizeof footer)
        || !footer_valid(footer))
        return false;
    disk->type = read_be32(footer + TYPE_AT);
    disk->disk_bytes = read_be64(footer + DISK_BYTES_AT);
    memcpy(unique_id, footer + UNIQUE_ID_AT, ID_BYTES);
    if (disk->type == TYPE_FIXED)
        return disk->disk_bytes <= image->size - FOOTER_BYTES;
    unsigned char copy[FOOTER_BYTES];
    return (disk->type == TYPE_DYNAMIC || disk->type == TYPE_DIFFERENCING)
        && source_copy_exactly(image, 0, copy, sizeof copy) && copies_agree(copy, footer)
        && read_header(image, read_be64(footer + HEADER_OFFSET_AT), disk, name);
}

static void free_disk(VhdDisk *disk)
{
    while (disk != nullptr) {
        VhdDisk *parent = disk->parent;
        if (disk->fd >= 0) {
            source_close(&disk->parent_source);
            close(disk->fd);
        }
        free(disk);
        disk = parent;
    }
}

static bool identity_of(int fd, FileIdentity *identity)
{
    struct stat status;
    if (fstat(fd, &status) != 0)
        return false;
    *identity = FileIdentity{ status.st_dev, status.st_ino };
    return true;
}

// The parent of `child` (the image `child_fd`, named so in its header) and
// its own parents, `chain` holding the files of the `depth` images below
// it: false when one is missing, damaged, not the one the child names, or
// a file of the chain again.
static bool open_parents(VhdDisk *child, int child_fd, const char *name, FileIdentity *chain,
                         int depth)
{
    if (depth > PARENT_DEPTH_MAX)
        return false;
    int fd = open_parent_file(child_fd, name);
    if (fd < 0)
        return false;
    VhdDisk *parent = static_cast<VhdDisk *>(calloc(1, sizeof(VhdDisk)));
    if (parent == nullptr || source_open_file(&parent->parent_source, fd) != 0) {
        free(parent);
        close(fd);
        return false;
    }
    parent->fd = fd;
    parent->image = &parent->parent_source;
    child->parent = parent;
    FileIdentity *identity = chain + depth;
    if (!identity_of(fd, identity))
        return false;
    for (int below = 0; below < depth; ++below)
        if (chain[below].device == identity->device && chain[below].inode == identity->inode)
            return false;
    unsigned char unique_id[ID_BYTES];
    char next[PARENT_NAME_CAPACITY];
    if (!read_layout(parent->image, parent, unique_id, next)
        || memcmp(unique_id, child->parent_id, ID_BYTES) != 0
        || parent->disk_bytes != child->disk_bytes)
        return false;
    return parent->type != TYPE_DIFFERENCING
        || open_parents(parent, fd, next, chain, depth + 1);
}

// Where the block's sectors lie in the image, or UNALLOCATED: false when
// the table cannot be read there or the block would pass the image's end.
static bool block_place(VhdDisk *disk, uint64_t block, uint64_t *place)
{
    const unsigned char *entry =
        source_window_bytes(disk->image, &disk->table_window, disk->table_at + block * 4, 4);
    if (entry == nullptr)
        return false;
    uint32_t sector = read_be32(entry);
    if (sector == UNALLOCATED) {
        *place = UNALLOCATED;
        return true;
    }
    uint64_t bitmap_at = uint64_t{ sector } * SECTOR;
    uint64_t end = disk->image->size - FOOTER_BYTES;
    *place = bitmap_at;
    return bitmap_at <= end && end - bitmap_at >= uint64_t{ disk->bitmap_bytes } + disk->block_bytes;
}

static bool read_parent(VhdDisk *disk, uint64_t offset, unsigned char *buffer, size_t length)
{
    if (disk->parent == nullptr) {
        memset(buffer, 0, length);
        return true;
    }
    return read_disk(disk->parent, offset, buffer, length) == static_cast<long>(length);
}

// Bytes `within` to `within + length` of a differencing disk's block kept
// at `place`: each run of sectors the bitmap gives the child read from the
// child, each other run from the parent.
static bool read_mixed(VhdDisk *disk, uint64_t block_start, uint64_t place, uint32_t within,
                       unsigned char *buffer, size_t length)
{
    uint32_t end = within + static_cast<uint32_t>(length);
    uint32_t from = within;
    while (from < end) {
        uint32_t sector = from / SECTOR;
        bool own = false;
        uint32_t to = from;
        while (to < end) {
            const unsigned char *bits =
                source_window_bytes(disk->image, &disk->bitmap_window, place + sector / 8, 1);
            if (bits == nullptr)
                return false;
            bool set = (*bits >> (7 - sector % 8) & 1) != 0;
            if (to == from)
                own = set;
            else if (set != own)
                break;
            ++sector;
            to = sector * SECTOR < end ? sector * SECTOR : end;
        }
        unsigned char *at = buffer + (from - within);
        bool read = own ? source_copy_exactly(disk->image, place + disk->bitmap_bytes + from, at,
                                              to - from)
                        : read_parent(disk, block_start + from, at, to - from);
        if (!read)
            return false;
        from = to;
    }
    return true;
}

// Each block's part of the range in one read (on a differencing disk, one
// for each run of the child's or the parent's sectors). Damage anywhere
// fails the read whole: a VHD cut short is not a disk cut short.
static long read_disk(void *view, uint64_t offset, unsigned char *buffer, size_t length)
{
    VhdDisk *disk = static_cast<VhdDisk *>(view);
    if (offset >= disk->disk_bytes)
        return 0;
    if (length > disk->disk_bytes - offset)
        length = static_cast<size_t>(disk->disk_bytes - offset);
    if (disk->type == TYPE_FIXED)
        return source_copy_exactly(disk->image, offset, buffer, length) ? static_cast<long>(length)
                                                                         : -1;
    size_t done = 0;
    while (done < length) {
        uint64_t block = (offset + done) / disk->block_bytes;
        uint32_t within = static_cast<uint32_t>((offset + done) % disk->block_bytes);
        size_t count = disk->block_bytes - within;
        if (count > length - done)
            count = length - done;
        uint64_t place = 0;
        uint64_t block_start = block * disk->block_bytes;
        bool read = block_place(disk, block, &place);
        if (read && place == UNALLOCATED)
            read = read_parent(disk, block_start + within, buffer + done, count);
        else if (read && disk->parent == nullptr)
            read = source_copy_exactly(disk->image, place + disk->bitmap_bytes + within,
                                       buffer + done, count);
        else if (read)
            read = read_mixed(disk, block_start, place, within, buffer + done, count);
        if (!read)
            return -1;
        done += count;
    }
    return static_cast<long>(done);
}

static void close_vhd(void *view)
{
    free_disk(static_cast<VhdDisk *>(view));
}

static ReaderResult open_vhd(FormatReader *reader, ByteSource *image, const FormatOpening *opening)
{
    VhdDisk *disk = static_cast<VhdDisk *>(calloc(1, sizeof(VhdDisk)));
    if (disk == nullptr)
        return READER_FAILED;
    disk->image = image;
    disk->fd = -1;
    unsigned char unique_id[ID_BYTES];
    char name[PARENT_NAME_CAPACITY];
    FileIdentity chain[PARENT_DEPTH_MAX + 1];
    bool opened = read_layout(image, disk, unique_id, name);
    // A differencing disk nested in an archive has no folder to find its
    // parent in.
    if (opened && disk->type == TYPE_DIFFERENCING)
        opened = image->fd >= 0 && identity_of(image->fd, &chain[0])
              && open_parents(disk, image->fd, name, chain, 1);
    if (!opened) {
        free_disk(disk);
        return READER_FAILED;
    }
    DiskView view = { read_disk, close_vhd, disk, disk->disk_bytes, { 0, 0, 0 } };
    return disk_view_open(reader, &view, opening);
}

static const char *const SUFFIXES[] = { ".vhd", nullptr };

extern const ContainerFormat VHD_FORMAT = {
    SUFFIXES, false, open_vhd, nullptr, nullptr, nullptr, nullptr,
};
