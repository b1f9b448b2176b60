#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "disks/fat_image.h"
#include "disks/partition_table.h"
#include "fat_bytes.h"
#include "file_bytes.h"
#include "temp_tree.h"

namespace {

enum { TAIL = 256, SECTOR = 512 };

// The first volume of a disk whose shape is unknown, as the tool opens it.
int open_disk(FatWalk *walk, const ByteSource *disk)
{
    const DiskGeometry unknown = { 0, 0, 0 };
    DiskVolumes volumes;
    return fat_open_disk(walk, disk, &unknown, &volumes);
}

// ---- Reading an image: from memory, or from a file through its descriptor.

enum ReadMode { FROM_MEMORY, FROM_FILE };
const ReadMode READ_MODES[] = { FROM_MEMORY, FROM_FILE };
const char *const READ_MODE_NAMES[] = { "memory", "file" };

// An image laid out for the reader the way `mode` says; the file lies in a
// temporary folder of its own.
struct OpenedImage {
    ByteSource input;
    TempTree tree;
    std::string bytes;
};

void open_image(OpenedImage *opened, const std::string &bytes, ReadMode mode)
{
    opened->bytes = bytes;
    if (mode == FROM_MEMORY) {
        source_open_memory(&opened->input,
                           reinterpret_cast<const unsigned char *>(opened->bytes.data()),
                           bytes.size());
        return;
    }
    opened->tree = make_temp_tree();
    write_file(opened->tree, "image", bytes);
    int fd = open((opened->tree.root + "/image").c_str(), O_RDONLY);
    EXPECT_LE(0, fd);
    EXPECT_EQ(0, source_open_file(&opened->input, fd));
}

void close_image(OpenedImage *opened)
{
    if (opened->input.fd >= 0) {
        close(opened->input.fd);
        source_close(&opened->input);
        remove_temp_tree(opened->tree);
    }
}

// Up to `length` bytes of `entry` from `offset`: the count, or -1 when its
// chain is broken on the way.
long read_at(FatWalk *walk, const FatEntry *entry, uint32_t offset, unsigned char *buffer,
             size_t length)
{
    std::unique_ptr<FatFile> file(new FatFile);
    fat_file_start(file.get(), entry);
    if (fat_file_seek(walk, file.get(), offset) != 0)
        return -1;
    return fat_file_read(walk, file.get(), buffer, length);
}

// The last (up to) 256 bytes of `entry`, as runs of equal bytes
// ("02*68 03*188"), "none" for an empty file or "broken".
std::string tail_runs(FatWalk *walk, const FatEntry *entry)
{
    unsigned char tail[TAIL];
    uint32_t offset = entry->size > TAIL ? entry->size - TAIL : 0;
    long got = read_at(walk, entry, offset, tail, sizeof tail);
    if (got < 0)
        return "broken";
    if (got == 0)
        return "none";
    std::string runs;
    for (long start = 0, end; start < got; start = end) {
        for (end = start; end < got && tail[end] == tail[start]; ++end) {
        }
        char run[32];
        snprintf(run, sizeof run, "%s%02x*%ld", start > 0 ? " " : "", tail[start], end - start);
        runs += run;
    }
    return runs;
}

// A line for each file the walk returns ("SHORT|LONG a=20 f=00 size=700
// tail=02*68 03*188"), then how the walk ended.
// The long path with each '/' that a name holds as "{/}".
std::string with_slashes_in_names(const FatEntry &entry)
{
    std::string shown;
    for (size_t at = 0; entry.long_path[at] != '\0'; ++at)
        shown += is_slash_in_name(entry.long_slashes, at) ? std::string("{/}")
                                                          : std::string(1, entry.long_path[at]);
    return shown;
}

std::string walk_listing(const std::string &bytes, ReadMode mode)
{
    OpenedImage opened;
    open_image(&opened, bytes, mode);
    std::unique_ptr<FatWalk> walk(new FatWalk);
    std::string listing;
    if (open_disk(walk.get(), &opened.input) != READER_OK) {
        close_image(&opened);
        return "NOT FAT\n";
    }
    FatEntry entry;
    int result;
    while ((result = fat_next(walk.get(), &entry)) == READER_OK) {
        char line[FAT_PATH_CAPACITY * 4 + 400];
        snprintf(line, sizeof line, "%s|%s a=%02x f=%02x size=%u tail=%s\n", entry.short_path,
                 with_slashes_in_names(entry).c_str(), entry.attributes,
                 entry.folder_attributes, entry.size, tail_runs(walk.get(), &entry).c_str());
        listing += line;
    }
    listing += result == READER_END ? "END\n" : result == READER_FAILED ? "DAMAGED\n" : "?\n";
    // Damage sticks.
    if (result == READER_FAILED && fat_next(walk.get(), &entry) != READER_FAILED)
        listing += "damage forgotten\n";
    close_image(&opened);
    return listing;
}

// ---- A FAT12 volume built byte by byte: 512-byte sectors, one a cluster,
// one reserved sector, two FATs of one sector, 16 root entries, 100 sectors
// (clusters 2 to 97). Its size fits no BPB-less floppy.

enum {
    BUILT_SECTORS = 100,
    BUILT_FATS = 512,
    BUILT_ROOT = 3 * SECTOR,
    BUILT_DATA = 4 * SECTOR,
    BUILT_LAST_CLUSTER = 97,
    FAT12_END = 0xFFF
};

// Sets the FAT12 entry of `cluster` in both FATs.
void set_fat12(std::string &image, size_t fats, int fat_sectors, uint32_t cluster,
               uint32_t value)
{
    for (int copy = 0; copy < 2; ++copy) {
        size_t at = fats + copy * fat_sectors * SECTOR + cluster + cluster / 2;
        unsigned char low = static_cast<unsigned char>(image[at]);
        unsigned char high = static_cast<unsigned char>(image[at + 1]);
        if (cluster & 1) {
            low = static_cast<unsigned char>((low & 0x0F) | (value & 0x0F) << 4);
            high = static_cast<unsigned char>(value >> 4);
        } else {
            low = static_cast<unsigned char>(value & 0xFF);
            high = static_cast<unsigned char>((high & 0xF0) | value >> 8);
        }
        image[at] = static_cast<char>(low);
        image[at + 1] = static_cast<char>(high);
    }
}

void link(std::string &image, std::initializer_list<uint32_t> clusters)
{
    const uint32_t *cluster = clusters.begin();
    for (; cluster + 1 < clusters.end(); ++cluster)
        set_fat12(image, BUILT_FATS, 1, *cluster, cluster[1]);
    set_fat12(image, BUILT_FATS, 1, *cluster, FAT12_END);
}

size_t root_slot(int index)
{
    return BUILT_ROOT + static_cast<size_t>(index) * 32;
}

size_t cluster_start(uint32_t cluster)
{
    return BUILT_DATA + static_cast<size_t>(cluster - 2) * SECTOR;
}

size_t cluster_slot(uint32_t cluster, int index)
{
    return cluster_start(cluster) + static_cast<size_t>(index) * 32;
}

// An 8.3 entry; `name` is the 11 bytes as stored.
void put_entry(std::string &image, size_t slot, const char *name, uint8_t attributes,
               uint32_t cluster, uint32_t size)
{
    image.replace(slot, 11, name, 11);
    image[slot + 11] = static_cast<char>(attributes);
    put16(image, slot + 26, cluster);
    put32(image, slot + 28, size);
}

// Each cluster's bytes hold its own number, so a tail shows where it came from.
void fill_cluster(std::string &image, uint32_t cluster)
{
    image.replace(cluster_start(cluster), SECTOR, SECTOR, static_cast<char>(cluster));
}

uint8_t name_checksum(const char *name)
{
    uint8_t sum = 0;
    for (int i = 0; i < 11; ++i)
        sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + static_cast<uint8_t>(name[i]));
    return sum;
}

// The VFAT pieces of `long_name` (ASCII) for the 8.3 `name`, from `slot`
// on, last piece first; `skip_piece` leaves that piece out. The offset of
// the 8.3 entry that must follow.
size_t put_long_name(std::string &image, size_t slot, const std::string &long_name,
                     const char *name, int skip_piece = 0)
{
    static const int PLACES[13] = { 1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30 };
    std::vector<uint32_t> units(long_name.begin(), long_name.end());
    if (units.size() % 13 != 0)
        units.push_back(0);
    while (units.size() % 13 != 0)
        units.push_back(0xFFFF);
    int pieces = static_cast<int>(units.size() / 13);
    for (int piece = pieces; piece >= 1; --piece) {
        if (piece == skip_piece)
            continue;
        std::string entry(32, '\0');
        entry[0] = static_cast<char>(piece | (piece == pieces ? 0x40 : 0));
        entry[11] = 0x0F;
        entry[13] = static_cast<char>(name_checksum(name));
        for (int unit = 0; unit < 13; ++unit)
            put16(entry, PLACES[unit], units[(piece - 1) * 13 + unit]);
        image.replace(slot, 32, entry);
        slot += 32;
    }
    return slot;
}

std::string built_volume()
{
    std::string image(BUILT_SECTORS * SECTOR, '\0');
    put_boot_sector(image, "TESTDISK", SECTOR, BUILT_SECTORS, 2);
    put16(image, 510, 0xAA55);
    set_fat12(image, BUILT_FATS, 1, 0, 0xFF8);
    set_fat12(image, BUILT_FATS, 1, 1, 0xFFF);
    return image;
}

// ---- Walks over built volumes.

void build_entries(std::string &image)
{
    put_entry(image, root_slot(0), "TESTDISK   ", 0x08, 0, 0); // the volume label
    put_entry(image, root_slot(1), "\xE5OLD    COM", 0x20, 9, 5);
    put_entry(image, root_slot(2), "PAC     COM", 0x20, 2, 700);
    put16(image, root_slot(2) + 20, 1); // FAT32's high half; FAT12 keeps other data there
    link(image, { 2, 3 });
    fill_cluster(image, 2);
    fill_cluster(image, 3);
    put_entry(image, root_slot(3), "GAMES      ", 0x10, 4, 0);
    link(image, { 4 });
    put_entry(image, cluster_slot(4, 0), ".          ", 0x10, 4, 0);
    put_entry(image, cluster_slot(4, 1), "..         ", 0x10, 0, 0);
    size_t slot = put_long_name(image, cluster_slot(4, 2), "Pac Man.com", "PACMAN~1COM");
    put_entry(image, slot, "PACMAN~1COM", 0x20, 5, 10);
    link(image, { 5 });
    fill_cluster(image, 5);
    put_entry(image, slot + 32, "SUB        ", 0x12, 8, 0); // a hidden folder
    link(image, { 8 });
    put_entry(image, cluster_slot(8, 0), "INNER   COM", 0x20, 0, 0);
    put_entry(image, root_slot(4), "HIDDEN  COM", 0x22, 6, 1);
    link(image, { 6 });
    fill_cluster(image, 6);
    put_entry(image, root_slot(5), "SYSTEM  COM", 0x04, 0, 0);
    put_entry(image, root_slot(6), "\x05" "BC     COM", 0x20, 7, 3); // stands for 0xE5
    link(image, { 7 });
    fill_cluster(image, 7);
    put_entry(image, root_slot(7), "README     ", 0x20, 0, 0);
    // root_slot(8) stays 0x00: the end of the folder.
    put_entry(image, root_slot(9), "AFTER   COM", 0x20, 0, 0);
}

void build_long_names(std::string &image)
{
    size_t slot = put_long_name(image, root_slot(0), "A long file name.com", "ALONGF~1COM");
    put_entry(image, slot, "ALONGF~1COM", 0x20, 0, 0);
    slot = put_long_name(image, slot + 32, "Wrong sum.com", "NOTTHIS COM");
    put_entry(image, slot, "WRONGS~1COM", 0x20, 0, 0);
    slot = put_long_name(image, slot + 32, "Thirty characters of long name", "GAPPED~1COM", 2);
    put_entry(image, slot, "GAPPED~1COM", 0x20, 0, 0);
    slot = put_long_name(image, slot + 32, "a/b.com", "AB~1    COM");
    put_entry(image, slot, "AB~1    COM", 0x20, 0, 0);
    slot = put_long_name(image, slot + 32, "a\\b.com", "AB~2    COM");
    put_entry(image, slot, "AB~2    COM", 0x20, 0, 0);
    // A long name whose 8.3 entry was deleted is nobody's.
    slot = put_long_name(image, slot + 32, "Orphan.com", "PLAIN   COM");
    put_entry(image, slot, "\xE5LAIN   COM", 0x20, 0, 0);
    put_entry(image, slot + 32, "PLAIN   COM", 0x20, 0, 0);
}

// A folder named with a '/', '/' between folders after it, and names
// after the folder that hold none.
void build_folder_named_with_slash(std::string &image)
{
    size_t slot = put_long_name(image, root_slot(0), "x/y", "XY~1       ");
    put_entry(image, slot, "XY~1       ", 0x10, 2, 0);
    put_entry(image, slot + 32, "ROOT    COM", 0x20, 0, 0);
    link(image, { 2 });
    slot = put_long_name(image, cluster_slot(2, 0), "in/side.com", "INSIDE~1COM");
    put_entry(image, slot, "INSIDE~1COM", 0x20, 0, 0);
    slot = put_long_name(image, slot + 32, "Sub", "SUB        ");
    put_entry(image, slot, "SUB        ", 0x10, 3, 0);
    link(image, { 3 });
    put_entry(image, cluster_slot(3, 0), "DEEP    COM", 0x20, 0, 0);
    put_entry(image, slot + 32, "LAST    COM", 0x20, 0, 0);
}

// More name after a U+0000 makes a long name none; U+0000 in the padding's
// place is padding.
void build_nul_long_names(std::string &image)
{
    size_t slot = put_long_name(image, root_slot(0), std::string("a\0b.com", 7), "NUL     COM");
    put_entry(image, slot, "NUL     COM", 0x20, 0, 0);
    slot = put_long_name(image, slot + 32, std::string("Zeros.com\0\0\0\0", 13), "ZEROS   COM");
    put_entry(image, slot, "ZEROS   COM", 0x20, 0, 0);
    slot = put_long_name(image, slot + 32, std::string("Fifteen\0" "chars", 13), "FIFTEE~1COM");
    put_entry(image, slot, "FIFTEE~1COM", 0x20, 0, 0);
}

void build_broken_chains(std::string &image)
{
    put_entry(image, root_slot(0), "OUTSIDE COM", 0x20, BUILT_LAST_CLUSTER + 1, 10);
    put_entry(image, root_slot(1), "LOOP    COM", 0x20, 2, 3 * SECTOR);
    set_fat12(image, BUILT_FATS, 1, 2, 3);
    set_fat12(image, BUILT_FATS, 1, 3, 2);
    put_entry(image, root_slot(2), "SHORT   COM", 0x20, 4, 3 * SECTOR);
    link(image, { 4 });
    put_entry(image, root_slot(3), "LONG    COM", 0x20, 5, SECTOR);
    link(image, { 5, 6 });
    put_entry(image, root_slot(4), "TOFREE  COM", 0x20, 7, 2 * SECTOR);
    put_entry(image, root_slot(5), "TOBAD   COM", 0x20, 8, 2 * SECTOR);
    set_fat12(image, BUILT_FATS, 1, 8, 0xFF7);
    put_entry(image, root_slot(6), "GOOD    COM", 0x20, 9, 2 * SECTOR);
    link(image, { 9, 11 });
    fill_cluster(image, 11);
}

void build_folder_loop(std::string &image)
{
    put_entry(image, root_slot(0), "GAMES      ", 0x10, 2, 0);
    link(image, { 2 });
    put_entry(image, cluster_slot(2, 0), "A       COM", 0x20, 0, 0);
    put_entry(image, cluster_slot(2, 1), "BACK       ", 0x10, 2, 0);
}

void build_folder_chain_loop(std::string &image)
{
    put_entry(image, root_slot(0), "X       COM", 0x20, 0, 0);
    put_entry(image, root_slot(1), "GAMES      ", 0x10, 2, 0);
    set_fat12(image, BUILT_FATS, 1, 2, 3);
    set_fat12(image, BUILT_FATS, 1, 3, 2);
    put_entry(image, cluster_slot(2, 0), "A       COM", 0x20, 0, 0);
}

void build_folder_outside(std::string &image)
{
    put_entry(image, root_slot(0), "X       COM", 0x20, 0, 0);
    put_entry(image, root_slot(1), "GAMES      ", 0x10, BUILT_LAST_CLUSTER + 1, 0);
}

// `levels` folders "D" inside each other, the last holding X.COM.
void build_nested(std::string &image, int levels)
{
    put_entry(image, root_slot(0), "D          ", 0x10, 2, 0);
    for (int level = 1; level <= levels; ++level) {
        uint32_t cluster = static_cast<uint32_t>(level + 1);
        link(image, { cluster });
        if (level < levels)
            put_entry(image, cluster_slot(cluster, 0), "D          ", 0x10, cluster + 1, 0);
        else
            put_entry(image, cluster_slot(cluster, 0), "X       COM", 0x20, 0, 0);
    }
}

// Folders 40 deep: more than the 32 levels once read.
void build_deep(std::string &image)
{
    build_nested(image, 40);
}

// Sixteen folders share one cluster, which holds sixteen that share the
// next, and so on: as a tree, 16 to the 20th folders.
void build_shared_folders(std::string &image)
{
    for (int index = 0; index < 16; ++index) {
        put_entry(image, root_slot(index), "D          ", 0x10, 2, 0);
        for (uint32_t cluster = 2; cluster <= 20; ++cluster)
            put_entry(image, cluster_slot(cluster, index), "D          ", 0x10, cluster + 1, 0);
    }
    for (uint32_t cluster = 2; cluster <= 21; ++cluster)
        link(image, { cluster });
}

// The image ends at cluster 57; its BPB still says 100 sectors.
void build_cut_off(std::string &image)
{
    put_entry(image, root_slot(0), "BEFORE  COM", 0x20, 2, 10);
    link(image, { 2 });
    fill_cluster(image, 2);
    put_entry(image, root_slot(1), "PAST    COM", 0x20, 70, 10);
    link(image, { 70 });
    put_entry(image, root_slot(2), "GAMES      ", 0x10, 80, 0);
    link(image, { 80 });
    image.resize(60 * SECTOR);
}

// 20 root entries in 512-byte sectors: the root is its whole sector, the
// data follows it, and the entries past it (cluster 2's bytes) are none.
void build_odd_root_count(std::string &image)
{
    put16(image, 17, 20);
    for (int slot = 0; slot < 15; ++slot)
        put_entry(image, root_slot(slot), "\xE5" "ELETED    ", 0x20, 0, 0);
    put_entry(image, root_slot(15), "LAST    COM", 0x20, 2, 10);
    link(image, { 2 });
    fill_cluster(image, 2);
}

void build_control_byte_name(std::string &image)
{
    put_entry(image, root_slot(0), "A       COM", 0x20, 0, 0);
    put_entry(image, root_slot(1), "B\x01      COM", 0x20, 0, 0);
}

struct WalkCase {
    const char *what;
    void (*build)(std::string &image);
    const char *listing;
};

const WalkCase WALK_CASES[] = {
    { "files and folders; no labels, deleted entries, '.', '..', nor past a 0x00 entry",
      build_entries,
      "PAC.COM|PAC.COM a=20 f=00 size=700 tail=02*68 03*188\n"
      "GAMES/PACMAN~1.COM|GAMES/Pac Man.com a=20 f=00 size=10 tail=05*10\n"
      "GAMES/SUB/INNER.COM|GAMES/SUB/INNER.COM a=20 f=02 size=0 tail=none\n"
      "HIDDEN.COM|HIDDEN.COM a=22 f=00 size=1 tail=06*1\n"
      "SYSTEM.COM|SYSTEM.COM a=04 f=00 size=0 tail=none\n"
      "\xE5" "BC.COM|\xE5" "BC.COM a=20 f=00 size=3 tail=07*3\n"
      "README|README a=20 f=00 size=0 tail=none\n"
      "END\n" },
    { "long names: valid, wrong checksum, a piece missing, a '/' (told apart), a '\\', "
      "orphaned",
      build_long_names,
      "ALONGF~1.COM|A long file name.com a=20 f=00 size=0 tail=none\n"
      "WRONGS~1.COM|WRONGS~1.COM a=20 f=00 size=0 tail=none\n"
      "GAPPED~1.COM|GAPPED~1.COM a=20 f=00 size=0 tail=none\n"
      "AB~1.COM|a{/}b.com a=20 f=00 size=0 tail=none\n"
      "AB~2.COM|AB~2.COM a=20 f=00 size=0 tail=none\n"
      "PLAIN.COM|PLAIN.COM a=20 f=00 size=0 tail=none\n"
      "END\n" },
    { "a folder whose long name holds a '/'", build_folder_named_with_slash,
      "XY~1/INSIDE~1.COM|x{/}y/in{/}side.com a=20 f=00 size=0 tail=none\n"
      "XY~1/SUB/DEEP.COM|x{/}y/Sub/DEEP.COM a=20 f=00 size=0 tail=none\n"
      "XY~1/LAST.COM|x{/}y/LAST.COM a=20 f=00 size=0 tail=none\n"
      "ROOT.COM|ROOT.COM a=20 f=00 size=0 tail=none\n"
      "END\n" },
    { "long names holding U+0000: more name after it, only U+0000 after it, more in a whole piece",
      build_nul_long_names,
      "NUL.COM|NUL.COM a=20 f=00 size=0 tail=none\n"
      "ZEROS.COM|Zeros.com a=20 f=00 size=0 tail=none\n"
      "FIFTEE~1.COM|FIFTEE~1.COM a=20 f=00 size=0 tail=none\n"
      "END\n" },
    { "broken chains: out of range, looped, short, long, into a free or bad cluster",
      build_broken_chains,
      "OUTSIDE.COM|OUTSIDE.COM a=20 f=00 size=10 tail=broken\n"
      "LOOP.COM|LOOP.COM a=20 f=00 size=1536 tail=broken\n"
      "SHORT.COM|SHORT.COM a=20 f=00 size=1536 tail=broken\n"
      "LONG.COM|LONG.COM a=20 f=00 size=512 tail=broken\n"
      "TOFREE.COM|TOFREE.COM a=20 f=00 size=1024 tail=broken\n"
      "TOBAD.COM|TOBAD.COM a=20 f=00 size=1024 tail=broken\n"
      "GOOD.COM|GOOD.COM a=20 f=00 size=1024 tail=0b*256\n"
      "END\n" },
    { "a folder that holds itself",
      build_folder_loop,
      "GAMES/A.COM|GAMES/A.COM a=20 f=00 size=0 tail=none\n"
      "DAMAGED\n" },
    { "a folder whose chain loops: none of its entries",
      build_folder_chain_loop,
      "X.COM|X.COM a=20 f=00 size=0 tail=none\n"
      "DAMAGED\n" },
    { "a folder past the last cluster",
      build_folder_outside,
      "X.COM|X.COM a=20 f=00 size=0 tail=none\n"
      "DAMAGED\n" },
    { "folders 40 deep", build_deep,
      "D/D/D/D/D/D/D/D/D/D/D/D/D/D/D/D/D/D/D/D/D/D/D/D/D/D/D/D/D/D/D/D/D/D/D/D/D/D/D/D/X.COM|"
      "D/D/D/D/D/D/D/D/D/D/D/D/D/D/D/D/D/D/D/D/D/D/D/D/D/D/D/D/D/D/D/D/D/D/D/D/D/D/D/D/X.COM"
      " a=20 f=00 size=0 tail=none\n"
      "END\n" },
    { "folders sharing clusters cost no more than the clusters",
      build_shared_folders,
      "DAMAGED\n" },
    { "an image cut off inside its data",
      build_cut_off,
      "BEFORE.COM|BEFORE.COM a=20 f=00 size=10 tail=02*10\n"
      "PAST.COM|PAST.COM a=20 f=00 size=10 tail=broken\n"
      "DAMAGED\n" },
    { "a root count that ends inside a sector: its whole sectors, then the data",
      build_odd_root_count,
      "LAST.COM|LAST.COM a=20 f=00 size=10 tail=02*10\n"
      "END\n" },
    { "a control byte in an 8.3 name",
      build_control_byte_name,
      "A.COM|A.COM a=20 f=00 size=0 tail=none\n"
      "DAMAGED\n" },
};

TEST(FatWalk, ListsFilesAndStopsAtDamage)
{
    for (const WalkCase &c : WALK_CASES) {
        std::string image = built_volume();
        c.build(image);
        for (ReadMode mode : READ_MODES)
            EXPECT_EQ(c.listing, walk_listing(image, mode))
                << c.what << ", from " << READ_MODE_NAMES[mode];
    }
}

// ---- Folders as deep as a path holds, on a FAT12 volume of 700 sectors
// (clusters 2 to 693), three sectors a FAT.

enum { DEEP_SECTORS = 700, DEEP_FATS = SECTOR, DEEP_FAT_SECTORS = 3, DEEP_ROOT = 7 * SECTOR };

size_t deep_slot(uint32_t cluster, int index)
{
    return DEEP_ROOT + SECTOR + static_cast<size_t>(cluster - 2) * SECTOR
         + static_cast<size_t>(index) * 32;
}

// `levels` folders inside each other, named `folder` (as stored), each in
// its own cluster, the last holding X.COM, and AFTER.COM beside the first;
// the folder of level `loop_from` (0: none) holds BACK too, the folder of
// level `loop_to` once more.
std::string deep_volume(int levels, int loop_from = 0, int loop_to = 0,
                        const char *folder = "D          ")
{
    std::string image(DEEP_SECTORS * SECTOR, '\0');
    put_boot_sector(image, "DEEPDISK", SECTOR, DEEP_SECTORS, 2);
    put16(image, 22, DEEP_FAT_SECTORS);
    set_fat12(image, DEEP_FATS, DEEP_FAT_SECTORS, 0, 0xFF8);
    set_fat12(image, DEEP_FATS, DEEP_FAT_SECTORS, 1, 0xFFF);
    put_entry(image, DEEP_ROOT, folder, 0x10, 2, 0);
    put_entry(image, DEEP_ROOT + 32, "AFTER   COM", 0x20, 0, 0);
    for (int level = 1; level <= levels; ++level) {
        uint32_t cluster = static_cast<uint32_t>(level + 1);
        set_fat12(image, DEEP_FATS, DEEP_FAT_SECTORS, cluster, FAT12_END);
        if (level < levels)
            put_entry(image, deep_slot(cluster, 0), folder, 0x10, cluster + 1, 0);
        else
            put_entry(image, deep_slot(cluster, 0), "X       COM", 0x20, 0, 0);
        if (level == loop_from)
            put_entry(image, deep_slot(cluster, 1), "BACK       ", 0x10,
                      static_cast<uint32_t>(loop_to + 1), 0);
    }
    return image;
}

// The paths listed, each cut to its last `kept` bytes and followed by its
// length, then how the walk ended.
std::string deep_listing(const std::string &image, size_t kept)
{
    std::string walked = walk_listing(image, FROM_MEMORY);
    std::string listing;
    for (size_t start = 0, end; start < walked.size(); start = end + 1) {
        end = walked.find('\n', start);
        std::string path = walked.substr(start, std::min(walked.find('|', start), end) - start);
        listing += (path.size() > kept ? "~" + path.substr(path.size() - kept) : path) + " "
                 + std::to_string(path.size()) + "\n";
    }
    return listing;
}

TEST(FatWalk, ReadsFoldersAsDeepAsAPathHolds)
{
    const char *const after = "AFTER.COM 9\nEND 3\n";
    // 509 levels: "D/" 509 times and X.COM, 1,023 bytes.
    EXPECT_EQ(std::string("~D/D/X.COM 1023\n") + after, deep_listing(deep_volume(509), 9));
    // Longer paths of files are cut, one byte longer than a path inside a
    // container holds, and the walk goes on.
    EXPECT_EQ(std::string("~/D/D/X.CO 1024\n") + after, deep_listing(deep_volume(510), 9));
    EXPECT_EQ(std::string("~/D/D/D/D/ 1024\n") + after, deep_listing(deep_volume(512), 9));
    // A folder's path that does not fit is cut too: what it holds is told of.
    EXPECT_EQ(std::string("~DDDDDDD.D 1024\n") + after,
              deep_listing(deep_volume(80, 0, 0, "DDDDDDDDDDD"), 9));
    // The folder of level 513, deeper than any path a walk holds.
    EXPECT_EQ("DAMAGED 7\n", deep_listing(deep_volume(513), 9));
    // A folder of level 300 holding the one of level 100 again: its own
    // files once, then damage.
    EXPECT_EQ("~D/D/X.COM 605\nDAMAGED 7\n", deep_listing(deep_volume(300, 300, 100), 9));
    EXPECT_EQ("~D/D/X.COM 605\nDAMAGED 7\n", deep_listing(deep_volume(300, 300, 1), 9));
}

// ---- Boot sector checks, as patches to the built volume.

struct Patch {
    size_t offset;
    int width; // bytes; 0 for no patch
    uint32_t value;
};

struct OpenCase {
    const char *what;
    Patch patches[8];
    size_t image_size; // 0: as built; cut or grown before the patches
    int fat_bits;      // 0: not a FAT image
};

// 70000 sectors, 600 in each FAT, clusters from sector 1201: FAT32 by its
// cluster count. Its root cluster comes in the row, with the FAT entry
// that ends its chain.
#define FAT32_LAYOUT \
    { 19, 2, 0 }, { 32, 4, 70000 }, { 22, 2, 0 }, { 17, 2, 0 }, { 36, 4, 600 }
#define FIRST_FAT_ROOT_END { BUILT_FATS + 8, 4, 0x0FFFFFFF }
#define SECOND_FAT_ROOT_END { BUILT_FATS + 600 * SECTOR + 8, 4, 0x0FFFFFFF }

const OpenCase OPEN_CASES[] = {
    { "as built", {}, 0, 12 },
    { "sector of 128 bytes", { { 11, 2, 128 } }, 0, 0 },
    { "sector of 256 bytes, as PC-98 hard disks have", { { 11, 2, 256 } }, 0, 12 },
    { "sector of 8192 bytes", { { 11, 2, 8192 } }, 0, 0 },
    { "sector of 768 bytes", { { 11, 2, 768 } }, 0, 0 },
    { "no sectors a cluster", { { 13, 1, 0 } }, 0, 0 },
    { "three sectors a cluster", { { 13, 1, 3 } }, 0, 0 },
    { "no reserved sector", { { 14, 2, 0 } }, 0, 0 },
    { "no FAT", { { 16, 1, 0 } }, 0, 0 },
    { "three FATs, as mkfs.fat -f 3 writes: the root and the data move on", { { 16, 1, 3 } }, 0,
      12 },
    { "four FATs", { { 16, 1, 4 } }, 0, 12 },
    { "FATs that leave no data", { { 16, 1, 98 } }, 0, 0 },
    { "255 FATs", { { 16, 1, 255 } }, 0, 0 },
    { "a root count that ends inside a sector", { { 17, 2, 20 } }, 0, 12 },
    { "a root of less than a sector", { { 17, 2, 15 } }, 0, 0 },
    { "FAT12 without root entries", { { 17, 2, 0 } }, 0, 0 },
    { "no media byte", { { 21, 1, 0 } }, 0, 0 },
    { "media byte 0xF0", { { 21, 1, 0xF0 } }, 0, 12 },
    { "no total sectors", { { 19, 2, 0 } }, 0, 0 },
    { "total sectors in the 32-bit field", { { 19, 2, 0 }, { 32, 4, BUILT_SECTORS } }, 0, 12 },
    { "total sectors all system area", { { 19, 2, 4 } }, 0, 0 },
    { "FAT too small for its clusters", { { 19, 2, 2000 } }, 0, 0 },
    { "more sectors than the image holds: read as far as it goes", { { 19, 2, 200 } }, 0, 12 },
    { "FAT16 by its cluster count", { { 19, 2, 5000 }, { 22, 2, 20 } }, 0, 16 },
    { "FAT16 by its count, its FAT too small", { { 19, 2, 5000 } }, 0, 0 },
    { "FAT32 fields, FAT12 cluster count", { { 22, 2, 0 }, { 36, 4, 1 } }, 0, 0 },
    { "FAT32 whose FATs lie past the image",
      { FAT32_LAYOUT, { 44, 4, 2 }, FIRST_FAT_ROOT_END }, 0, 0 },
    { "FAT32 with its system area in the image",
      { FAT32_LAYOUT, { 44, 4, 2 }, FIRST_FAT_ROOT_END }, 1300 * SECTOR, 32 },
    { "FAT32 whose root is no cluster",
      { FAT32_LAYOUT, { 44, 4, 1 }, FIRST_FAT_ROOT_END }, 1300 * SECTOR, 0 },
    { "FAT32 whose root chain is broken",
      { FAT32_LAYOUT, { 44, 4, 2 }, SECOND_FAT_ROOT_END }, 1300 * SECTOR, 0 },
    { "FAT32 with mirroring off and the second FAT in use",
      { FAT32_LAYOUT, { 44, 4, 2 }, SECOND_FAT_ROOT_END, { 40, 2, 0x81 } }, 1300 * SECTOR, 32 },
    { "FAT32 with mirroring off and a third FAT in use",
      { FAT32_LAYOUT, { 44, 4, 2 }, SECOND_FAT_ROOT_END, { 40, 2, 0x82 } }, 1300 * SECTOR, 0 },
    { "the image cut inside the FATs", {}, 1000, 0 },
    { "the image cut at the root folder's end", {}, BUILT_DATA, 12 },
    { "the image cut inside the boot sector", {}, 40, 0 },
    { "an empty image", {}, 1, 0 },
};

TEST(FatOpen, ChecksEveryBootSectorField)
{
    for (const OpenCase &c : OPEN_CASES) {
        std::string image = built_volume();
        if (c.image_size != 0)
            image.resize(c.image_size);
        for (const Patch &patch : c.patches) {
            if (patch.width == 1)
                image[patch.offset] = static_cast<char>(patch.value);
            else if (patch.width == 2)
                put16(image, patch.offset, patch.value);
            else if (patch.width == 4)
                put32(image, patch.offset, patch.value);
        }
        ByteSource input;
        source_open_memory(&input, reinterpret_cast<const unsigned char *>(image.data()),
                           image.size());
        std::unique_ptr<FatWalk> walk(new FatWalk);
        int result = open_disk(walk.get(), &input);
        EXPECT_EQ(c.fat_bits != 0 ? READER_OK : READER_FAILED, result) << c.what;
        if (result == READER_OK) {
            EXPECT_EQ(c.fat_bits, walk->geometry.fat_bits) << c.what;
        }
    }
}

// ---- An MBR before the built volume.

struct PartitionCase {
    const char *what;
    uint8_t types[2];   // of the first two slots; the volume starts at sector 1
    uint8_t boot_flag;  // of the first slot
    bool readable;
};

const PartitionCase PARTITION_CASES[] = {
    { "FAT12", { 0x01, 0x00 }, 0x80, true },
    { "FAT16 below 32M", { 0x04, 0x00 }, 0x00, true },
    { "FAT16", { 0x06, 0x00 }, 0x00, true },
    { "FAT32", { 0x0B, 0x00 }, 0x00, true },
    { "FAT32, LBA", { 0x0C, 0x00 }, 0x00, true },
    { "FAT16, LBA", { 0x0E, 0x00 }, 0x00, true },
    { "hidden FAT12", { 0x11, 0x00 }, 0x00, true },
    { "hidden FAT16 below 32M", { 0x14, 0x00 }, 0x00, true },
    { "hidden FAT16", { 0x16, 0x00 }, 0x00, true },
    { "hidden FAT32", { 0x1B, 0x00 }, 0x00, true },
    { "hidden FAT32, LBA", { 0x1C, 0x00 }, 0x00, true },
    { "hidden FAT16, LBA", { 0x1E, 0x00 }, 0x00, true },
    { "a Linux partition first, then FAT", { 0x83, 0x06 }, 0x00, true },
    { "Linux only", { 0x83, 0x00 }, 0x00, false },
    { "an extended partition", { 0x05, 0x00 }, 0x00, false },
    { "a boot flag no table has", { 0x06, 0x00 }, 0x12, false },
};

TEST(FatOpen, TakesTheFirstFatPartition)
{
    for (const PartitionCase &c : PARTITION_CASES) {
        std::string image(SECTOR, '\0');
        for (int slot = 0; slot < 2; ++slot) {
            size_t entry = 446 + static_cast<size_t>(slot) * 16;
            image[entry + 4] = static_cast<char>(c.types[slot]);
            put32(image, entry + 8, slot == 0 && c.types[1] != 0 ? 300 : 1);
            put32(image, entry + 12, BUILT_SECTORS);
        }
        image[446] = static_cast<char>(c.boot_flag);
        put16(image, 510, 0xAA55);
        std::string volume = built_volume();
        build_entries(volume);
        image += volume;
        ByteSource input;
        source_open_memory(&input, reinterpret_cast<const unsigned char *>(image.data()),
                           image.size());
        std::unique_ptr<FatWalk> walk(new FatWalk);
        int result = open_disk(walk.get(), &input);
        EXPECT_EQ(c.readable ? READER_OK : READER_FAILED, result) << c.what;
        if (result != READER_OK)
            continue;
        EXPECT_EQ(uint64_t{ SECTOR }, walk->geometry.volume_start) << c.what;
        FatEntry entry;
        ASSERT_EQ(READER_OK, fat_next(walk.get(), &entry)) << c.what;
        EXPECT_STREQ("PAC.COM", entry.short_path) << c.what;
        EXPECT_EQ("02*68 03*188", tail_runs(walk.get(), &entry)) << c.what;
    }
}

// ---- Floppies without a BPB: geometry from the media byte and the size.

struct FloppyCase {
    const char *what;
    uint8_t media;
    size_t kib;
    int fat_sectors;
    int sectors_per_cluster;
    int root_sector; // where the published geometry puts the root folder
    int data_sector; // and cluster 2
};

const FloppyCase FLOPPY_CASES[] = {
    { "160K", 0xFE, 160, 1, 1, 3, 7 },
    { "180K", 0xFC, 180, 2, 1, 5, 9 },
    { "320K", 0xFF, 320, 1, 2, 3, 10 },
    { "360K", 0xFD, 360, 2, 2, 5, 12 },
    { "720K", 0xF9, 720, 3, 2, 7, 14 },
    { "1.2M", 0xF9, 1200, 7, 1, 15, 29 },
    { "1.44M", 0xF0, 1440, 9, 1, 19, 33 },
};

// A floppy as DOS 1.x formatted it: boot code where a BPB would be, and
// DOS1.COM of one cluster and ten bytes, each cluster filled with its number.
std::string bpb_less_floppy(const FloppyCase &c)
{
    std::string image(c.kib * 1024, '\xF6');
    image.replace(0, 3, "\xEB\x2F\x14");
    std::string fats(2 * c.fat_sectors * SECTOR, '\0');
    image.replace(SECTOR, fats.size(), fats);
    for (uint32_t cluster = 0; cluster < 4; ++cluster)
        set_fat12(image, SECTOR, c.fat_sectors, cluster,
                  cluster == 0 ? 0xF00u | c.media : cluster == 2 ? 3 : FAT12_END);
    std::string root(static_cast<size_t>(c.data_sector - c.root_sector) * SECTOR, '\0');
    image.replace(static_cast<size_t>(c.root_sector) * SECTOR, root.size(), root);
    size_t cluster_bytes = static_cast<size_t>(c.sectors_per_cluster) * SECTOR;
    put_entry(image, static_cast<size_t>(c.root_sector) * SECTOR, "DOS1    COM", 0x20, 2,
              static_cast<uint32_t>(cluster_bytes + 10));
    for (uint32_t cluster = 2; cluster < 5; ++cluster)
        image.replace(static_cast<size_t>(c.data_sector) * SECTOR + (cluster - 2) * cluster_bytes,
                      cluster_bytes, cluster_bytes, static_cast<char>(cluster));
    return image;
}

TEST(FatOpen, ReadsFloppiesWithoutBpb)
{
    for (const FloppyCase &c : FLOPPY_CASES) {
        std::string image = bpb_less_floppy(c);
        std::string size = std::to_string(c.sectors_per_cluster * SECTOR + 10);
        EXPECT_EQ("DOS1.COM|DOS1.COM a=20 f=00 size=" + size + " tail=02*246 03*10\nEND\n",
                  walk_listing(image, FROM_MEMORY))
            << c.what;
        std::string other_media = image;
        other_media[SECTOR] = static_cast<char>(c.media == 0xFE ? 0xFD : 0xFE);
        EXPECT_EQ("NOT FAT\n", walk_listing(other_media, FROM_MEMORY)) << c.what << ", other media";
        std::string longer = image + std::string(SECTOR, '\0');
        EXPECT_EQ("NOT FAT\n", walk_listing(longer, FROM_MEMORY)) << c.what << ", a sector more";
        std::string no_fat_mark = image;
        no_fat_mark[SECTOR + 2] = 0;
        EXPECT_EQ("NOT FAT\n", walk_listing(no_fat_mark, FROM_MEMORY)) << c.what << ", no 0xFF";
    }
}

// ---- Images made by mkfs.fat and mtools, partitioned by sfdisk.

// Runs `command` with the system tools' folders on the PATH and mtools
// taking images of any geometry: true when it exits 0.
bool run_tool(const std::string &command)
{
    std::string line = "PATH=\"$PATH:/usr/sbin:/sbin\" MTOOLS_SKIP_CHECK=1 " + command
                     + " >/dev/null 2>&1";
    return system(line.c_str()) == 0;
}

bool have_image_tools()
{
    for (const char *tool : { "mkfs.fat", "mcopy", "mmd", "mdel", "mattrib", "sfdisk", "truncate" })
        if (!run_tool(std::string("command -v ") + tool))
            return false;
    return true;
}

struct ToolCase {
    const char *what;
    const char *format;    // mkfs.fat's options
    size_t kib;            // of the image
    const char *partitions; // sfdisk's script, nullptr for none
    size_t volume_sector;  // where the volume starts
    size_t volume_kib;
    int fat_bits;
};

const ToolCase TOOL_CASES[] = {
    { "FAT12 floppy", "-F 12", 1440, nullptr, 0, 1440, 12 },
    { "FAT16 without partitions", "-F 16", 16 * 1024, nullptr, 0, 16 * 1024, 16 },
    { "FAT32 without partitions", "-F 32 -s 1", 40 * 1024, nullptr, 0, 40 * 1024, 32 },
    { "FAT16 in the second slot of an MBR", "-F 16", 24 * 1024,
      "start=34816, size=4096, type=83\nstart=2048, size=32768, type=6\n", 2048, 16 * 1024, 16 },
    { "FAT32 in an MBR", "-F 32 -s 1", 40 * 1024, "start=2048, size=73728, type=c\n", 2048,
      36 * 1024, 32 },
    { "FAT12 floppy of three FATs", "-F 12 -f 3", 1440, nullptr, 0, 1440, 12 },
    { "FAT16 of four FATs in an MBR", "-F 16 -f 4", 24 * 1024, "start=2048, size=32768, type=6\n",
      2048, 16 * 1024, 16 },
    { "FAT32 of three FATs", "-F 32 -s 1 -f 3", 40 * 1024, nullptr, 0, 40 * 1024, 32 },
    { "FAT12 floppy of 2048-byte sectors and 224 root entries", "-F 12 -S 2048", 1440, nullptr, 0,
      1440, 12 },
};

// The files put on every image, in the order of the walk (and of copying):
// GAMES and GAMES/DEEP come first. GAMES/FILLER.BIN is copied before
// SECOND.COM and deleted before SPLIT.COM, which may then fill its gap.
struct ToolFile {
    const char *path;
    const char *long_path;
    size_t size;
    uint8_t attributes;
};

const ToolFile TOOL_FILES[] = {
    { "GAMES/DEEP/INNER.COM", "GAMES/DEEP/INNER.COM", 1, 0x20 },
    { "GAMES/LONGNA~1.COM", "GAMES/Long Name Here.com", 3000, 0x20 },
    { "PAC.COM", "PAC.COM", 70000, 0x20 },
    { "HIDDEN.COM", "HIDDEN.COM", 300, 0x22 },
    { "SYSTEM.COM", "SYSTEM.COM", 0, 0x24 },
    { "SECOND.COM", "SECOND.COM", 100, 0x20 },
    { "SPLIT.COM", "SPLIT.COM", 300000, 0x20 },
};

std::string tool_file_bytes(const ToolFile &file)
{
    std::string bytes = file.size > TAIL ? com_image(file.size, "!too short memories", 7)
                                         : com_image(file.size);
    for (size_t i = 1; i + 8 < bytes.size(); i += 4093)
        bytes[i] = static_cast<char>('A' + i % 26); // no two clusters alike
    return bytes;
}

bool make_tool_image(const TempTree &tree, const ToolCase &c)
{
    std::string image = tree.root + "/disk.img";
    std::string volume = "'" + image + "@@" + std::to_string(c.volume_sector * SECTOR) + "'";
    std::string source = "'" + tree.root + "/file' ";
    bool made = run_tool("truncate -s " + std::to_string(c.kib) + "K '" + image + "'");
    if (made && c.partitions != nullptr)
        made = run_tool("printf '" + std::string(c.partitions) + "' | sfdisk -q '" + image + "'");
    made = made
        && run_tool("mkfs.fat " + std::string(c.format) + " -n TESTDISK --offset "
                    + std::to_string(c.volume_sector) + " '" + image + "' "
                    + std::to_string(c.volume_kib))
        && run_tool("mmd -i " + volume + " ::/GAMES ::/GAMES/DEEP");
    for (const ToolFile &file : TOOL_FILES) {
        if (strcmp(file.path, "SECOND.COM") == 0) {
            write_file(tree, "file", std::string(5000, 'f'));
            made = made && run_tool("mcopy -i " + volume + " " + source + "::/GAMES/FILLER.BIN");
        }
        if (strcmp(file.path, "SPLIT.COM") == 0)
            made = made && run_tool("mdel -i " + volume + " ::/GAMES/FILLER.BIN");
        write_file(tree, "file", tool_file_bytes(file));
        made = made
            && run_tool("mcopy -i " + volume + " " + source + "'::/" + file.long_path + "'");
    }
    return made && run_tool("mattrib -i " + volume + " +h ::/HIDDEN.COM")
        && run_tool("mattrib -i " + volume + " +s ::/SYSTEM.COM");
}

TEST(FatToolImages, ReadsWhatMkfsAndMtoolsWrote)
{
    if (!have_image_tools())
        GTEST_SKIP() << "needs mkfs.fat (dosfstools), mtools and sfdisk (fdisk)";
    for (const ToolCase &c : TOOL_CASES) {
        TempTree tree = make_temp_tree();
        ASSERT_TRUE(make_tool_image(tree, c)) << c.what;
        std::string bytes = file_bytes(tree.root + "/disk.img");
        for (ReadMode mode : READ_MODES) {
            OpenedImage opened;
            open_image(&opened, bytes, mode);
            std::unique_ptr<FatWalk> walk(new FatWalk);
            ASSERT_EQ(READER_OK, open_disk(walk.get(), &opened.input)) << c.what;
            EXPECT_EQ(c.fat_bits, walk->geometry.fat_bits) << c.what;
            EXPECT_EQ(c.volume_sector * SECTOR, walk->geometry.volume_start) << c.what;
            FatEntry entry;
            for (const ToolFile &file : TOOL_FILES) {
                std::string where = std::string(c.what) + ", " + file.path + ", from "
                                  + READ_MODE_NAMES[mode];
                ASSERT_EQ(READER_OK, fat_next(walk.get(), &entry)) << where;
                EXPECT_STREQ(file.path, entry.short_path) << where;
                EXPECT_STREQ(file.long_path, entry.long_path) << where;
                EXPECT_EQ(file.attributes, entry.attributes) << where;
                std::string expected = tool_file_bytes(file);
                ASSERT_EQ(expected.size(), entry.size) << where;
                std::string whole(expected.size() + 1, '\0');
                long got = read_at(walk.get(), &entry, 0,
                                    reinterpret_cast<unsigned char *>(&whole[0]), whole.size());
                ASSERT_EQ(static_cast<long>(expected.size()), got) << where;
                whole.resize(expected.size());
                EXPECT_TRUE(expected == whole) << where;
                if (expected.size() > TAIL) {
                    unsigned char tail[TAIL];
                    ASSERT_EQ(TAIL, read_at(walk.get(), &entry, entry.size - TAIL, tail, TAIL))
                        << where;
                    EXPECT_EQ(0, memcmp(expected.data() + expected.size() - TAIL, tail, TAIL))
                        << where;
                }
            }
            EXPECT_EQ(READER_END, fat_next(walk.get(), &entry)) << c.what;
            close_image(&opened);
        }
        remove_temp_tree(tree);
    }
}

// ---- What a walk reads: a disk in memory read through a view that counts
// how often each of its bytes is read.

struct CountedDisk {
    const std::string *bytes;
    std::vector<uint16_t> reads; // of each byte, up to 65535
};

long read_counted(void *view, uint64_t offset, unsigned char *buffer, size_t length)
{
    CountedDisk *disk = static_cast<CountedDisk *>(view);
    memcpy(buffer, disk->bytes->data() + offset, length);
    for (size_t at = offset; at < offset + length; ++at)
        if (disk->reads[at] < UINT16_MAX)
            disk->reads[at]++;
    return static_cast<long>(length);
}

enum { FOLDER_FILES = 800, SIZE_STEP = 37 };

size_t folder_file_size(int index)
{
    return 1 + static_cast<size_t>(index) * SIZE_STEP % 3000; // 1 to 6 clusters
}

TEST(FatWalkReads, ReadsTheFatOnceForAFolderOfFiles)
{
    if (!have_image_tools())
        GTEST_SKIP() << "needs mkfs.fat (dosfstools), mtools and sfdisk (fdisk)";
    TempTree tree = make_temp_tree();
    make_folder(tree, "GAMES");
    for (int index = 0; index < FOLDER_FILES; ++index) {
        char name[32];
        snprintf(name, sizeof name, "GAMES/F%04d.COM", index);
        write_file(tree, name, com_image(folder_file_size(index), "", 0,
                                         static_cast<unsigned char>(index)));
    }
    std::string image = tree.root + "/disk.img";
    ASSERT_TRUE(run_tool("truncate -s 4M '" + image + "'")
                && run_tool("mkfs.fat -F 16 -s 1 '" + image + "'")
                && run_tool("mcopy -s -i '" + image + "' '" + tree.root + "/GAMES' ::"));
    std::string bytes = file_bytes(image);
    remove_temp_tree(tree);

    CountedDisk disk = { &bytes, std::vector<uint16_t>(bytes.size()) };
    ByteSource source;
    ASSERT_EQ(0, source_open_view(&source, read_counted, &disk, bytes.size()));
    std::unique_ptr<FatWalk> walk(new FatWalk);
    ASSERT_EQ(READER_OK, open_disk(walk.get(), &source));
    ASSERT_EQ(16, walk->geometry.fat_bits);
    FatEntry entry;
    // As the tool reads them: the first byte, then the last 256. mcopy
    // copies the files in the order the folder lists them.
    std::vector<bool> seen(FOLDER_FILES);
    for (int file = 0; file < FOLDER_FILES; ++file) {
        ASSERT_EQ(READER_OK, fat_next(walk.get(), &entry)) << file;
        int index = -1;
        ASSERT_EQ(1, sscanf(entry.short_path, "GAMES/F%d.COM", &index)) << entry.short_path;
        ASSERT_TRUE(index >= 0 && index < FOLDER_FILES && !seen[index]) << entry.short_path;
        seen[index] = true;
        ASSERT_EQ(folder_file_size(index), entry.size) << entry.short_path;
        unsigned char first = 0;
        ASSERT_EQ(1, read_at(walk.get(), &entry, 0, &first, 1)) << entry.short_path;
        EXPECT_EQ(static_cast<unsigned char>(index), first) << entry.short_path;
        EXPECT_NE("broken", tail_runs(walk.get(), &entry)) << entry.short_path;
    }
    EXPECT_EQ(READER_END, fat_next(walk.get(), &entry));
    source_close(&source);

    // The folder's chain is counted whole before its entries are read, and
    // followed again as they are; the files' chains lie in the same sectors
    // as its steps. So each FAT byte is read twice at most, however many
    // files there are, where a window of each file's own read its sector
    // for every file.
    size_t used_fat = (size_t{ walk->geometry.cluster_count } + 2) * 2;
    uint16_t most = 0;
    for (size_t at = 0; at < used_fat; ++at)
        most = std::max(most, disk.reads[walk->geometry.fat_start + at]);
    EXPECT_LE(most, 2);
    EXPECT_GE(most, 1);
}

} // namespace
