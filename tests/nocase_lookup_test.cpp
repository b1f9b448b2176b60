#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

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


// The first of `names` that the listing of `folder` gives.
static std::string first_listed(const char *folder, const std::vector<std::string> &names)
{
    DIR *listing = opendir(folder);
    std::string first;
    while (const dirent *entry = readdir(listing)) {
        if (first.empty() && std::find(names.begin(), names.end(), entry->d_name) != names.end())
            first = entry->d_name;
    }
    closedir(listing);
    return first;
}

// The inode that `path` names, following a link; 0 when there is none.
static ino_t inode_of(const std::string &path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

struct HeldCase {
    const char *typed;
    std::string stored; // "": nothing found
    bool folder;
    bool told;          // the names held answer (not a link among the candidates)
};

// Once a folder's names had to be read for a path in it, the paths after it
// there are answered from those names, by the rules of the lookup that
// reads the folder: as typed, lower, upper, then folder order, each time a
// folder before a file; a link among the candidates is left to that lookup.
TEST_F(NocaseLookup, NamesHeldAnswerByTheRulesOfTheLookup)
{
    make_folder(tree, "One");
    for (const char *name : { "Mixed.Com", "x.com", "X.COM", "games", "Tool.Com", "AbC", "abc",
                              ".hidden.com", "Pair.Com", "pAIR.cOM" })
        write_file(tree, std::string("One/") + name, "");
    for (const char *name : { "GAMES", "TOOL.com", "Sub" })
        make_folder(tree, std::string("One/") + name);
    ASSERT_EQ(0, symlink("Mixed.Com", "One/Link.Com"));
    struct stat info;
    FileFound found;
    ASSERT_EQ(0, stat_nocase("one/mixed.com", &info, &found));
    EXPECT_STREQ("Mixed.Com", found.name);
    EXPECT_NE(0u, found.names); // found in the listing: the folder is kept

    const HeldCase cases[] = {
        { "mixed.com", "Mixed.Com", false, true },   // from the listing
        { "X.com", "x.com", false, true },           // lower case before upper case
        { "X.COM", "X.COM", false, true },           // as typed first
        { "Games", "GAMES", true, true },            // a folder before the file "games"
        { "tool.com", "TOOL.com", true, true },      // the same among the listing's entries
        { "AbC", "AbC", false, true },
        { "ABC", "abc", false, true },
        { "pair.com", first_listed("One", { "Pair.Com", "pAIR.cOM" }), false, true },
        { "sub", "Sub", true, true },
        { ".HIDDEN.COM", "", false, true },          // never an ordinary file
        { "none.com", "", false, true },
        { "link.com", "Link.Com", false, false },    // a link: only its stat tells
    };
    for (const HeldCase &c : cases) {
        std::string path = std::string("one/") + c.typed;
        FileFound held;
        int status = stat_from_held_names(path.c_str(), &info, &held);
        if (c.stored.empty() || !c.told) {
            EXPECT_EQ(-1, status) << c.typed;
        } else {
            EXPECT_EQ(0, status) << c.typed;
            EXPECT_EQ(inode_of("One/" + c.stored), info.st_ino) << c.typed;
            EXPECT_EQ(c.folder, S_ISDIR(info.st_mode)) << c.typed;
            if (!c.folder) {
                EXPECT_EQ(c.stored, held.name) << c.typed;
            }
        }
        // The lookup that reads the folder finds the same.
        ino_t looked_up = stat_nocase(path.c_str(), &info) == 0 ? info.st_ino : 0;
        EXPECT_EQ(c.stored.empty() ? 0 : inode_of("One/" + c.stored), looked_up) << c.typed;
    }
}

// A name added since is not seen, as the folder is not looked at again;
// one held that has gone since (renamed, here to the spelling typed) is not
// given: the path is left to the lookup, which finds it as it is now.
TEST_F(NocaseLookup, NamesHeldGoneSinceAreLeftToTheLookup)
{
    make_folder(tree, "One");
    for (const char *name : { "One/Keep.Com", "One/Added.Com", "One/Prog.Com" })
        write_file(tree, name, "");
    struct stat info;
    FileFound found;
    ASSERT_EQ(0, stat_nocase("one/keep.com", &info, &found));
    ASSERT_NE(0u, found.names);
    write_file(tree, "One/added.com", "");
    ASSERT_EQ(0, rename("One/Prog.Com", "One/prog.com"));

    ASSERT_EQ(0, stat_from_held_names("one/added.com", &info, &found));
    EXPECT_STREQ("Added.Com", found.name);
    EXPECT_EQ(-1, stat_from_held_names("one/prog.com", &info, &found));
    ASSERT_EQ(0, stat_nocase("one/prog.com", &info, &found));
    EXPECT_STREQ("prog.com", found.name);
}

// A folder in which every name looked for was found by a spelling is not
// kept, its names held or not: on a file system that finds names whatever
// their case they would give the stored spelling where it gives the typed.
TEST_F(NocaseLookup, FolderWhoseSpellingsFindTheNamesIsNotKept)
{
    make_folder(tree, "Two");
    write_file(tree, "Two/prog.com", "");
    write_file(tree, "Two/Other.Com", "");
    struct stat info;
    FileFound found;
    EXPECT_EQ(-1, stat_nocase("two/none.com", &info, &found)); // its names read, none found
    ASSERT_EQ(0, stat_nocase("two/PROG.COM", &info, &found));
    EXPECT_STREQ("prog.com", found.name);
    EXPECT_EQ(0u, found.names);
    EXPECT_EQ(-1, stat_from_held_names("two/other.com", &info, &found));
}

} // namespace
