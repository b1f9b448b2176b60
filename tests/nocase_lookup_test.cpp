#include <fcntl.h>
#include <sys/stat.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "folder_names.h"
#include "nocase_lookup.h"
#include "system_limits.h"
#include "in_temp_tree.h"

namespace {

using NocaseLookup = InTempTree;

// The held names answer in folder order, and a folder that changes is read
// again rather than answered from a stale list.
TEST_F(NocaseLookup, HeldNamesFollowTheFolder)
{
    make_folder(tree, "f");
    write_file(tree, "f/AbC", "");
    int fd = open("f", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, hold_folder_names(fd));
    int entry = first_entry_nocase("abc");
    ASSERT_GE(entry, 0);
    EXPECT_STREQ("AbC", entry_name(entry));
    EXPECT_EQ(-1, next_entry_nocase("abc", entry));
    EXPECT_EQ(-1, first_entry_nocase("abd"));

    write_file(tree, "f/ABC", "");
    // The clock behind folder times may not have ticked since the first read.
    const timespec later[2] = { { 0, UTIME_OMIT }, { 1, 0 } };
    ASSERT_EQ(0, futimens(fd, later));
    ASSERT_EQ(0, hold_folder_names(fd));
    int count = 0;
    for (entry = first_entry_nocase("aBc"); entry >= 0; entry = next_entry_nocase("aBc", entry))
        ++count;
    EXPECT_EQ(2, count);
    close(fd);
}

// A folder changed behind the held names' back, its time set back as it
// was: whether a lookup still answers from the names read before.
static void add_name_unseen(const TempTree &tree, int fd, const std::string &name)
{
    struct stat before;
    ASSERT_EQ(0, fstat(fd, &before));
    write_file(tree, name, "");
    const timespec times[2] = { { 0, UTIME_OMIT }, before.st_mtim };
    ASSERT_EQ(0, futimens(fd, times));
}

static bool held_names_have(int fd, const char *name)
{
    return hold_folder_names(fd) == 0 && first_entry_nocase(name) >= 0;
}

// Several folders are held at once, the least recently used given up first:
// going back to a folder held finds its names without reading it again.
TEST_F(NocaseLookup, HoldsSeveralFoldersLeastRecentlyUsedOutFirst)
{
    int fds[FOLDERS_HELD + 1];
    for (int i = 0; i <= FOLDERS_HELD; ++i) {
        std::string folder = "f" + std::to_string(i);
        make_folder(tree, folder);
        fds[i] = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(fds[i], 0);
    }
    for (int i = 0; i < FOLDERS_HELD; ++i)
        ASSERT_EQ(0, hold_folder_names(fds[i]));
    // All of them held: a name added unseen is not found in any.
    for (int i = 0; i < FOLDERS_HELD; ++i) {
        add_name_unseen(tree, fds[i], "f" + std::to_string(i) + "/New");
        EXPECT_FALSE(held_names_have(fds[i], "new")) << "folder " << i;
    }
    // One more folder gives up the one used longest ago, f0, and only it.
    ASSERT_EQ(0, hold_folder_names(fds[FOLDERS_HELD]));
    EXPECT_FALSE(held_names_have(fds[1], "new"));
    EXPECT_TRUE(held_names_have(fds[0], "new"));
    for (int fd : fds)
        close(fd);
}

// The search of a path that the attribute query found by another spelling
// opens what the query found, without a lookup of its own, even where a
// lookup made now would choose another spelling.
TEST_F(NocaseLookup, SearchReusesTheFolderTheQueryFound)
{
    make_folder(tree, "Games");
    make_folder(tree, "Games/Sub");
    struct stat info;
    ASSERT_EQ(0, stat_nocase("GAMES/SUB", &info));
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    make_folder(tree, "games");
    make_folder(tree, "games/sub"); // a fresh lookup would take these
    char stored[PATH_CAPACITY] = "";
    int fd = open_folder_nocase("GAMES/SUB/", O_PATH, stored);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_STREQ("Games/Sub/", stored);
    fd = open_folder_nocase("gAmEs/", O_PATH, stored); // another path: looked up
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_STREQ("games/", stored);
}

struct FolderCase {
    const char *directory;
    const char *stored; // nullptr: not found
};

// Every component as typed, lower, upper, then the first entry of the right
// kind that differs only in case; the stored spelling comes back.
TEST_F(NocaseLookup, OpensFoldersInAnyCaseAndGivesTheirStoredSpelling)
{
    make_folder(tree, "Tools");
    make_folder(tree, "tools");
    make_folder(tree, "Games");
    write_file(tree, "GAMES", "");
    make_folder(tree, "Games/MiXed");
    const FolderCase cases[] = {
        { "Tools/", "Tools/" },             // as typed, beside its twin
        { "TOOLS", "tools" },               // lower case before upper case
        { "games/", "Games/" },             // the file GAMES is passed over
        { "gAmEs//mixed/", "Games//MiXed/" },
        { "./games/../Tools", "./Games/../Tools" },
        { "", "" },
        { "nowhere/", nullptr },
        { "GAMES/x/", nullptr },
    };
    for (const FolderCase &c : cases) {
        char stored[PATH_CAPACITY] = "";
        int fd = open_folder_nocase(c.directory, O_PATH, stored);
        if (c.stored == nullptr) {
            EXPECT_EQ(-1, fd) << c.directory;
            continue;
        }
        EXPECT_GE(fd, 0) << c.directory;
        EXPECT_STREQ(c.stored, stored) << c.directory;
        if (fd >= 0)
            close(fd);
    }
}

TEST_F(NocaseLookup, FindsOrdinaryFilesOnly)
{
    make_folder(tree, "Dir.com");
    write_file(tree, "dIr.CoM", "");
    write_file(tree, ".hidden.com", "");
    char stored[NAME_CAPACITY];
    ASSERT_EQ(0, find_file_at_nocase(AT_FDCWD, "DIR.COM", stored, BY_LISTING_TOO));
    EXPECT_STREQ("dIr.CoM", stored);
    EXPECT_EQ(-1, find_file_at_nocase(AT_FDCWD, ".hidden.com", stored, BY_LISTING_TOO));
    EXPECT_EQ(-1, find_file_at_nocase(AT_FDCWD, "dir.com/x", stored, BY_LISTING_TOO));
    EXPECT_EQ(ENOENT, errno);
}

// Typed in neither spelling, a name held in both is found in lower case
// first, the files' and the folders' alike.
TEST_F(NocaseLookup, TriesTheLowerCaseSpellingBeforeTheUpperCase)
{
    write_file(tree, "x.com", "");
    write_file(tree, "X.COM", "");
    make_folder(tree, "sub");
    make_folder(tree, "SUB");
    char stored[PATH_CAPACITY] = "";
    ASSERT_EQ(0, find_file_at_nocase(AT_FDCWD, "X.com", stored, BY_LISTING_TOO));
    EXPECT_STREQ("x.com", stored);
    int fd = open_folder_nocase("Sub/", O_PATH, stored);
    ASSERT_GE(fd, 0);
    EXPECT_STREQ("sub/", stored);
    close(fd);
}

} // namespace
