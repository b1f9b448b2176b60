#include <stdio.h>
#include <stdlib.h>
#include <string.h>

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

enum { SECTOR = 512 };

// ---- IBM PC disks: an MBR and extended boot records, byte by byte.

struct Slot {
    uint8_t type;
    uint32_t start;   // MBR: from the disk's start; an extended boot record's
                      // drive: from the record; its link: from the extended partition
    uint32_t sectors;
};

struct Record {
    uint32_t at;      // sector of the disk
    Slot drive;
    Slot next;
    bool signed_off;  // ends in 55 AA
};

void put_slot(std::string &disk, size_t table_sector, int slot, const Slot &value)
{
    size_t entry = table_sector * SECTOR + 446 + static_cast<size_t>(slot) * 16;
    disk[entry + 4] = static_cast<char>(value.type);
    put32(disk, entry + 8, value.start);
    put32(disk, entry + 12, value.sectors);
}

std::string partitioned_disk(uint32_t disk_sectors, const std::vector<Slot> &mbr,
                             const std::vector<Record> &records)
{
    std::string disk(size_t{ disk_sectors } * SECTOR, '\0');
    for (size_t slot = 0; slot < mbr.size(); ++slot)
        put_slot(disk, 0, static_cast<int>(slot), mbr[slot]);
    put16(disk, 510, 0xAA55);
    for (const Record &record : records) {
        put_slot(disk, record.at, 0, record.drive);
        put_slot(disk, record.at, 1, record.next);
        if (record.signed_off)
            put16(disk, size_t{ record.at } * SECTOR + 510, 0xAA55);
    }
    return disk;
}

// The volumes found, as their start sectors, then "damaged" if so.
std::string volumes_text(const std::string &disk, const DiskGeometry &geometry)
{
    ByteSource input;
    source_open_memory(&input, reinterpret_cast<const unsigned char *>(disk.data()), disk.size());
    DiskVolumes volumes;
    disk_volumes_find(&input, &geometry, &volumes);
    std::string text;
    for (int volume = 0; volume < volumes.count; ++volume) {
        char start[32];
        snprintf(start, sizeof start, "%s%llu", volume > 0 ? " " : "",
                 static_cast<unsigned long long>(volumes.starts[volume] / SECTOR));
        text += start;
    }
    if (volumes.damaged)
        text += text.empty() ? "damaged" : " damaged";
    return text;
}

const DiskGeometry UNKNOWN = { 0, 0, 0 };

// A byte of the disk set after the tables are written.
struct BytePatch {
    size_t at;
    uint8_t value;
};

struct LayoutCase {
    const char *what;
    uint32_t disk_sectors;
    std::vector<Slot> mbr;
    std::vector<Record> records;
    const char *volumes;
    std::vector<BytePatch> patches = {};
};

const Slot NONE = { 0, 0, 0 };

const LayoutCase LAYOUT_CASES[] = {
    { "two primaries and two logical drives: the first primary, the drives, the other",
      400, { { 0x06, 1, 49 }, { 0x05, 50, 200 }, { 0x0B, 250, 100 } },
      { { 50, { 0x06, 1, 99 }, { 0x05, 100, 100 }, true },
        { 150, { 0x0E, 1, 99 }, NONE, true } },
      "1 51 151 250" },
    { "the extended partition in the first slot, a Linux partition between the primaries",
      400, { { 0x0F, 50, 200 }, { 0x04, 1, 49 }, { 0x83, 250, 50 }, { 0x01, 300, 50 } },
      { { 50, { 0x06, 1, 199 }, NONE, true } },
      "1 51 300" },
    { "hidden FAT types count as FAT", 400, { { 0x16, 1, 49 }, { 0x85, 50, 200 } },
      { { 50, { 0x1B, 1, 49 }, { 0x05, 50, 50 }, true },
        { 100, { 0x1E, 1, 49 }, NONE, true } },
      "1 51 101" },
    { "a Linux logical drive between FAT ones: no letter, the chain goes on", 400,
      { { 0x06, 1, 49 }, { 0x05, 50, 200 } },
      { { 50, { 0x83, 1, 49 }, { 0x05, 50, 50 }, true },
        { 100, { 0x06, 1, 49 }, NONE, true } },
      "1 101" },
    { "logical drives only", 400, { { 0x05, 50, 200 } },
      { { 50, { 0x06, 1, 49 }, { 0x05, 50, 50 }, true },
        { 100, { 0x06, 1, 49 }, NONE, true } },
      "51 101" },
    { "a chain that loops: the drives before it stay", 400,
      { { 0x06, 1, 49 }, { 0x05, 50, 200 }, { 0x06, 250, 100 } },
      { { 50, { 0x06, 1, 49 }, { 0x05, 50, 50 }, true },
        { 100, { 0x06, 1, 49 }, { 0x05, 50, 50 }, true } },
      "1 51 101 damaged" },
    { "a link outside its extended partition", 400, { { 0x06, 1, 49 }, { 0x05, 50, 200 } },
      { { 50, { 0x06, 1, 49 }, { 0x05, 200, 50 }, true } },
      "1 51 damaged" },
    { "a link past the disk's end (cut off)", 120, { { 0x06, 1, 49 }, { 0x05, 50, 200 } },
      { { 50, { 0x06, 1, 49 }, { 0x05, 100, 50 }, true } },
      "1 51 damaged" },
    { "an extended partition that starts past the disk's end", 40,
      { { 0x06, 1, 30 }, { 0x05, 50, 200 } }, {}, "1 damaged" },
    { "an extended boot record without its signature", 400,
      { { 0x06, 1, 49 }, { 0x05, 50, 200 } },
      { { 50, { 0x06, 1, 49 }, { 0x05, 50, 50 }, true },
        { 100, { 0x06, 1, 49 }, NONE, false } },
      "1 51 damaged" },
    { "a logical drive that starts past its extended partition", 400,
      { { 0x06, 1, 49 }, { 0x05, 50, 100 } },
      { { 50, { 0x06, 120, 49 }, NONE, true } },
      "1 damaged" },
    { "an extended partition alone, its chain looping", 400, { { 0x05, 50, 200 } },
      { { 50, { 0x83, 1, 49 }, { 0x05, 0 + 50, 50 }, true },
        { 100, { 0x83, 1, 49 }, { 0x05, 50, 50 }, true } },
      "damaged" },
    { "a partition that starts at sector 0 is none", 400, { { 0x06, 0, 49 }, { 0x06, 60, 49 } },
      {}, "60" },
    { "no FAT partition", 400, { { 0x83, 1, 200 }, { 0x07, 201, 100 } }, {}, "" },
    { "a boot flag no table has: boot code", 400, { { 0x06, 1, 49 } }, {}, "" },
    // Each bound at its edge and one past it.
    { "the last slot's boot flag 0x80", 400, { { 0x06, 1, 49 } }, {}, "1", { { 446 + 48, 0x80 } } },
    { "the last slot's boot flag 0x81: boot code", 400, { { 0x06, 1, 49 } }, {}, "",
      { { 446 + 48, 0x81 } } },
    { "the last slot's boot flag 0x01: boot code", 400, { { 0x06, 1, 49 } }, {}, "",
      { { 446 + 48, 0x01 } } },
    { "the signature's first byte off", 400, { { 0x06, 1, 49 } }, {}, "", { { 510, 0x54 } } },
    { "the signature's second byte off", 400, { { 0x06, 1, 49 } }, {}, "", { { 511, 0xAB } } },
    { "a logical drive on its extended partition's last sector", 400,
      { { 0x06, 1, 49 }, { 0x05, 50, 100 } }, { { 50, { 0x06, 99, 1 }, NONE, true } }, "1 149" },
    { "a logical drive a sector past it", 400, { { 0x06, 1, 49 }, { 0x05, 50, 100 } },
      { { 50, { 0x06, 100, 1 }, NONE, true } }, "1 damaged" },
    { "a link to its extended partition's last sector", 400,
      { { 0x06, 1, 49 }, { 0x05, 50, 100 } },
      { { 50, { 0x06, 1, 10 }, { 0x05, 99, 1 }, true }, { 149, { 0x83, 1, 1 }, NONE, true } },
      "1 51" },
    { "a link a sector past it, to a record of its own", 400,
      { { 0x06, 1, 49 }, { 0x05, 50, 100 } },
      { { 50, { 0x06, 1, 10 }, { 0x05, 100, 1 }, true }, { 150, { 0x83, 1, 1 }, NONE, true } },
      "1 51 damaged" },
    { "a link of offset 0 ends the chain", 400, { { 0x06, 1, 49 }, { 0x05, 50, 100 } },
      { { 50, { 0x06, 1, 10 }, { 0x05, 0, 50 }, true } }, "1 51" },
    { "a logical drive of offset 0 is none, the chain goes on", 400,
      { { 0x06, 1, 49 }, { 0x05, 50, 200 } },
      { { 50, { 0x06, 0, 49 }, { 0x05, 50, 50 }, true }, { 100, { 0x06, 1, 49 }, NONE, true } },
      "1 101" },
};

TEST(DiskVolumes, AreFoundInTheOrderDosLettersThem)
{
    for (const LayoutCase &c : LAYOUT_CASES) {
        std::string disk = partitioned_disk(c.disk_sectors, c.mbr, c.records);
        if (strncmp(c.what, "a boot flag", 11) == 0)
            disk[446] = 0x12;
        for (const BytePatch &patch : c.patches)
            disk[patch.at] = static_cast<char>(patch.value);
        EXPECT_EQ(c.volumes, volumes_text(disk, UNKNOWN)) << c.what;
    }
}

// A chain of `links` records, each naming a drive of `drive_type`.
std::string long_chain(int links, uint8_t drive_type)
{
    std::vector<Record> records;
    for (int link = 0; link < links; ++link)
        records.push_back({ static_cast<uint32_t>(10 + 2 * link), { drive_type, 1, 1 },
                            link + 1 < links ? Slot{ 0x05, static_cast<uint32_t>(2 * link + 2), 2 }
                                             : NONE,
                            true });
    return partitioned_disk(400, { { 0x05, 10, 390 } }, records);
}

TEST(DiskVolumes, ChainsAndDrivesAreBounded)
{
    EXPECT_EQ("", volumes_text(long_chain(EXTENDED_LINKS_MAX, 0x83), UNKNOWN));
    EXPECT_EQ("damaged", volumes_text(long_chain(EXTENDED_LINKS_MAX + 1, 0x83), UNKNOWN));
    std::string letters;
    for (int drive = 0; drive < DISK_VOLUMES_MAX; ++drive)
        letters += (drive > 0 ? " " : "") + std::to_string(11 + 2 * drive);
    EXPECT_EQ(letters, volumes_text(long_chain(DISK_VOLUMES_MAX, 0x06), UNKNOWN));
    EXPECT_EQ(letters + " damaged", volumes_text(long_chain(DISK_VOLUMES_MAX + 1, 0x06), UNKNOWN));
}

// ---- PC-98 disks: the table in sector 1, starts as cylinder, head, sector.

struct Pc98Entry {
    uint8_t system;     // sid, its active bit included
    uint8_t sector;
    uint8_t head;
    uint16_t cylinder;
};

// A PC-98 disk of `disk_bytes` whose table, in sector 1 of `unit` bytes,
// holds `entries`.
std::string pc98_disk(size_t disk_bytes, uint32_t unit, const std::vector<Pc98Entry> &entries)
{
    std::string disk(disk_bytes, '\0');
    disk.replace(4, 4, "IPL1");
    for (size_t index = 0; index < entries.size(); ++index) {
        size_t entry = unit + index * 32;
        disk[entry] = 0x20;
        disk[entry + 1] = static_cast<char>(entries[index].system);
        disk[entry + 8] = static_cast<char>(entries[index].sector);
        disk[entry + 9] = static_cast<char>(entries[index].head);
        put16(disk, entry + 10, entries[index].cylinder);
        disk.replace(entry + 16, 16, "MS-DOS 3.30     ");
    }
    return disk;
}

void place(std::string &disk, size_t at, const std::string &volume)
{
    disk.replace(at, volume.size(), volume);
}

TEST(DiskVolumes, FindsPc98PartitionsInTableOrder)
{
    const std::string file = "\xE9 a file";
    // In the geometry the image gives: 8 heads of 17 sectors; a Linux
    // partition (PC-UX) between, not lettered.
    const DiskGeometry given = { 512, 8, 17 };
    std::string disk = pc98_disk(2 << 20, 512,
                                 { { 0xA1, 0, 0, 2 }, { 0x04, 0, 0, 5 }, { 0x81, 3, 1, 9 } });
    EXPECT_EQ("272 1244", volumes_text(disk, given));
    // Sectors of 256 bytes: the table in the disk's second 256 bytes.
    const DiskGeometry small = { 256, 8, 32 };
    std::string sasi = pc98_disk(1 << 20, 256, { { 0x81, 0, 0, 1 }, { 0x91, 0, 0, 3 } });
    EXPECT_EQ("128 384", volumes_text(sasi, small));

    // Unknown geometry: the first shape that puts the first FAT entry's
    // start on a boot sector; parted's first.
    std::string parted = pc98_disk(2 << 20, 512, { { 0x91, 0, 0, 2 }, { 0x91, 0, 0, 20 } });
    place(parted, 2 * 4 * 32 * SECTOR, small_volume(1024, "A       COM", file));
    EXPECT_EQ("256 2560", volumes_text(parted, UNKNOWN));
    std::string like_mbr = parted;
    like_mbr[446 + 4] = 0x06; // an IPL whose bytes pass for an MBR's FAT partition
    put32(like_mbr, 446 + 8, 5);
    put16(like_mbr, 510, 0xAA55);
    EXPECT_EQ("256 2560", volumes_text(like_mbr, UNKNOWN));
    std::string real = pc98_disk(2 << 20, 512, { { 0x91, 0, 0, 2 } });
    place(real, 2 * 8 * 17 * SECTOR, small_volume(512, "A       COM", file));
    EXPECT_EQ("272", volumes_text(real, UNKNOWN));
    const DiskGeometry impossible = { 1u << 31, 1u << 20, 1u << 20 };
    EXPECT_EQ("272", volumes_text(real, impossible)) << "a shape no PC-98 disk has is none";
    std::string lost = pc98_disk(2 << 20, 512, { { 0x91, 0, 0, 2 } });
    EXPECT_EQ("", volumes_text(lost, UNKNOWN)) << "no shape lands on a boot sector";
    std::string foreign = pc98_disk(2 << 20, 512, { { 0x84, 0, 0, 2 }, { 0x91, 0, 0, 0 } });
    EXPECT_EQ("", volumes_text(foreign, given)) << "no FAT entry; one at sector 0 is none";
}

struct Pc98BoundCase {
    const char *what;
    const std::string &disk;
    DiskGeometry geometry;
    const char *volumes;
};

TEST(DiskVolumes, KeepEachBoundOfAPc98Table)
{
    // A table in sector 1 of 4096-byte sectors, and another in sector 1 of
    // 512-byte ones.
    std::string two_tables = pc98_disk(2 << 20, 4096, { { 0x91, 0, 0, 2 } });
    std::string small_units = pc98_disk(2 << 20, 512, { { 0x91, 0, 0, 3 } });
    two_tables.replace(512, 512, small_units, 512, 512);
    const std::string cylinder_1 = pc98_disk(2 << 20, 512, { { 0x91, 0, 0, 1 } });
    std::vector<Pc98Entry> foreign_first(15, { 0x84, 0, 0, 1 });
    foreign_first.push_back({ 0x91, 0, 0, 2 });
    const std::string in_last_entry = pc98_disk(2 << 20, 512, foreign_first);
    const Pc98BoundCase cases[] = {
        { "sectors of 4096 bytes", two_tables, { 4096, 8, 17 }, "2176" },
        { "sectors of 4097, which no disk has: of 512", two_tables, { 4097, 8, 17 }, "408" },
        { "256 heads", cylinder_1, { 512, 256, 17 }, "4352" },
        { "257 heads, more than an entry counts: no shape lands on a boot sector", cylinder_1,
          { 512, 257, 17 }, "" },
        { "256 sectors a track", cylinder_1, { 512, 8, 256 }, "2048" },
        { "257 sectors a track", cylinder_1, { 512, 8, 257 }, "" },
        { "the one FAT partition in the table's last entry", in_last_entry, { 512, 8, 17 }, "272" },
    };
    for (const Pc98BoundCase &c : cases)
        EXPECT_EQ(c.volumes, volumes_text(c.disk, c.geometry)) << c.what;
}

// ---- Every volume's files, as the tool walks them.

// "C:NAME" for each file of each volume, ' ' between, and how it ended.
std::string disk_listing(const std::string &disk, const DiskGeometry &geometry)
{
    ByteSource input;
    source_open_memory(&input, reinterpret_cast<const unsigned char *>(disk.data()), disk.size());
    std::unique_ptr<FatWalk> walk(new FatWalk);
    DiskVolumes volumes;
    if (fat_open_disk(walk.get(), &input, &geometry, &volumes) != READER_OK)
        return "NOT FAT";
    std::string listing;
    int volume = 0;
    for (;;) {
        FatEntry entry;
        int result;
        while ((result = fat_next(walk.get(), &entry)) == READER_OK) {
            listing += std::string(1, static_cast<char>('C' + volume)) + ":" + entry.short_path;
            listing += " ";
        }
        if (result != READER_END)
            return listing + "DAMAGED";
        if (++volume >= volumes.count)
            return listing + (volumes.damaged ? "DAMAGED" : "END");
        if (fat_open(walk.get(), &input, volumes.starts[volume]) != READER_OK)
            return listing + "NOT FAT";
    }
}

TEST(DiskVolumes, ReadsPc98VolumesOf256And1024ByteSectors)
{
    const DiskGeometry small = { 256, 8, 32 };
    std::string disk = pc98_disk(1 << 20, 256, { { 0x81, 0, 0, 1 }, { 0x91, 0, 0, 3 } });
    place(disk, 1 * 8 * 32 * 256, small_volume(256, "SMALL   COM", "\xE9small"));
    place(disk, 3 * 8 * 32 * 256, small_volume(1024, "LARGE   COM", "\xE9large"));
    EXPECT_EQ("C:SMALL.COM D:LARGE.COM END", disk_listing(disk, small));
}

TEST(DiskVolumes, ReadsEachVolumeOfAnMbrDisk)
{
    std::string disk = partitioned_disk(400, { { 0x06, 1, 99 }, { 0x05, 100, 200 }, { 0x01, 300, 99 } },
                                        { { 100, { 0x06, 1, 99 }, { 0x05, 100, 100 }, true },
                                          { 200, { 0x06, 1, 99 }, NONE, true } });
    place(disk, 1 * SECTOR, small_volume(512, "FIRST   COM", "\xE9" "1"));
    place(disk, 101 * SECTOR, small_volume(512, "SECOND  COM", "\xE9" "2"));
    place(disk, 201 * SECTOR, small_volume(512, "THIRD   COM", "\xE9" "3"));
    place(disk, 300 * SECTOR, small_volume(512, "FOURTH  COM", "\xE9" "4"));
    EXPECT_EQ("C:FIRST.COM D:SECOND.COM E:THIRD.COM F:FOURTH.COM END", disk_listing(disk, UNKNOWN));
    // A chain broken after the first drive: what comes before stands.
    std::string broken = disk;
    put32(broken, 100 * SECTOR + 446 + 16 + 8, 100 + 200);
    EXPECT_EQ("C:FIRST.COM D:SECOND.COM DAMAGED", disk_listing(broken, UNKNOWN));
    // A volume that is no FAT volume ends the walk there.
    std::string unformatted = disk;
    unformatted.replace(201 * SECTOR, SECTOR, std::string(SECTOR, '\0'));
    EXPECT_EQ("C:FIRST.COM D:SECOND.COM NOT FAT", disk_listing(unformatted, UNKNOWN));
}

// ---- What GNU parted and mkfs.fat write.

bool run_tool(const std::string &command)
{
    return system((command + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(DiskVolumes, ReadsAPc98DiskPartedWrote)
{
    if (!run_tool("command -v parted") || !run_tool("command -v mkfs.fat")
        || !run_tool("command -v mcopy"))
        GTEST_SKIP() << "needs parted, mkfs.fat (dosfstools) and mtools";
    TempTree tree = make_temp_tree();
    std::string image = tree.root + "/pc98.hdd";
    std::string program = tree.root + "/A.COM";
    FILE *file = fopen(program.c_str(), "wb");
    ASSERT_NE(nullptr, file);
    fputs("\xE9 a program", file);
    fclose(file);
    // Two partitions of 1024-byte sectors, mkfs.fat's --offset counted in them.
    ASSERT_TRUE(run_tool("truncate -s 16M " + image));
    ASSERT_TRUE(run_tool("parted -s " + image + " mklabel pc98 mkpart primary fat16 1MiB 8MiB"
                         " mkpart primary fat16 8MiB 15MiB"));
    ASSERT_TRUE(run_tool("mkfs.fat -S 1024 --offset 1024 " + image + " 7168"));
    ASSERT_TRUE(run_tool("mkfs.fat -S 1024 --offset 8192 " + image + " 7168"));
    ASSERT_TRUE(run_tool("mcopy -i " + image + "@@1M " + program + " ::FIRST.COM"));
    ASSERT_TRUE(run_tool("mcopy -i " + image + "@@8M " + program + " ::SECOND.COM"));
    std::string disk = file_bytes(image);
    EXPECT_EQ("2048 16384", volumes_text(disk, UNKNOWN));
    EXPECT_EQ("C:FIRST.COM D:SECOND.COM END", disk_listing(disk, UNKNOWN));
}

} // namespace
