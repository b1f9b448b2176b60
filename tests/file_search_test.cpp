#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "open_descriptors.h"

#include "file_search.h"
#include "in_temp_tree.h"

namespace {

using FileSearch = InTempTree;

struct WalkSeen {
    std::vector<std::string> files;       // in the order found
    std::vector<int> folders_end;         // how the subfolders of each level ended, by depth
    int most_descriptors = 0;
    int move_at_depth = -1;               // where to rename `move_from` to `move_to`
    const char *move_from = nullptr;
    const char *move_to = nullptr;
};

// The walk as the scan makes it, over the .COM files of `directory`.
static void walk(const std::string &directory, FindRecord *parent, int depth, WalkSeen *seen)
{
    FindRecord record = {};
    int status = find_first_in_tree((directory + "*.com").c_str(), "*.com", parent, &record);
    if (open_descriptors() > seen->most_descriptors)
        seen->most_descriptors = open_descriptors();
    if (depth == seen->move_at_depth) {
        EXPECT_EQ(0, rename(seen->move_from, seen->move_to));
    }
    for (; status == 0; status = find_next(&record))
        seen->files.push_back(directory + record.name);
    for (status = find_first_folder(directory.c_str(), &record); status == 0;
         status = find_next_folder(&record))
        walk(directory + record.name + "/", &record, depth + 1, seen);
    if (seen->folders_end.size() <= static_cast<size_t>(depth))
        seen->folders_end.resize(static_cast<size_t>(depth) + 1);
    seen->folders_end[static_cast<size_t>(depth)] = status;
    find_close(&record);
}

// A chain of `depth` folders "d", each with a file A.COM.
static std::string make_chain(const TempTree &tree, int depth)
{
    std::string path;
    for (int level = 0; level < depth; ++level) {
        path += "d/";
        make_folder(tree, path);
        write_file(tree, path + "A.COM", "");
    }
    return path;
}

// A walk far deeper than the descriptors it keeps open finds every file,
// the folder beside the chain too, which it reaches on the way back up.
TEST_F(FileSearch, DeepWalkKeepsAFewDozenDescriptorsAndFindsEverything)
{
    const int depth = 100;
    std::string chain = make_chain(tree, depth);
    make_folder(tree, "d/e");
    write_file(tree, "d/e/B.COM", "");
    int before = open_descriptors();
    WalkSeen seen;
    walk("", nullptr, 0, &seen);
    std::vector<std::string> expected = { "d/e/B.COM" };
    for (std::string path = chain; !path.empty(); path.resize(path.size() - 2))
        expected.push_back(path + "A.COM");
    std::sort(expected.begin(), expected.end());
    std::sort(seen.files.begin(), seen.files.end());
    EXPECT_EQ(expected, seen.files);
    EXPECT_LE(seen.most_descriptors - before, 40);
    EXPECT_EQ(before, open_descriptors()); // all of them closed again
    for (int status : seen.folders_end)
        EXPECT_EQ(FIND_NONE, status); // no more subfolders, at every level
}

// A folder moved away from under a walk whose descriptor of the folder
// above was closed: ".." is no longer that folder, which the walk then
// tells it cannot reach again, rather than go on in some other folder.
TEST_F(FileSearch, FolderMovedFromUnderTheWalkIsReported)
{
    make_chain(tree, 40);
    WalkSeen seen;
    seen.move_at_depth = 40;
    seen.move_from = "d/d";
    seen.move_to = "moved";
    walk("", nullptr, 0, &seen);
    EXPECT_EQ(40u, seen.files.size());
    ASSERT_EQ(41u, seen.folders_end.size());
    EXPECT_EQ(FIND_DENIED, seen.folders_end[0]);
    EXPECT_EQ(FIND_DENIED, seen.folders_end[1]);
    for (size_t level = 2; level < seen.folders_end.size(); ++level)
        EXPECT_EQ(FIND_NONE, seen.folders_end[level]) << "level " << level;
}

// What the core learns of a path that it takes for a file: the attribute
// query, then the search of the path itself.
struct PathLookedUp {
    int query;                 // get_file_attributes's answer
    bool folder;               // and whether it tells a folder
    int search;                // find_first's
    std::string name;          // the match
    bool folder_open = false;  // the search's folder still open once it is closed
};

static PathLookedUp look_up_path(const std::string &path)
{
    PathLookedUp seen;
    unsigned short attributes = 0;
    seen.query = get_file_attributes(path.c_str(), &attributes);
    seen.folder = (attributes & ATTR_DIRECTORY) != 0;
    FindRecord record = {};
    seen.search = find_first(path.c_str(), &record);
    if (seen.search == FIND_OK)
        seen.name = record.name;
    int folder_fd = record.searching ? record.directory_fd : -1;
    find_close(&record);
    seen.folder_open = folder_fd >= 0 && fcntl(folder_fd, F_GETFD) != -1;
    return seen;
}

struct ChangeCase {
    const char *change; // what becomes of One/Prog.Com once the folder's names are held
    const char *found;  // the name then found for one/prog.com, nullptr: none
    bool folder;        // the query tells a folder
};

// A name held of a folder that has changed since is checked before it is
// given: the path typed in lower case finds the file as it is now.
TEST_F(FileSearch, PathFindsTheFileAsItIsNowWhateverTheNamesHeld)
{
    const ChangeCase cases[] = {
        { "none", "Prog.Com", false },
        { "prog.com", "prog.com", false }, // renamed to the spelling typed
        { "PROG.COM", "PROG.COM", false },
        { "pRoG.cOm", "pRoG.cOm", false },
        { "removed", nullptr, false },
        { "folder", nullptr, true },       // a folder put in its place
    };
    int index = 0;
    for (const ChangeCase &c : cases) {
        std::string folder = "Folder" + std::to_string(index++);
        make_folder(tree, folder);
        write_file(tree, folder + "/Prog.Com", "");
        write_file(tree, folder + "/Other.Com", "");
        std::string typed = folder;
        for (char &letter : typed)
            letter = static_cast<char>(tolower(letter));
        EXPECT_EQ("Other.Com", look_up_path(typed + "/other.com").name); // its names read
        std::string change = c.change;
        std::string stored = folder + "/Prog.Com";
        if (change == "removed" || change == "folder") {
            ASSERT_EQ(0, unlink(stored.c_str()));
        }
        if (change == "folder") {
            make_folder(tree, stored);
        } else if (change != "none" && change != "removed") {
            ASSERT_EQ(0, rename(stored.c_str(), (folder + "/" + change).c_str()));
        }
        PathLookedUp seen = look_up_path(typed + "/prog.com");
        EXPECT_EQ(c.found != nullptr || c.folder ? FIND_OK : FIND_NONE, seen.query) << c.change;
        EXPECT_EQ(c.folder, seen.folder) << c.change;
        EXPECT_EQ(c.found != nullptr ? FIND_OK : FIND_NONE, seen.search) << c.change;
        EXPECT_EQ(c.found != nullptr ? c.found : "", seen.name) << c.change;
    }
}

// Paths alternating between two folders whose names are held are searched
// in the folders the lookups keep open: the search leaves them open, and
// once both are kept nothing more stays open for each path.
TEST_F(FileSearch, SearchesOfPathsLeaveTheFoldersKeptOpen)
{
    for (const char *folder : { "One", "Two" }) {
        make_folder(tree, folder);
        for (int i = 0; i < 10; ++i)
            write_file(tree, std::string(folder) + "/Prog" + std::to_string(i) + ".Com", "");
    }
    int kept = 0;
    for (int i = 0; i < 10; ++i) {
        for (const char *folder : { "one", "two" }) {
            std::string name = "Prog" + std::to_string(i) + ".Com";
            PathLookedUp seen = look_up_path(std::string(folder) + "/prog" + std::to_string(i)
                                             + ".com");
            EXPECT_EQ(name, seen.name) << folder;
            EXPECT_TRUE(seen.folder_open) << folder << " " << i;
        }
        if (i == 0)
            kept = open_descriptors();
    }
    EXPECT_EQ(kept, open_descriptors());
}

} // namespace
