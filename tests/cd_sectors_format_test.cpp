#include <stdint.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fat_bytes.h"
#include "row_driver.h"
#include "stored_disk.h"

namespace {

// ---- A CD image in raw sectors built byte by byte around a disk.

enum {
    RAW_SECTOR_BYTES = 2352,
    DATA_SECTOR_BYTES = 2048,
    SYNC_BYTES = 12,
    MODE_AT = 15,
    SUBMODE_AT = 18,
    FORM2 = 0x20
};

// `disk` in raw sectors of `mode` (1, or 2 in Form 1), each with its sync
// pattern, its address and, in Mode 2, its subheader (twice); the error
// codes after the data are left as zeros, which no reader checks.
std::string raw_sectors(const std::string &disk, int mode)
{
    std::string image;
    for (size_t sector = 0; sector * DATA_SECTOR_BYTES < disk.size(); ++sector) {
        std::string raw(RAW_SECTOR_BYTES, '\0');
        raw.replace(1, 10, 10, '\xFF');
        size_t frame = sector + 150; // the first data sector lies at 00:02:00
        raw[12] = static_cast<char>((frame / 75 / 60 / 10) << 4 | frame / 75 / 60 % 10);
        raw[13] = static_cast<char>((frame / 75 % 60 / 10) << 4 | frame / 75 % 60 % 10);
        raw[14] = static_cast<char>((frame % 75 / 10) << 4 | frame % 75 % 10);
        raw[MODE_AT] = static_cast<char>(mode);
        size_t data = mode == 1 ? 16 : 24;
        raw.replace(data, DATA_SECTOR_BYTES,
                    disk.substr(sector * DATA_SECTOR_BYTES, DATA_SECTOR_BYTES));
        image += raw;
    }
    return image;
}

// A FAT volume in a single data sector: four sectors of 512 bytes, the
// last the one cluster of ONE.COM.
std::string one_sector_disk()
{
    return small_volume(512, { { "ONE     COM", "\xE9" + std::string(99, '1') } }, 4);
}

const char *const ONE_SECTOR_LISTING = "OK\nONE.COM 100: e9*1 31*99\nEND\n";

// PAC.COM of the stored disk ends in its data sector 5.
const size_t PAC_COM_SECTORS = 6;

struct BoundCase {
    std::string what;
    std::string image;
    const char *listing; // nullptr: the stored disk's, as its raw image lists it
};

std::vector<BoundCase> bound_cases()
{
    const std::string mode1 = raw_sectors(stored_disk(), 1);
    const std::string mode2 = raw_sectors(stored_disk(), 2);
    const std::string one = raw_sectors(one_sector_disk(), 1);
    std::string form2 = mode2, other_submode = mode2, mixed = mode1;
    form2[SUBMODE_AT] = FORM2;
    other_submode[SUBMODE_AT] = static_cast<char>(0xFF & ~FORM2);
    mixed.replace(3 * RAW_SECTOR_BYTES, RAW_SECTOR_BYTES, mode2, 3 * RAW_SECTOR_BYTES,
                  RAW_SECTOR_BYTES);
    std::string later_sync = mode1, later_form2 = mode2, mode0 = mode1, mode3 = mode1;
    later_sync[(PAC_COM_SECTORS - 1) * RAW_SECTOR_BYTES + 11] = 1;
    later_form2[(PAC_COM_SECTORS - 1) * RAW_SECTOR_BYTES + SUBMODE_AT] = FORM2;
    mode0[MODE_AT] = 0;
    mode3[MODE_AT] = 3;
    const char *const pac_broken = "OK\nPAC.COM 10000: e9*1 ENTRY_FAILED\nEND\n";
    std::vector<BoundCase> cases = {
        { "Mode 1", mode1, nullptr },
        { "Mode 2 Form 1", mode2, nullptr },
        { "Mode 2, every submode bit but Form 2's", other_submode, nullptr },
        { "Mode 2 Form 2, whose data no file system keeps", form2, "NOT_OF_FORMAT\n" },
        { "mode 0", mode0, "NOT_OF_FORMAT\n" },
        { "mode 3", mode3, "NOT_OF_FORMAT\n" },
        { "a Mode 2 sector among Mode 1 ones", mixed, nullptr },
        { "a later sector, PAC.COM's last, without its sync pattern", later_sync, pac_broken },
        { "a later sector, PAC.COM's last, in Form 2", later_form2, pac_broken },
        { "one sector", one, ONE_SECTOR_LISTING },
        { "a byte short of one sector", one.substr(0, RAW_SECTOR_BYTES - 1), "NOT_OF_FORMAT\n" },
        { "a part of a sector after the last is none",
          one + mode1.substr(0, RAW_SECTOR_BYTES - 1), ONE_SECTOR_LISTING },
        { "PAC.COM's sectors, the volume going on past the image",
          mode1.substr(0, PAC_COM_SECTORS * RAW_SECTOR_BYTES), nullptr },
        { "a byte short of them: PAC.COM's last sector is none",
          mode1.substr(0, PAC_COM_SECTORS * RAW_SECTOR_BYTES - 1), pac_broken },
    };
    for (size_t at = 0; at < SYNC_BYTES; ++at) {
        std::string off = mode1;
        off[at] = static_cast<char>(off[at] ^ 1);
        cases.push_back({ "the sync pattern's byte " + std::to_string(at) + " off", off,
                          "NOT_OF_FORMAT\n" });
    }
    return cases;
}

TEST(CdSectorsFormat, ChecksEveryBoundOfItsSectors)
{
    const std::string reads = stored_disk_listing();
    for (const BoundCase &c : bound_cases())
        EXPECT_EQ(c.listing != nullptr ? c.listing : reads, run_text(drive_row("cd.bin", c.image)))
            << c.what;
}

} // namespace
