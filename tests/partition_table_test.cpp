#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crc32.h"
#include "disks/fat_image.h"
#include "disks/gpt_table.h"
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

// ---- GUID partition tables, byte by byte.

const unsigned char EFI_SYSTEM[16] = { 0x28, 0x73, 0x2A, 0xC1, 0x1F, 0xF8, 0xD2, 0x11,
                                       0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B };
const unsigned char BASIC_DATA[16] = { 0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44,
                                       0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7 };
const unsigned char LINUX_DATA[16] = { 0xAF, 0x3D, 0xC6, 0x0F, 0x83, 0x84, 0x72, 0x47,
                                       0x8E, 0x79, 0x3D, 0x69, 0xD8, 0x47, 0x7D, 0xE4 };

struct GptEntry {
    const unsigned char *type;
    uint64_t first; // LBAs
    uint64_t last;
};

// One header and its array.
struct GptHeader {
    uint64_t my_lba;
    uint64_t first_usable;
    uint64_t last_usable;
    uint64_t array_lba;
    uint32_t entry_count;
    uint32_t entry_bytes;
    uint32_t header_bytes;
    std::vector<GptEntry> entries;
};

struct GptLayout {
    uint32_t sector_bytes;
    uint64_t disk_sectors;
    GptHeader primary;
    GptHeader backup;
};

uint32_t crc_of(const std::string &bytes, size_t at, size_t length)
{
    return crc32_update(CRC32_START, reinterpret_cast<const unsigned char *>(bytes.data()) + at,
                        length);
}

void put64(std::string &disk, size_t at, uint64_t value)
{
    put32(disk, at, static_cast<uint32_t>(value));
    put32(disk, at + 4, static_cast<uint32_t>(value >> 32));
}

// The header in LBA `lba` (whatever it says of its place) and its array,
// which may run past the disk (its CRC is then 0).
void put_gpt(std::string &disk, const GptLayout &layout, const GptHeader &header, uint64_t lba)
{
    size_t array = header.array_lba * layout.sector_bytes;
    size_t array_bytes = size_t{ header.entry_count } * header.entry_bytes;
    bool array_fits = array + array_bytes <= disk.size();
    for (size_t index = 0; array_fits && index < header.entries.size(); ++index) {
        size_t at = array + index * header.entry_bytes;
        disk.replace(at, 16, reinterpret_cast<const char *>(header.entries[index].type), 16);
        put64(disk, at + 32, header.entries[index].first);
        put64(disk, at + 40, header.entries[index].last);
    }
    size_t at = lba * layout.sector_bytes;
    disk.replace(at, 8, "EFI PART");
    put32(disk, at + 8, 0x10000);
    put32(disk, at + 12, header.header_bytes);
    put64(disk, at + 24, header.my_lba);
    put64(disk, at + 40, header.first_usable);
    put64(disk, at + 48, header.last_usable);
    put64(disk, at + 72, header.array_lba);
    put32(disk, at + 80, header.entry_count);
    put32(disk, at + 84, header.entry_bytes);
    put32(disk, at + 88, array_fits ? crc_of(disk, array, array_bytes) : 0);
    put32(disk, at + 16, crc_of(disk, at, header.header_bytes));
}

// A protective MBR, the primary table at LBA 1, the backup in the last.
std::string gpt_disk(const GptLayout &layout)
{
    std::string disk(layout.disk_sectors * layout.sector_bytes, '\0');
    put_slot(disk, 0, 0, { 0xEE, 1, 0xFFFFFFFF });
    put16(disk, 510, 0xAA55);
    put_gpt(disk, layout, layout.primary, 1);
    put_gpt(disk, layout, layout.backup, layout.disk_sectors - 1);
    return disk;
}

// As sfdisk writes it: the primary's array at LBA 2, the backup's in the
// 32 LBAs before its header. The primary lists a FAT basic data partition,
// a Linux one, an EFI system partition and a basic data partition that is
// no FAT volume (NTFS's); the backup the first alone, to tell which was
// read.
GptLayout usual_gpt(uint32_t sector_bytes = 512, uint64_t disk_sectors = 4096)
{
    const std::vector<GptEntry> all = {
        { BASIC_DATA, 64, 163 }, { LINUX_DATA, 200, 299 }, { EFI_SYSTEM, 300, 399 },
        { BASIC_DATA, 400, 499 } };
    GptHeader primary = { 1, 64, disk_sectors - 64, 2, 128, 128, 92, all };
    GptHeader backup = primary;
    backup.my_lba = disk_sectors - 1;
    backup.array_lba = disk_sectors - 33;
    backup.entries = { all[0] };
    return { sector_bytes, disk_sectors, primary, backup };
}

std::string usual_gpt_disk(const GptLayout &layout)
{
    std::string disk = gpt_disk(layout);
    place(disk, 64 * layout.sector_bytes, small_volume(512, "ONE     COM", "\xE9" "1"));
    place(disk, 300 * layout.sector_bytes, small_volume(512, "TWO     COM", "\xE9" "2"));
    return disk;
}

struct GptCase {
    const char *what;
    void (*change)(GptLayout &layout);
    std::vector<BytePatch> patches; // bits flipped in the disk made
    const char *volumes;
};

void as_made(GptLayout &) {}
void sectors_of_4096(GptLayout &layout) { layout = usual_gpt(4096, 1024); }
void primary_elsewhere(GptLayout &layout) { layout.primary.my_lba = 2; }
void entries_of_256(GptLayout &layout)
{
    layout.primary.entry_bytes = 256;
    layout.primary.entry_count = 64;
}
void entries_of_192(GptLayout &layout) { layout.primary.entry_bytes = 192; }
void entries_of_0(GptLayout &layout) { layout.primary.entry_bytes = 0; }
void entries_of_4096(GptLayout &layout)
{
    layout.primary.entry_bytes = 4096;
    layout.primary.entry_count = 4;
}
void entries_of_4224(GptLayout &layout)
{
    layout.primary.entry_bytes = 4224;
    layout.primary.entry_count = 4;
}
// Past the partitions, so that their volumes leave it whole.
void array_at_bound(GptLayout &layout)
{
    layout.primary.entry_count = 8192;
    layout.primary.array_lba = 1000;
}
void array_past_bound(GptLayout &layout)
{
    layout.primary.entry_count = 8193;
    layout.primary.array_lba = 1000;
}
void array_past_disk(GptLayout &layout) { layout.primary.array_lba = 4096 - 8; }
void header_of_91(GptLayout &layout) { layout.primary.header_bytes = 91; }
void header_of_a_sector(GptLayout &layout) { layout.primary.header_bytes = 512; }
void header_past_sector(GptLayout &layout) { layout.primary.header_bytes = 513; }
void usable_past_disk(GptLayout &layout)
{
    layout.primary.last_usable = 4096;
    layout.backup.last_usable = 4096;
}
void usable_at_disk_end(GptLayout &layout) { layout.primary.last_usable = 4095; }
void entry_before_usable(GptLayout &layout) { layout.primary.first_usable = 65; }
void entry_at_usable_bounds(GptLayout &layout)
{
    layout.primary.first_usable = 64;
    layout.primary.last_usable = 499;
}
void entry_past_usable(GptLayout &layout) { layout.primary.last_usable = 498; }
void entry_reversed(GptLayout &layout) { layout.primary.entries[2] = { EFI_SYSTEM, 399, 300 }; }
void entry_of_one_lba(GptLayout &layout) { layout.primary.entries[2] = { EFI_SYSTEM, 300, 300 }; }
void too_many_volumes(GptLayout &layout)
{
    layout.primary.entries.assign(DISK_VOLUMES_MAX + 1, { EFI_SYSTEM, 300, 399 });
}
void most_volumes(GptLayout &layout)
{
    layout.primary.entries.assign(DISK_VOLUMES_MAX, { EFI_SYSTEM, 300, 399 });
}

const size_t BACKUP_HEADER = 4095 * 512;

const GptCase GPT_CASES[] = {
    { "the primary: basic data holding FAT and EFI system partitions, in table order",
      as_made, {}, "64 300" },
    { "4096-byte sectors, the header in the second", sectors_of_4096, {}, "512 2400" },
    { "a byte of the primary header changed: the backup", as_made, { { 512 + 60, 1 } }, "64" },
    { "the primary header's CRC changed", as_made, { { 512 + 16, 1 } }, "64" },
    { "a byte of the primary array changed", as_made, { { 1024 + 4 * 128 + 60, 1 } }, "64" },
    { "no primary header's signature", as_made, { { 512, 1 } }, "64" },
    { "both headers damaged", as_made, { { 512 + 60, 1 }, { BACKUP_HEADER + 60, 1 } },
      "damaged" },
    { "the primary header damaged, the backup's array too", as_made,
      { { 512 + 60, 1 }, { (4096 - 33) * 512 + 60, 1 } }, "damaged" },
    { "the primary header, whose CRC holds, says it lies elsewhere", primary_elsewhere, {},
      "64" },
    { "entries of 256 bytes", entries_of_256, {}, "64 300" },
    { "entries of 192 bytes, no multiple of 128", entries_of_192, {}, "64" },
    { "entries of no bytes", entries_of_0, {}, "64" },
    { "entries of 4096 bytes", entries_of_4096, {}, "64 300" },
    { "entries of 4224 bytes", entries_of_4224, {}, "64" },
    { "an array of 1 MiB", array_at_bound, {}, "64 300" },
    { "an array of 1 MiB and an entry", array_past_bound, {}, "64" },
    { "an array that runs past the disk", array_past_disk, {}, "64" },
    { "a header of 91 bytes", header_of_91, {}, "64" },
    { "a header of a whole sector", header_of_a_sector, {}, "64 300" },
    { "a header longer than its sector", header_past_sector, {}, "64" },
    { "usable sectors past the disk in both tables", usable_past_disk, {}, "damaged" },
    { "usable sectors to the disk's last", usable_at_disk_end, {}, "64 300" },
    { "an entry before the usable sectors", entry_before_usable, {}, "damaged" },
    { "entries filling the usable sectors", entry_at_usable_bounds, {}, "64 300" },
    { "an entry past the usable sectors: those before it stand", entry_past_usable, {},
      "64 300 damaged" },
    { "an entry that ends before it starts", entry_reversed, {}, "64 damaged" },
    { "an entry of one LBA", entry_of_one_lba, {}, "64 300" },
    { "as many FAT partitions as there are drive letters", most_volumes, {},
      "300 300 300 300 300 300 300 300 300 300 300 300 300 300 300 300 300 300 300 300 300 300 "
      "300 300" },
    { "one more", too_many_volumes, {},
      "300 300 300 300 300 300 300 300 300 300 300 300 300 300 300 300 300 300 300 300 300 300 "
      "300 300 damaged" },
    { "the protective partition in the second slot", as_made, { { 446 + 4, 0xEE }, { 462 + 4, 0xEE } },
      "64 300" },
    { "no protective partition: an MBR of nothing", as_made, { { 446 + 4, 0xEE ^ 0x83 } }, "" },
};

TEST(GptVolumes, AreFoundInTableOrderFromATableThatHolds)
{
    for (const GptCase &c : GPT_CASES) {
        GptLayout layout = usual_gpt();
        c.change(layout);
        std::string disk = usual_gpt_disk(layout);
        for (const BytePatch &patch : c.patches)
            disk[patch.at] = static_cast<char>(disk[patch.at] ^ patch.value);
        EXPECT_EQ(c.volumes, volumes_text(disk, UNKNOWN)) << c.what;
    }
}

TEST(GptVolumes, EachVolumeIsRead)
{
    std::string disk = usual_gpt_disk(usual_gpt());
    EXPECT_EQ("C:ONE.COM D:TWO.COM END", disk_listing(disk, UNKNOWN));
    std::string no_backup = disk;
    no_backup[512 + 60] ^= 1;
    EXPECT_EQ("C:ONE.COM END", disk_listing(no_backup, UNKNOWN));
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
