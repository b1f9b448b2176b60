#include <fcntl.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "container_search.h"
#include "container_walk.h"
#include "format_table.h"
#include "temp_tree.h"
#include "walk_events.h"

namespace {

// The fixtures, made at build time by container_fixtures.py.
const std::string kFixtures = TARVIK_CONTAINER_FIXTURES;

struct WalkCase {
    const char *fixture;
    const char *pattern;
    unsigned options;
    std::vector<std::string> events;
};

void expect_walks(const std::vector<WalkCase> &cases)
{
    for (const WalkCase &c : cases)
        EXPECT_EQ(c.events, walk_file(kFixtures + "/" + c.fixture, c.pattern, c.options))
            << c.fixture;
}

const std::vector<std::string> kTarred = { "COMPACK sub/PAC.COM", "BOTH BOTH.COM" };
const std::vector<std::string> kOnDisc = { "COMPACK PAC.COM", "BOTH docs/BOTH.COM",
                                           "COMPACK games/arc.zip:PAC.COM" };

TEST(ContainerWalk, ReadsEveryFormatInStoredOrder)
{
    expect_walks({
        { "methods.zip", "*.com", 0,
          { "COMPACK STORED.COM", "EXE2COM DEFLATE.COM", "BOTH BZIP2.COM", "COMPACK LZMA.COM" } },
        { "solid.7z", "*.com", 0, { "BOTH BOTH.COM", "COMPACK games/PAC.COM" } },
        { "stored.rar", "*.com", 0, { "COMPACK games/PAC.COM", "BOTH BOTH.COM" } },
        { "packed.cab", "*.com", 0, { "COMPACK PAC.COM", "EXE2COM EXE2.COM" } },
        { "plain.tar", "*.com", 0, kTarred },
        { "packed.tgz", "*.com", 0, kTarred },
        { "packed.tar.bz2", "*.com", 0, kTarred },
        { "packed.tar.xz", "*.com", 0, kTarred },
        { "packed.tar.zst", "*.com", 0, kTarred },
        { "rockridge.iso", "*.com", 0, kOnDisc },
        { "joliet.iso", "*.com", 0, kOnDisc },
        // A sparse entry's hole comes back as zeros: the mark still ends it.
        { "sparse.tar", "*.com", 0, { "EXE2COM HOLE.COM" } },
        // A compressed stream of one file is named after its bundle.
        { "PAC.COM.gz", "*.com", 0, { "COMPACK PAC.COM" } },
        { "arc.zip.xz", "*.com", 0, { "COMPACK arc.zip:PAC.COM" } },
    });
}

TEST(ContainerWalk, ReadsLzhOfEveryHeaderLevelAndMethodWithNamesAsStored)
{
    expect_walks({
        { "level0.lzh", "*.com", 0, { "COMPACK PAC.COM" } },
        { "level1.lzh", "*.com", 0, { "COMPACK PAC.COM", "COMPACK sub/DEEP.COM" } },
        { "lh6.lzh", "*.com", 0, { "EXE2COM EXE2.COM", "BOTH BOTH.COM" } },
        { "lh7.lha", "*.com", 0, { "BOTH BOTH.COM" } },
        { "stored.lzh", "*.com", 0, { "EXE2COM EXE2.COM", "COMPACK PAC.COM" } },
    });
}

TEST(ContainerWalk, DecodesTheOldZipMethodsLibarchiveRefuses)
{
    // JUMP.COM has no mark and PLAIN.COM no jump: both decoded, neither listed.
    const std::vector<std::string> all = { "COMPACK PAC.COM", "EXE2COM EXE2.COM", "BOTH BOTH.COM" };
    expect_walks({
        { "old-shrink.zip", "*.com", 0, all },
        { "old-reduce1.zip", "*.com", 0, all },
        { "old-reduce2.zip", "*.com", 0, all },
        { "old-reduce3.zip", "*.com", 0, all },
        { "old-reduce4.zip", "*.com", 0, all },
        { "old-implode4k.zip", "*.com", 0, all },
        { "old-implode8k.zip", "*.com", 0, all },
        { "old-implode4k-literals.zip", "*.com", 0, all },
        { "old-implode8k-literals.zip", "*.com", 0, all },
        // 7z stores the names sorted.
        { "deflate64.zip", "*.com", 0, { "BOTH BOTH.COM", "EXE2COM EXE2.COM", "COMPACK PAC.COM" } },
        { "old-mixed.zip", "*.com", 0,
          { "COMPACK PAC.COM", "EXE2COM EXE2.COM", "BOTH BOTH.COM", "COMPACK PAC.COM" } },
        { "oldsfx.exe", "*.com", 0, { "COMPACK PAC.COM", "BOTH BOTH.COM" } },
        { "old-nested.zip", "*.com", 0, { "COMPACK INNER.LZH:PAC.COM", "COMPACK INNER.LZH:sub/DEEP.COM" } },
        { "old-corrupt.zip", "*.com", 0, { "COMPACK PAC.COM", "CANT_OPEN EXE2.COM", "BOTH BOTH.COM" } },
        { "old-cut.zip", "*.com", 0,
          { "COMPACK PAC.COM", "EXE2COM EXE2.COM", "CANT_OPEN BOTH.COM", "UNREADABLE {}" } },
    });
}

TEST(ContainerWalk, ReadsArjOfEveryMethodWithNamesAsStored)
{
    expect_walks({
        // Methods 0 to 4, then method 1 in a folder; JUMP.COM has no mark, plain.com no jump.
        { "methods.arj", "*.com", 0,
          { "COMPACK M0.COM", "EXE2COM M1.COM", "BOTH M2.COM", "COMPACK M3.COM", "EXE2COM M4.COM",
            "COMPACK sub/DEEP.COM" } },
        // A DOS host's '\\' between folders, not where it ends a Shift-JIS
        // character; a Unix name's '\\' is part of the name.
        { "dosnames.arj", "*.com", 0,
          { "COMPACK sub/DEEP.COM", "EXE2COM \x95\\/PAC.COM", "BOTH \x95\\E.COM", "COMPACK a\\b.COM" } },
    });
}

TEST(ContainerWalk, ReadsTheVolumeAtHandOfAMultiVolumeArj)
{
    expect_walks({
        // BIG.COM starts with the jump and goes on in the next volume.
        { "volume.arj", "*.com", 0, { "EXE2COM EXE2.COM", "CANT_OPEN BIG.COM" } },
        // Its first byte is in the volume before.
        { "volume2.arj", "*.com", 0, { "CANT_OPEN BIG.COM" } },
        // MZ.COM goes on too, but its first byte says it is no candidate.
        { "split.arj", "*.com", 0, { "COMPACK PAC.COM" } },
    });
}

TEST(ContainerWalk, TestsOnlyEntriesWhoseOwnNameMatches)
{
    expect_walks({
        // JUMP.COM has no mark, plain.com no jump, README.TXT is no match.
        { "mixed.zip", "*.com", 0, { "COMPACK sub/PAC.COM", "EXE2COM EXE2.COM", "BOTH BOTH.COM" } },
        // The folder is no part of the name that is matched.
        { "mixed.zip", "p*.com", 0, { "COMPACK sub/PAC.COM" } },
        { "mixed.zip", "*.TXT", 0, { "COMPACK README.TXT" } },
        { "mixed.zip", "s*.com", 0, {} },
    });
}

TEST(ContainerWalk, GivesNamesAsTheirBytesAreStored)
{
    expect_walks({
        // A CP437 name without the UTF-8 flag, and a flagged UTF-8 name.
        { "cp437.zip", "*.com", 0, { "COMPACK PAC\x80.COM", "EXE2COM caf\xC3\xA9.com" } },
    });
}

TEST(ContainerWalk, ReadsFatImagesAsDosSearchesThem)
{
    expect_walks({
        // HIDDEN.COM and SYSTEM.COM are passed over; the long name is 8.3.
        { "floppy.img", "*.com", 0,
          { "COMPACK PAC.COM", "EXE2COM LONGNA~1.COM", "BOTH GAMES/B.COM" } },
        { "floppy.img", "l*.com", CONTAINER_LONG_NAMES, { "EXE2COM Long Name Pack.com" } },
        { "floppy.img", "long*.com", 0, { "EXE2COM LONGNA~1.COM" } },
        { "disk.img", "*.com", 0, { "COMPACK PAC.COM" } },
    });
}

TEST(ContainerWalk, ChoosesFatFilesByTheir83NamesWhateverNamesThem)
{
    // PAC.COM is named readme.txt, ZAP.TXT zap.com, NUL.COM "a", U+0000,
    // "b.com" (no valid long name).
    expect_walks({
        { "names.img", "*.com", 0, { "COMPACK PAC.COM", "COMPACK NUL.COM" } },
        { "names.img", "*.com", CONTAINER_LONG_NAMES, { "COMPACK readme.txt", "COMPACK NUL.COM" } },
        { "names.img", "*.txt", CONTAINER_LONG_NAMES, { "COMPACK zap.com" } },
    });
}

TEST(ContainerWalk, FindsArchivesInsidePrograms)
{
    expect_walks({
        { "sfx.exe", "*.com", 0, { "COMPACK PAC.COM" } },
        { "rarsfx.exe", "*.com", 0, { "COMPACK PAC.COM" } },
        { "cabsfx.exe", "*.com", 0, { "COMPACK PAC.COM", "EXE2COM EXE2.COM" } },
        { "lzhsfx.exe", "*.com", 0, { "COMPACK PAC.COM", "COMPACK sub/DEEP.COM" } },
        { "arjsfx.exe", "*.com", 0, { "COMPACK PAC.COM", "EXE2COM EXE2.COM" } },
        // A program with no archive inside is no container, and says nothing.
        { "program.exe", "*.com", 0, {} },
        { "nested_sfx.zip", "*.com", 0, { "COMPACK SETUP.EXE:PAC.COM" } },
    });
}

// Held within 2,000 bytes, an .EXE that is taken whole to be looked into
// cannot be: it is told of as one that cannot be opened. One whose MZ
// header says its image fills it is not taken, and says nothing.
TEST(ContainerWalk, TakesAProgramWholeOnlyWhenItsHeaderLeavesRoomForAnArchive)
{
    WalkBudgets small = DEFAULT_WALK_BUDGETS;
    small.held_max = 2000;
    EXPECT_EQ((std::vector<std::string>{ "CANT_OPEN LONG.EXE", "CANT_OPEN NOTMZ.EXE",
                                         "CANT_OPEN TAIL.EXE" }),
              walk_file(kFixtures + "/programs.zip", "*.exe", 0, small));
    expect_walks({
        { "programs.zip", "*.exe", 0, {} },
        { "truesfx.exe", "*.com", 0, { "COMPACK PAC.COM" } },
        { "truesfx.zip", "*.com", 0, { "COMPACK SETUP.EXE:PAC.COM" } },
    });
}

TEST(ContainerWalk, OpensContainersInsideContainersUpToEightLevels)
{
    expect_walks({
        { "nested.zip", "*.com", 0, { "COMPACK games/arc.zip:PAC.COM", "EXE2COM TOP.COM" } },
        { "deep8.zip", "*.com", 0,
          { "COMPACK l1.zip:l2.zip:l3.zip:l4.zip:l5.zip:l6.zip:l7.zip:PAC.COM" } },
        // The ninth container is reported, not opened.
        { "deep9.zip", "*.com", 0,
          { "TOO_DEEP l1.zip:l2.zip:l3.zip:l4.zip:l5.zip:l6.zip:l7.zip:l8.zip" } },
    });
}

TEST(ContainerWalk, ReportsDamageAndKeepsWhatCameBefore)
{
    expect_walks({
        // A checksum that fails costs the entry, not the archive.
        { "damaged.zip", "*.com", 0, { "CANT_OPEN BAD.COM", "EXE2COM GOOD.COM" } },
        { "cut.zip", "*.com", 0, { "COMPACK FIRST.COM", "CANT_OPEN SECOND.COM", "UNREADABLE {}" } },
        { "cut.lzh", "*.com", 0, { "EXE2COM EXE2.COM", "CANT_OPEN PAC.COM", "UNREADABLE {}" } },
        { "unknown.lzh", "*.com", 0, { "CANT_OPEN PAC.COM" } },
        { "stored0.lzh", "*.com", 0, { "EXE2COM EXE2.COM", "COMPACK PAC.COM" } },
        { "oldlh2.lzh", "*.com", 0, { "CANT_OPEN EXE2.COM", "COMPACK PAC.COM" } },
        { "oldlh3.lzh", "*.com", 0, { "CANT_OPEN EXE2.COM", "COMPACK PAC.COM" } },
        { "lk7-level0.lzh", "*.com", 0, { "CANT_OPEN sub/DEEP.COM", "COMPACK PAC.COM" } },
        { "lk7-level1.lzh", "*.com", 0, { "CANT_OPEN sub/DEEP.COM", "COMPACK PAC.COM" } },
        { "lk7-level2.lzh", "*.com", 0, { "CANT_OPEN sub/DEEP.COM", "COMPACK PAC.COM" } },
        { "cut.arj", "*.com", 0, { "COMPACK M0.COM", "CANT_OPEN M1.COM", "UNREADABLE {}" } },
        { "cut_header.arj", "*.com", 0, { "COMPACK M0.COM", "EXE2COM M1.COM", "UNREADABLE {}" } },
        { "badcrc.arj", "*.com", 0, { "COMPACK M0.COM", "EXE2COM M1.COM", "UNREADABLE {}" } },
        { "unknown.arj", "*.com", 0,
          { "COMPACK M0.COM", "CANT_OPEN M1.COM", "BOTH M2.COM", "COMPACK M3.COM", "EXE2COM M4.COM",
            "COMPACK sub/DEEP.COM" } },
        { "none.zip", "*.com", 0, { "UNREADABLE {}" } },
        { "nofat.img", "*.com", 0, { "UNREADABLE {}" } },
        { "not.gz", "*.com", 0, { "UNREADABLE {}" } },
        // Inner containers that cannot be read or held: their parent goes on.
        { "nested_bad.zip", "*.com", 0, { "UNREADABLE {bad.zip}", "COMPACK AFTER.COM" } },
        { "nested_big.zip", "*.com", 0, { "UNREADABLE {big.zip}", "COMPACK AFTER.COM" } },
    });
}

TEST(ContainerWalk, CannotOpenEncryptedEntries)
{
    expect_walks({
        { "locked.zip", "*.com", 0, { "EXE2COM OPEN.COM", "CANT_OPEN PAC.COM" } },
        { "locked.7z", "*.com", 0, { "CANT_OPEN PAC.COM" } },
        { "locked.arj", "*.com", 0, { "EXE2COM OPEN.COM", "CANT_OPEN PAC.COM" } },
    });
}

TEST(ContainerWalk, BoundsTheWorkOfBombs)
{
    expect_walks({
        // A jump and 100 MB of zeros: given up at the decoding limit.
        { "bomb.zip", "*.com", 0, { "CANT_OPEN BOMB.COM" } },
        // No jump: its broken data further on is never decoded, so never seen.
        { "broken_bomb.zip", "*.com", 0, {} },
    });
}

// ---- A FAT12 image built byte by byte: 512-byte sectors, 64 a cluster, one
// reserved sector, two FATs of one sector, 16 root entries, 100 clusters.
// Its two files each span 48 clusters, more than the walk decodes.

enum {
    IMAGE_CLUSTER = 64 * 512,
    IMAGE_CLUSTERS = 100,
    IMAGE_DATA = 4 * 512,
    BIG_FILE_CLUSTERS = 48,
    BIG_FILE = BIG_FILE_CLUSTERS * IMAGE_CLUSTER
};
static_assert(int(BIG_FILE) > int(CONTAINER_DECODE_MAX), "the files are over the decoding limit");

void put_le(std::string &bytes, size_t offset, uint32_t value, int width)
{
    for (int i = 0; i < width; ++i)
        bytes[offset + i] = static_cast<char>(value >> (8 * i) & 0xFF);
}

void set_cluster(std::string &image, uint32_t cluster, uint32_t value)
{
    for (size_t fat : { 512, 1024 }) {
        size_t at = fat + cluster + cluster / 2;
        uint32_t pair = static_cast<unsigned char>(image[at])
                      | static_cast<unsigned char>(image[at + 1]) << 8;
        pair = (cluster & 1) ? (pair & 0x000F) | value << 4 : (pair & 0xF000) | value;
        put_le(image, at, pair, 2);
    }
}

// Two files of BIG_FILE bytes that start with the jump and end with the
// compack mark: HUGE.COM whole, BROKEN.COM with its chain cut in the middle.
std::string image_of_big_files()
{
    std::string image(IMAGE_DATA + size_t{ IMAGE_CLUSTERS } * IMAGE_CLUSTER, '\0');
    const uint32_t fields[][3] = { { 11, 512, 2 }, { 13, 64, 1 },  { 14, 1, 2 },  { 16, 2, 1 },
                                   { 17, 16, 2 },  { 19, static_cast<uint32_t>(image.size() / 512), 2 },
                                   { 21, 0xF8, 1 }, { 22, 1, 2 } };
    for (const auto &field : fields)
        put_le(image, field[0], field[1], static_cast<int>(field[2]));
    set_cluster(image, 0, 0xFF8);
    set_cluster(image, 1, 0xFFF);
    const char *const names[] = { "HUGE    COM", "BROKEN  COM" };
    std::string file = com_image(BIG_FILE, "!too short memories", 7);
    for (uint32_t which = 0; which < 2; ++which) {
        uint32_t first = 2 + which * BIG_FILE_CLUSTERS;
        for (uint32_t cluster = first; cluster < first + BIG_FILE_CLUSTERS; ++cluster)
            set_cluster(image, cluster, cluster + 1 < first + BIG_FILE_CLUSTERS ? cluster + 1 : 0xFFF);
        size_t entry = 3 * 512 + which * 32;
        image.replace(entry, 11, names[which]);
        image[entry + 11] = 0x20;
        put_le(image, entry + 26, first, 2);
        put_le(image, entry + 28, BIG_FILE, 4);
        image.replace(IMAGE_DATA + size_t{ first - 2 } * IMAGE_CLUSTER, file.size(), file);
    }
    set_cluster(image, 2 + BIG_FILE_CLUSTERS + BIG_FILE_CLUSTERS / 2, 0); // a free cluster
    return image;
}

TEST(ContainerWalk, TestsFatFilesOfAnySizeFromTheirEndsWithTheirChainsChecked)
{
    TempTree tree = make_temp_tree();
    write_file(tree, "big.img", image_of_big_files());
    EXPECT_EQ((std::vector<std::string>{ "COMPACK HUGE.COM", "CANT_OPEN BROKEN.COM" }),
              walk_file(tree.root + "/big.img", "*.com", 0));
    remove_temp_tree(tree);
}

// The volume's last cluster is one of its own; the one after it is not,
// though the image goes on and holds a marked file there.
TEST(ContainerWalk, ReadsAFatVolumesLastClusterAndNoneAfterIt)
{
    std::string image = image_of_big_files();
    image.resize(image.size() + IMAGE_CLUSTER, '\0');
    const uint32_t last = 2 + IMAGE_CLUSTERS - 1;
    const char *const names[] = { "LAST    COM", "PAST    COM" };
    std::string file = com_image(3000, "!too short memories", 11);
    for (uint32_t which = 0; which < 2; ++which) {
        uint32_t cluster = last + which;
        set_cluster(image, cluster, 0xFFF);
        size_t entry = 3 * 512 + (2 + which) * 32;
        image.replace(entry, 11, names[which]);
        image[entry + 11] = 0x20;
        put_le(image, entry + 26, cluster, 2);
        put_le(image, entry + 28, static_cast<uint32_t>(file.size()), 4);
        image.replace(IMAGE_DATA + size_t{ cluster - 2 } * IMAGE_CLUSTER, file.size(), file);
    }
    TempTree tree = make_temp_tree();
    write_file(tree, "edge.img", image);
    EXPECT_EQ((std::vector<std::string>{ "COMPACK HUGE.COM", "CANT_OPEN BROKEN.COM",
                                         "COMPACK LAST.COM", "CANT_OPEN PAST.COM" }),
              walk_file(tree.root + "/edge.img", "*.com", 0));
    remove_temp_tree(tree);
}

// A name picks its row by its suffix alone: a suffix in two rows would give
// the second nothing.
TEST(FormatTable, ListsEachSuffixInOneRowOnly)
{
    std::map<std::string, int> row_of; // lower-cased suffix: the first row listing it
    int row = 0;
    for (const ContainerFormat *const *format = CONTAINER_FORMATS; *format != nullptr; ++format, ++row)
        for (const char *const *suffix = (*format)->suffixes; *suffix != nullptr; ++suffix) {
            std::string lower = *suffix;
            for (char &c : lower)
                c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
            auto listed = row_of.emplace(lower, row);
            EXPECT_TRUE(listed.second) << *suffix << " in row " << listed.first->second
                                       << " and in row " << row;
        }
}

std::string bytes_of(std::initializer_list<unsigned char> bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// A TeleDisk record without data gives a size all the same, which sizes the
// disk: past 8 KiB it is damage, however far past (so far that the disk's
// size wraps, or the sector's shifts out of its bits).
TEST(ContainerWalk, TeleDiskRecordsWithoutDataOfSizesPast8KiBAreDamage)
{
    // The header (signature, sides, its CRC), a track's header (its count of
    // records, cylinder 0, head 0, the low byte of its CRC), the end of the tracks.
    const std::string one_side = bytes_of({ 'T', 'D', 0, 0x2A, 0x15, 0, 3, 0, 0, 1, 0x9B, 0x46 });
    const std::string two_sides = bytes_of({ 'T', 'D', 0, 0x2A, 0x15, 0, 3, 0, 0, 2, 0xB5, 0x07 });
    const std::string track_of_one = bytes_of({ 1, 0, 0, 0x94 });
    const std::string track_of_two = bytes_of({ 2, 0, 0, 0x28 });
    const std::string end = bytes_of({ 0xFF });
    // Cylinder 0, head 0, its number, its size as 128 << code, skipped as unallocated.
    auto without_data = [](unsigned char number, unsigned char size_code) {
        return bytes_of({ 0, 0, number, size_code, 0x10, 0 });
    };
    const struct {
        const char *what;
        std::string image;
    } cases[] = {
        { "two sectors of 2^63 bytes a track",
          one_side + track_of_two + without_data(1, 56) + without_data(2, 56) + end },
        { "a sector of 2^63 bytes, two sides", two_sides + track_of_one + without_data(1, 56) + end },
        { "a sector of 2^64 bytes", one_side + track_of_one + without_data(1, 57) + end },
        { "a size code past any shift", one_side + track_of_one + without_data(1, 255) + end },
    };
    TempTree tree = make_temp_tree();
    for (const auto &c : cases) {
        write_file(tree, "disk.td0", c.image);
        EXPECT_EQ(std::vector<std::string>{ "UNREADABLE {}" }, walk_file(tree.root + "/disk.td0", "*.com", 0))
            << c.what;
    }
    remove_temp_tree(tree);
}

TEST(ContainerName, KnowsEveryFormatRowsSuffixesInAnyCaseAsThatRows)
{
    for (const ContainerFormat *const *format = CONTAINER_FORMATS; *format != nullptr; ++format)
        for (const char *const *suffix = (*format)->suffixes; *suffix != nullptr; ++suffix) {
            std::string upper = *suffix;
            for (char &c : upper)
                c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
            EXPECT_EQ(*format, format_of_name((std::string("games/a") + *suffix).c_str())) << *suffix;
            EXPECT_EQ(*format, format_of_name(("A" + upper).c_str())) << upper;
        }
}

// The answers of a plain case-blind comparison with every row's every
// suffix, in turn: what the lookup must give for any name.
static const ContainerFormat *format_by_comparing(const char *name)
{
    const char *dot = strrchr(name, '.');
    for (const ContainerFormat *const *format = CONTAINER_FORMATS; dot != nullptr && *format; ++format)
        for (const char *const *suffix = (*format)->suffixes; *suffix != nullptr; ++suffix)
            if (strcasecmp(dot, *suffix) == 0)
                return *format;
    return nullptr;
}

TEST(ContainerName, FindsEachSuffixInEveryMixOfCasesAndNothingNearIt)
{
    std::vector<std::string> names = { "", ".", "a.", "zip", "a.zipx", "a.zi", "a.gz.txt",
                                       "games.zip/a", "a.z\xC9p", "a.\xE9xe", "a.exe\xA0",
                                       "a.qcow22", "a.abcdefghij" };
    for (const ContainerFormat *const *format = CONTAINER_FORMATS; *format != nullptr; ++format)
        for (const char *const *suffix = (*format)->suffixes; *suffix != nullptr; ++suffix) {
            std::string lower = *suffix;
            for (unsigned cases = 0; cases < 1u << lower.size(); ++cases) {
                std::string mixed = lower;
                for (size_t i = 0; i < mixed.size(); ++i)
                    if (cases & 1u << i)
                        mixed[i] = static_cast<char>(toupper(static_cast<unsigned char>(mixed[i])));
                names.push_back("A" + mixed);
                EXPECT_EQ(*format, format_of_name(names.back().c_str())) << names.back();
            }
            names.push_back("A" + lower.substr(0, lower.size() - 1));
            names.push_back("A" + lower + "x");
            names.push_back("A" + lower + ".");
            names.push_back("A" + lower.substr(1));
        }
    for (const std::string &name : names)
        EXPECT_EQ(format_by_comparing(name.c_str()), format_of_name(name.c_str())) << name;
}

TEST(ContainerName, KnowsTheSuffixesInAnyCase)
{
    const struct {
        const char *name;
        bool container;
    } cases[] = {
        { "a.zip", true },  { "A.LZH", true }, { "a.Lha", true }, { "a.7z", true },
        { "a.rar", true },  { "a.cab", true }, { "cd.ISO", true }, { "a.img", true },
        { "a.arj", true },  { "A.ARJ", true }, { "a.a01", false },
        { "a.ima", true },  { "a.vfd", true }, { "a.dsk", true }, { "a.flp", true },
        { "a.tar", true },  { "a.tgz", true }, { "a.taz", true }, { "a.tar.gz", true },
        { "a.bz2", true },  { "a.xz", true },  { "a.zst", true }, { "SETUP.EXE", true },
        { "a.com", false }, { "zip", false },  { "a.zipx", false }, { "a.gz.txt", false },
        { ".zip", true },   { "", false },
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.container, is_container_name(c.name)) << c.name;
}

} // namespace
