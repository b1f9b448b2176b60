#include <string.h>

#include "fat_image.h"
#include "little_endian.h"
#include "power_of_two.h"
#include "utf16_text.h"

enum {
    SECTOR_BYTES_MIN = 256,         // PC-98 hard disks have sectors of 256 bytes
    SECTOR_BYTES_MAX = 4096,
    DOS1_SECTOR_BYTES = 512,
    SECTORS_PER_CLUSTER_MAX = 128,
    FAT12_CLUSTERS_BELOW = 4085,
    FAT16_CLUSTERS_BELOW = 65525,
    FAT32_VALUE_MASK = 0x0FFFFFFF,  // the top four bits are reserved
    FAT32_FIRST_BAD = 0x0FFFFFF7,   // no cluster number reaches it
    ENTRY_BYTES = 32,
    FOLDER_BYTES_MAX = 65536 * ENTRY_BYTES, // DOS's limit on a folder
    BOOT_FIELDS_BYTES = 64,
    LONG_PIECE_UNITS = 13,
    LONG_PIECES_MAX = FAT_LONG_NAME_UNITS / LONG_PIECE_UNITS,
    LONG_LAST_PIECE = 0x40,
    DELETED = 0xE5,
    STORED_E5 = 0x05,               // a name that begins with 0xE5 keeps 0x05 there
    ATTRIBUTE_VOLUME = 0x08,
    ATTRIBUTE_FOLDER = 0x10,
    ATTRIBUTES_LONG_PIECE = 0x0F,   // read-only, hidden, system and volume together
    ATTRIBUTES_KNOWN = 0x3F
};

// What a boot sector (or the DOS 1.x table) says of a volume, before checks.
struct VolumeLayout {
    uint32_t bytes_per_sector;
    uint32_t sectors_per_cluster;
    uint32_t reserved_sectors;
    uint32_t fat_count;
    uint32_t root_entries;
    uint32_t total_sectors;
    uint32_t fat_sectors;
    uint32_t media;
    bool fat32_layout;      // the 16-bit FAT size was 0: FAT32's fields follow
    uint32_t active_fat;    // FAT32 with mirroring off: the one FAT in use
    uint32_t root_cluster;
};

// Floppies formatted before the BPB existed, told apart by the media byte
// in the FAT's first byte and by the image's size.
struct FloppyGeometry {
    uint8_t media;
    uint32_t total_sectors;
    uint8_t sectors_per_cluster;
    uint8_t fat_sectors;
    uint16_t root_entries;
};

static const FloppyGeometry BPB_LESS_FLOPPIES[] = {
    { 0xFE, 320, 1, 1, 64 },   // 160K, 5.25" single-sided
    { 0xFC, 360, 1, 2, 64 },   // 180K, 5.25" single-sided
    { 0xFF, 640, 2, 1, 112 },  // 320K, 5.25" double-sided
    { 0xFD, 720, 2, 2, 112 },  // 360K, 5.25" double-sided
    { 0xF9, 1440, 2, 3, 112 }, // 720K, 3.5"
    { 0xF9, 2400, 1, 7, 224 }, // 1.2M, 5.25"
    { 0xF0, 2880, 1, 9, 224 }, // 1.44M, 3.5"
};

static bool is_cluster(const FatGeometry *geometry, uint32_t value)
{
    return value >= 2 && value - 2 < geometry->cluster_count;
}

static uint64_t cluster_offset(const FatGeometry *geometry, uint32_t cluster)
{
    return geometry->data_start + static_cast<uint64_t>(cluster - 2) * geometry->cluster_bytes;
}

// The window of `set` that holds the `length` bytes at `offset`, or else the
// one used longest ago, to be read again there.
static SourceWindow *fat_window_for(FatWindows *set, uint64_t offset, size_t length)
{
    int chosen = 0;
    for (int at = 0; at < FAT_WINDOWS; ++at) {
        const SourceWindow *window = &set->windows[at];
        if (offset >= window->start && offset + length <= window->start + window->length) {
            chosen = at;
            break;
        }
        if (set->last_used[at] < set->last_used[chosen])
            chosen = at;
    }
    set->last_used[chosen] = ++set->clock;
    return &set->windows[chosen];
}

enum ChainStep { CHAIN_BROKEN = -1, CHAIN_END = 0, CHAIN_GOES_ON = 1 };

// Where the chain goes after `cluster` (a checked cluster number): CHAIN_GOES_ON
// with `*next` a checked cluster number, CHAIN_END, or CHAIN_BROKEN (a free,
// bad or reserved value, a number past the last cluster, a FAT past the
// image's end).
static ChainStep next_cluster(const FatGeometry *geometry, FatWindows *windows, uint32_t cluster,
                              uint32_t *next)
{
    int bits = geometry->fat_bits;
    uint64_t offset = geometry->fat_start
                    + (bits == 12 ? cluster + cluster / 2 : uint64_t{ cluster } * (bits / 8));
    size_t length = bits == 32 ? 4 : 2;
    const unsigned char *bytes = source_window_bytes(
        geometry->source, fat_window_for(windows, offset, length), offset, length);
    if (bytes == nullptr)
        return CHAIN_BROKEN;
    uint32_t value = bits == 32 ? read_le32(bytes) & FAT32_VALUE_MASK : read_le16(bytes);
    if (bits == 12)
        value = (cluster & 1) ? value >> 4 : value & 0xFFF;
    uint32_t end_mark = bits == 12 ? 0xFF8 : bits == 16 ? 0xFFF8 : 0x0FFFFFF8;
    if (value >= end_mark)
        return CHAIN_END;
    if (!is_cluster(geometry, value))
        return CHAIN_BROKEN;
    *next = value;
    return CHAIN_GOES_ON;
}

// The fields any FAT volume's BPB holds within their ranges, whatever the
// volume's size says. Any count of FATs but none: mkfs.fat writes 1 to 4,
// mtools reads more, and the volume's size bounds it (set_geometry).
static bool bpb_fields_plausible(const VolumeLayout *layout)
{
    uint32_t sector = layout->bytes_per_sector;
    return power_of_two(sector) && sector >= SECTOR_BYTES_MIN && sector <= SECTOR_BYTES_MAX
        && power_of_two(layout->sectors_per_cluster)
        && layout->sectors_per_cluster <= SECTORS_PER_CLUSTER_MAX
        && layout->reserved_sectors != 0 && layout->fat_count != 0
        && (layout->media == 0xF0 || layout->media >= 0xF8);
}

// Checks `layout` whole and, when it holds, fills in `geometry` for the
// volume at `volume_start`.
static bool set_geometry(FatGeometry *geometry, uint64_t volume_start,
                         const VolumeLayout *layout)
{
    uint32_t sector = layout->bytes_per_sector;
    if (!bpb_fields_plausible(layout) || layout->fat_sectors == 0)
        return false;
    // A root count that ends inside a sector (mkfs.fat -S 2048 writes 224
    // entries): mtools, which writes such volumes, gives the root its whole
    // sectors alone and starts the data after them, and so does this
    // reader. A root of no whole sector holds nothing anyone wrote.
    uint64_t root_sectors = uint64_t{ layout->root_entries } * ENTRY_BYTES / sector;
    if (root_sectors == 0 && layout->root_entries != 0)
        return false;
    uint64_t system_sectors = layout->reserved_sectors
                            + uint64_t{ layout->fat_count } * layout->fat_sectors + root_sectors;
    if (system_sectors >= layout->total_sectors)
        return false;
    uint64_t clusters = (layout->total_sectors - system_sectors) / layout->sectors_per_cluster;
    int bits = clusters < FAT12_CLUSTERS_BELOW ? 12 : clusters < FAT16_CLUSTERS_BELOW ? 16 : 32;
    // FAT32 keeps its root in clusters, the others in a fixed area.
    if (clusters == 0 || (bits == 32) != layout->fat32_layout
        || (bits == 32) != (layout->root_entries == 0)
        || clusters + 2 > FAT32_FIRST_BAD)
        return false;
    uint64_t fat_bytes = uint64_t{ layout->fat_sectors } * sector;
    if (fat_bytes < ((clusters + 2) * static_cast<uint64_t>(bits) + 7) / 8
        || layout->active_fat >= layout->fat_count
        || (bits == 32 && (layout->root_cluster < 2 || layout->root_cluster - 2 >= clusters)))
        return false;
    // The system area must be there; clusters past the image's end are
    // damage only when something leads to them.
    uint64_t data_start = volume_start + system_sectors * sector;
    if (data_start > geometry->source->size)
        return false;

    geometry->volume_start = volume_start;
    geometry->cluster_bytes = sector * layout->sectors_per_cluster;
    geometry->fat_start = volume_start + uint64_t{ layout->reserved_sectors } * sector
                        + layout->active_fat * fat_bytes;
    geometry->root_start = data_start - root_sectors * sector;
    geometry->root_entries = static_cast<uint32_t>(root_sectors * sector / ENTRY_BYTES);
    geometry->root_cluster = layout->root_cluster;
    geometry->data_start = data_start;
    geometry->cluster_count = static_cast<uint32_t>(clusters);
    geometry->fat_bits = bits;
    return true;
}

// The BPB of the boot sector at `volume_start` into `layout`, unchecked:
// false when the source ends before it.
static bool read_bpb(const ByteSource *source, uint64_t volume_start, VolumeLayout *layout)
{
    unsigned char boot[BOOT_FIELDS_BYTES];
    if (!source_copy_exactly(source, volume_start, boot, sizeof boot))
        return false;
    layout->bytes_per_sector = read_le16(boot + 11);
    layout->sectors_per_cluster = boot[13];
    layout->reserved_sectors = read_le16(boot + 14);
    layout->fat_count = boot[16];
    layout->root_entries = read_le16(boot + 17);
    layout->total_sectors = read_le16(boot + 19) != 0 ? read_le16(boot + 19) : read_le32(boot + 32);
    layout->media = boot[21];
    layout->fat_sectors = read_le16(boot + 22);
    if (layout->fat_sectors == 0) {
        layout->fat32_layout = true;
        layout->fat_sectors = read_le32(boot + 36);
        uint32_t flags = read_le16(boot + 40);
        if (flags & 0x80)
            layout->active_fat = flags & 0x0F;
        layout->root_cluster = read_le32(boot + 44);
    }
    return true;
}

static bool read_boot_sector(FatGeometry *geometry, uint64_t volume_start)
{
    VolumeLayout layout = {};
    return read_bpb(geometry->source, volume_start, &layout)
        && set_geometry(geometry, volume_start, &layout);
}

// A floppy without a BPB: its FAT follows a one-sector boot record and
// begins with the media byte and two 0xFF.
static bool read_bpb_less_floppy(FatGeometry *geometry)
{
    unsigned char fat_head[3];
    if (!source_copy_exactly(geometry->source, DOS1_SECTOR_BYTES, fat_head, sizeof fat_head)
        || fat_head[1] != 0xFF || fat_head[2] != 0xFF)
        return false;
    for (const FloppyGeometry &floppy : BPB_LESS_FLOPPIES) {
        if (floppy.media != fat_head[0]
            || geometry->source->size != uint64_t{ floppy.total_sectors } * DOS1_SECTOR_BYTES)
            continue;
        VolumeLayout layout = {};
        layout.bytes_per_sector = DOS1_SECTOR_BYTES;
        layout.sectors_per_cluster = floppy.sectors_per_cluster;
        layout.reserved_sectors = 1;
        layout.fat_count = 2;
        layout.root_entries = floppy.root_entries;
        layout.total_sectors = floppy.total_sectors;
        layout.fat_sectors = floppy.fat_sectors;
        layout.media = floppy.media;
        return set_geometry(geometry, 0, &layout);
    }
    return false;
}

// The clusters of the folder chain from `first`, bounded by DOS's folder
// size and by what is left of all folders' clusters: 0 for a chain that
// breaks or runs past either bound (a loop does).
static uint32_t folder_chain_length(FatWalk *walk, uint32_t first)
{
    const FatGeometry *geometry = &walk->geometry;
    uint32_t bound = FOLDER_BYTES_MAX / geometry->cluster_bytes;
    if (bound > walk->folder_clusters_left)
        bound = walk->folder_clusters_left;
    uint32_t cluster = first;
    for (uint32_t length = 1; length <= bound; ++length) {
        ChainStep step = next_cluster(geometry, &walk->fat_windows, cluster, &cluster);
        if (step == CHAIN_BROKEN)
            return 0;
        if (step == CHAIN_END) {
            walk->folder_clusters_left -= length;
            return length;
        }
    }
    return 0;
}

static void start_level(FatWalk *walk, uint32_t first_cluster, uint32_t clusters,
                        uint8_t attributes)
{
    FatFolderLevel *level = &walk->levels[walk->depth];
    level->first_cluster = first_cluster;
    level->cluster = first_cluster;
    level->index = 0;
    level->clusters_left = clusters - 1;
    level->attributes = attributes;
    level->short_length = static_cast<uint16_t>(strlen(walk->short_path));
    level->long_length = static_cast<uint16_t>(strlen(walk->long_path));
}

bool fat_boot_sector_at(const ByteSource *source, uint64_t volume_start)
{
    FatGeometry geometry = {};
    geometry.source = source;
    return read_boot_sector(&geometry, volume_start);
}

bool fat_bpb_seen_at(const ByteSource *source, uint64_t volume_start)
{
    VolumeLayout layout = {};
    return read_bpb(source, volume_start, &layout) && bpb_fields_plausible(&layout);
}

// Sets the walk at the root folder's first entry once its geometry is known.
static ReaderResult start_walk(FatWalk *walk)
{
    const FatGeometry *geometry = &walk->geometry;
    walk->folder_clusters_left = geometry->cluster_count;
    walk->file_steps_left = uint64_t{ FILE_STEPS_PER_CLUSTER } * geometry->cluster_count;
    if (geometry->fat_bits != 32) {
        start_level(walk, 0, 1, 0);
        return READER_OK;
    }
    uint32_t clusters = folder_chain_length(walk, geometry->root_cluster);
    if (clusters == 0)
        return READER_FAILED;
    start_level(walk, geometry->root_cluster, clusters, 0);
    return READER_OK;
}

ReaderResult fat_open(FatWalk *walk, const ByteSource *source, uint64_t volume_start)
{
    memset(walk, 0, sizeof *walk);
    walk->geometry.source = source;
    if (!read_boot_sector(&walk->geometry, volume_start))
        return READER_FAILED;
    return start_walk(walk);
}

ReaderResult fat_open_without_bpb(FatWalk *walk, const ByteSource *source)
{
    memset(walk, 0, sizeof *walk);
    walk->geometry.source = source;
    if (!read_bpb_less_floppy(&walk->geometry))
        return READER_FAILED;
    return start_walk(walk);
}

// The next 32-byte entry of the folder being read: 1 with `*bytes` set, 0 at
// the folder's end, -1 when it cannot be read.
static int next_raw_entry(FatWalk *walk, const unsigned char **bytes)
{
    const FatGeometry *geometry = &walk->geometry;
    FatFolderLevel *level = &walk->levels[walk->depth];
    uint64_t offset;
    if (level->first_cluster == 0) {
        if (level->index >= geometry->root_entries)
            return 0;
        offset = geometry->root_start + uint64_t{ level->index } * ENTRY_BYTES;
    } else {
        if (level->index == geometry->cluster_bytes / ENTRY_BYTES) {
            if (level->clusters_left == 0)
                return 0;
            if (next_cluster(geometry, &walk->fat_windows, level->cluster, &level->cluster)
                != CHAIN_GOES_ON)
                return -1;
            level->clusters_left--;
            level->index = 0;
        }
        offset = cluster_offset(geometry, level->cluster) + uint64_t{ level->index } * ENTRY_BYTES;
    }
    *bytes = source_window_bytes(geometry->source, &walk->folder_window, offset, ENTRY_BYTES);
    if (*bytes == nullptr)
        return -1;
    level->index++;
    return 1;
}

static void forget_long_name(FatWalk *walk)
{
    walk->long_next = 0;
    walk->long_whole = false;
}

// A VFAT long name comes as numbered pieces before its 8.3 entry, the last
// piece first, each carrying the 8.3 name's checksum; a piece out of
// sequence drops the name.
static void take_long_piece(FatWalk *walk, const unsigned char *entry)
{
    int number = entry[0] & ~LONG_LAST_PIECE;
    bool starts = (entry[0] & LONG_LAST_PIECE) != 0;
    if (number < 1 || number > LONG_PIECES_MAX || entry[12] != 0 || read_le16(entry + 26) != 0
        || (!starts && (number != walk->long_next || entry[13] != walk->long_checksum))) {
        forget_long_name(walk);
        return;
    }
    if (starts) {
        walk->long_checksum = entry[13];
        for (int unit = 0; unit < FAT_LONG_NAME_UNITS; ++unit)
            walk->long_name[unit] = 0;
    }
    // Where a piece keeps its 13 UTF-16 units, around its attribute byte,
    // checksum and cluster field.
    static const int UNIT_PLACES[LONG_PIECE_UNITS] = {
        1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30
    };
    uint16_t *units = walk->long_name + (number - 1) * LONG_PIECE_UNITS;
    for (int unit = 0; unit < LONG_PIECE_UNITS; ++unit)
        units[unit] = static_cast<uint16_t>(read_le16(entry + UNIT_PLACES[unit]));
    walk->long_next = number - 1;
    walk->long_whole = number == 1;
}

static uint8_t short_name_checksum(const unsigned char *name)
{
    uint8_t sum = 0;
    for (int i = 0; i < 11; ++i)
        sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + name[i]);
    return sum;
}

// A control character or a path separator: no 8.3 name holds one.
static bool is_name_character(uint32_t character)
{
    return character >= 0x20 && character != '/' && character != '\\';
}

// A long name may hold a '/' that DOS or Windows would not let it: the
// walk tells it apart from the ones between folders, and the listing
// shows it for what it is.
static bool is_long_name_character(uint32_t character)
{
    return is_name_character(character) || character == '/';
}

static bool ends_long_name(uint16_t unit)
{
    return unit == 0x0000 || unit == 0xFFFF;
}

// The long name gathered (up to its 0x0000, or the 0xFFFF that pads a
// piece), as UTF-8, into `text` (room for 3 bytes a unit and a NUL): its
// length, or 0 when it is empty or holds a unit no name may (a control
// character, a '\\', half a surrogate pair, a U+0000 that more of the
// name follows).
static size_t long_name_text(const FatWalk *walk, char *text)
{
    int units = 0;
    while (units < FAT_LONG_NAME_UNITS && !ends_long_name(walk->long_name[units]))
        ++units;
    for (int i = units; i < FAT_LONG_NAME_UNITS; ++i)
        if (!ends_long_name(walk->long_name[i]))
            return 0;
    for (int i = 0; i < units; ++i)
        if (!is_long_name_character(walk->long_name[i]))
            return 0;
    return utf8_of_utf16(walk->long_name, static_cast<size_t>(units), text);
}

// The 8.3 name as stored, "NAME.EXT" or "NAME": its length, or 0 when it
// is blank or holds a character no name may.
static size_t short_name_text(const unsigned char *entry, char *text)
{
    unsigned char name[11];
    memcpy(name, entry, sizeof name);
    if (name[0] == STORED_E5)
        name[0] = DELETED;
    int base_end = 8;
    while (base_end > 0 && name[base_end - 1] == ' ')
        --base_end;
    int extension_end = 11;
    while (extension_end > 8 && name[extension_end - 1] == ' ')
        --extension_end;
    if (base_end == 0)
        return 0;
    size_t length = 0;
    for (int i = 0; i < extension_end; ++i) {
        if (i >= base_end && i < 8)
            continue; // the base's trailing spaces
        if (i == 8)
            text[length++] = '.';
        if (!is_name_character(name[i]))
            return 0;
        text[length++] = static_cast<char>(name[i]);
    }
    text[length] = '\0';
    return length;
}

// A short name as Windows NT and Linux show it: the base or the extension
// in lower case where the entry's case flags (byte 12, set by NT and by
// mtools for a name given all in lower case) say so.
static void shown_in_case(const unsigned char *entry, char *name)
{
    const uint8_t LOWER_BASE = 0x08, LOWER_EXTENSION = 0x10;
    bool lower = (entry[12] & LOWER_BASE) != 0;
    for (char *at = name; *at != '\0'; ++at) {
        if (*at == '.')
            lower = (entry[12] & LOWER_EXTENSION) != 0;
        else if (lower && *at >= 'A' && *at <= 'Z')
            *at = static_cast<char>(*at - 'A' + 'a');
    }
}

// `folder` and `name` joined by '/' into `path` (`name` alone at the root),
// cut to FAT_PATH_CAPACITY - 1 bytes when it does not fit.
static void join_path(char *path, const char *folder, size_t folder_length, const char *name,
                      size_t name_length)
{
    size_t separator = folder_length > 0 ? 1 : 0;
    size_t length = folder_length + separator + name_length;
    if (length >= FAT_PATH_CAPACITY)
        length = FAT_PATH_CAPACITY - 1; // no folder's path is longer
    memmove(path, folder, folder_length);
    if (separator && folder_length < length)
        path[folder_length] = '/';
    if (folder_length + separator < length)
        memcpy(path + folder_length + separator, name, length - folder_length - separator);
    path[length] = '\0';
}

// The '/' of the entry's long path, its folder's as the walk has them and
// those of its own name, which starts after `folder_length` bytes.
static void mark_long_name_slashes(const FatWalk *walk, FatEntry *entry, size_t folder_length)
{
    memcpy(entry->long_slashes, walk->long_slashes, sizeof entry->long_slashes);
    size_t name_start = folder_length > 0 ? folder_length + 1 : 0;
    for (size_t at = folder_length; entry->long_path[at] != '\0'; ++at)
        set_slash_in_name(entry->long_slashes, at, at >= name_start && entry->long_path[at] == '/');
}

// Makes the folder `entry` names the one being read: false when it cannot
// be (too deep, no cluster of the volume, one of the folders it lies in, a
// broken chain).
static bool enter_folder(FatWalk *walk, const FatEntry *entry)
{
    uint32_t first = entry->first_cluster;
    if (walk->depth + 1 >= FAT_LEVELS_MAX || !is_cluster(&walk->geometry, first))
        return false;
    for (int level = 0; level <= walk->depth; ++level)
        if (walk->levels[level].first_cluster == first)
            return false;
    uint32_t clusters = folder_chain_length(walk, first);
    if (clusters == 0)
        return false;
    uint8_t attributes = walk->levels[walk->depth].attributes
                       | (entry->attributes & (FAT_ATTRIBUTE_HIDDEN | FAT_ATTRIBUTE_SYSTEM));
    strcpy(walk->short_path, entry->short_path);
    strcpy(walk->long_path, entry->long_path);
    memcpy(walk->long_slashes, entry->long_slashes, sizeof walk->long_slashes);
    walk->depth++;
    start_level(walk, first, clusters, attributes);
    return true;
}

static ReaderResult walk_damaged(FatWalk *walk)
{
    walk->damaged = true;
    return READER_FAILED;
}

static void leave_folder(FatWalk *walk)
{
    walk->depth--;
    if (walk->depth >= 0) {
        const FatFolderLevel *level = &walk->levels[walk->depth];
        walk->short_path[level->short_length] = '\0';
        walk->long_path[level->long_length] = '\0';
    }
    forget_long_name(walk);
}

ReaderResult fat_next(FatWalk *walk, FatEntry *entry)
{
    if (walk->damaged)
        return READER_FAILED;
    while (walk->depth >= 0) {
        const unsigned char *raw;
        int got = next_raw_entry(walk, &raw);
        if (got < 0)
            return walk_damaged(walk);
        if (got == 0 || raw[0] == 0x00) {
            leave_folder(walk);
            continue;
        }
        uint8_t attributes = raw[11];
        if (raw[0] != DELETED && (attributes & ATTRIBUTES_KNOWN) == ATTRIBUTES_LONG_PIECE) {
            take_long_piece(walk, raw);
            continue;
        }
        bool long_valid = walk->long_whole && walk->long_checksum == short_name_checksum(raw);
        forget_long_name(walk);
        if (raw[0] == DELETED || (attributes & ATTRIBUTE_VOLUME)
            || memcmp(raw, ".          ", 11) == 0 || memcmp(raw, "..         ", 11) == 0)
            continue;

        char short_name[13];
        char long_name[FAT_LONG_NAME_UNITS * 3 + 1];
        size_t short_length = short_name_text(raw, short_name);
        if (short_length == 0)
            return walk_damaged(walk);
        size_t long_length = long_valid ? long_name_text(walk, long_name) : 0;
        if (long_length == 0) {
            memcpy(long_name, short_name, short_length + 1);
            long_length = short_length;
            shown_in_case(raw, long_name);
        }
        const FatFolderLevel *level = &walk->levels[walk->depth];
        // A cut path still names a file: the walk reports it as too long.
        join_path(entry->short_path, walk->short_path, level->short_length, short_name,
                  short_length);
        join_path(entry->long_path, walk->long_path, level->long_length, long_name, long_length);
        mark_long_name_slashes(walk, entry, level->long_length);
        memcpy(entry->short_name, short_name, short_length + 1);
        entry->attributes = attributes;
        entry->folder_attributes = level->attributes;
        entry->size = read_le32(raw + 28);
        entry->first_cluster = read_le16(raw + 26);
        // FAT16 keeps other data in the high half's place.
        if (walk->geometry.fat_bits == 32)
            entry->first_cluster |= read_le16(raw + 20) << 16;
        if (!(attributes & ATTRIBUTE_FOLDER))
            return READER_OK;
        if (!enter_folder(walk, entry))
            return walk_damaged(walk);
    }
    return READER_END;
}

void fat_file_start(FatFile *file, const FatEntry *entry)
{
    file->size = entry->size;
    file->first_cluster = entry->first_cluster;
    file->offset = 0;
    file->started = false;
    file->end_checked = false;
}

// Checks the entry's first cluster, and that its size fits the volume,
// before its chain is first followed.
static bool start_chain(const FatGeometry *geometry, FatFile *file)
{
    if (file->started)
        return true;
    uint32_t last_index = (file->size - 1) / geometry->cluster_bytes;
    if (last_index >= geometry->cluster_count || !is_cluster(geometry, file->first_cluster))
        return false;
    file->cluster = file->first_cluster;
    file->index = 0;
    file->started = true;
    return true;
}

// Follows the chain to the cluster that holds `offset`, within the steps
// left to all files.
static bool reach_cluster(FatWalk *walk, FatFile *file, uint32_t offset)
{
    const FatGeometry *geometry = &walk->geometry;
    for (uint32_t target = offset / geometry->cluster_bytes; file->index < target; ++file->index) {
        if (walk->file_steps_left == 0) {
            walk->damaged = true;
            return false;
        }
        walk->file_steps_left--;
        if (next_cluster(geometry, &walk->fat_windows, file->cluster, &file->cluster)
            != CHAIN_GOES_ON)
            return false;
    }
    return true;
}

int fat_file_seek(FatWalk *walk, FatFile *file, uint32_t offset)
{
    if (offset <= file->offset)
        return 0;
    if (offset >= file->size) {
        file->offset = file->size;
        return 0;
    }
    const FatGeometry *geometry = &walk->geometry;
    if (!start_chain(geometry, file) || !reach_cluster(walk, file, offset))
        return -1;
    file->offset = offset;
    return 0;
}

long fat_file_read(FatWalk *walk, FatFile *file, unsigned char *buffer, size_t length)
{
    const FatGeometry *geometry = &walk->geometry;
    if (file->offset >= file->size || length == 0)
        return 0;
    if (length > file->size - file->offset)
        length = file->size - file->offset;
    if (!start_chain(geometry, file))
        return -1;
    uint32_t cluster_bytes = geometry->cluster_bytes;
    size_t done = 0;
    while (done < length) {
        if (!reach_cluster(walk, file, file->offset))
            return -1;
        uint32_t within = file->offset % cluster_bytes;
        size_t piece = cluster_bytes - within;
        if (piece > length - done)
            piece = length - done;
        if (!source_copy_exactly(geometry->source, cluster_offset(geometry, file->cluster) + within,
                                 buffer + done, piece))
            return -1;
        done += piece;
        file->offset += static_cast<uint32_t>(piece);
    }
    // The last cluster must end the chain: a chain longer than its size
    // goes somewhere it should not, a looped one forever.
    uint32_t after;
    if (!file->end_checked && file->index == (file->size - 1) / cluster_bytes) {
        if (next_cluster(geometry, &walk->fat_windows, file->cluster, &after) != CHAIN_END)
            return -1;
        file->end_checked = true;
    }
    return static_cast<long>(done);
}
