#include <string>

#include <gtest/gtest.h>

#include "fat_bytes.h"
#include "row_driver.h"

namespace {

// PAC.COM of 1100 bytes over three clusters, each of its own byte after
// the jump: the runs show which sector each part was read from.
std::string pac_com()
{
    std::string bytes = std::string(512, 'A') + std::string(512, 'B') + std::string(76, 'C');
    bytes[0] = '\xE9';
    return bytes;
}

TEST(RowDriver, ReadsEachEntryOfARowWhole)
{
    EXPECT_EQ("OK\nPAC.COM 1100: e9*1 41*511 42*512 43*76\nEND\n",
              run_text(drive_row("disk.img", small_volume(512, "PAC     COM", pac_com()))));
}

TEST(RowDriver, SkipsToAnEntrysTailWhereTheRowSkips)
{
    RowDriving tail = { false, 256 };
    EXPECT_EQ("OK\nPAC.COM 1100 skipped to 844: e9*1 42*180 43*76\nEND\n",
              run_text(drive_row("disk.img", small_volume(512, "PAC     COM", pac_com()), tail)));
}

TEST(RowDriver, KeepsTheDamageARowReports)
{
    std::string volume = small_volume(512, "PAC     COM", pac_com());
    // Cluster 3 free (the byte's low half is cluster 2's, whose link to 3
    // it keeps): past the first byte, the read of the rest breaks.
    volume[512 + 4] = 0;
    EXPECT_EQ("OK\nPAC.COM 1100: e9*1 ENTRY_FAILED\nEND\n",
              run_text(drive_row("disk.img", volume)));
    std::string no_volume(64 * 512, '\0');
    no_volume.replace(510, 2, "\x55\xAA", 2);
    EXPECT_EQ("FAILED\n", run_text(drive_row("disk.img", no_volume)));
}

} // namespace
