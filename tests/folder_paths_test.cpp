#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "readers/folder_paths.h"
#include "name_slashes.h"

namespace {

// `path` with each '/' that `folders` puts inside a name as "{/}".
std::string marked(const FolderPaths *folders, const std::string &path)
{
    unsigned char bits[NAME_SLASHES_BYTES];
    folder_paths_mark(folders, path.c_str(), bits);
    std::string shown;
    for (size_t at = 0; at < path.size(); ++at)
        shown += is_slash_in_name(bits, at) ? std::string("{/}") : std::string(1, path[at]);
    return shown;
}

struct MarkCase {
    const char *what;
    const char *path;
    const char *shown;
};

TEST(FolderPaths, TellSlashesInNamesFromThoseBetweenFolders)
{
    FolderPaths folders = {};
    for (const char *folder : { ".", "sub", "sub/deeper", "x/y", "x/y/z", "a", "a/b/c" })
        folder_paths_add(&folders, folder);
    folder_paths_add(&folders, "sub"); // shown again: counted once
    EXPECT_EQ(6u, folders.count);
    const MarkCase cases[] = {
        { "in the root", "pac.com", "pac.com" },
        { "a name holding '/' in the root", "a_/b.com", "a_{/}b.com" },
        { "in folders", "sub/deeper/pac.com", "sub/deeper/pac.com" },
        { "a name holding '/' in a folder", "sub/c/d.com", "sub/c{/}d.com" },
        { "a folder named with '/'", "x/y/pac.com", "x{/}y/pac.com" },
        { "in a folder inside it", "x/y/z/pac.com", "x{/}y/z/pac.com" },
        { "a folder's name holding '/' after a folder", "a/b/c/d.com", "a/b{/}c/d.com" },
        { "a name ending in '/'", "sub/e/", "sub/e{/}" },
        { "only a folder the volume has ends one: no \".\"", "./pac.com", ".{/}pac.com" },
    };
    for (const MarkCase &c : cases)
        EXPECT_EQ(c.shown, marked(&folders, c.path)) << c.what;
    // Longer than an event holds: reported too long whatever it marks.
    std::string deep = "q/" + std::string(CONTAINER_PATH_INSIDE_CAPACITY, 'x');
    EXPECT_EQ(deep, marked(&folders, deep));
    folder_paths_free(&folders);
}

TEST(FolderPaths, StopTellingApartPastTheirMost)
{
    FolderPaths folders = {};
    for (int i = 0; i < FOLDER_PATHS_MAX; ++i)
        folder_paths_add(&folders, ("f" + std::to_string(i)).c_str());
    EXPECT_FALSE(folders.overflowed);
    EXPECT_EQ("f0/a.com", marked(&folders, "f0/a.com"));
    EXPECT_EQ(std::string("f") + std::to_string(FOLDER_PATHS_MAX - 1) + "/a.com",
              marked(&folders, "f" + std::to_string(FOLDER_PATHS_MAX - 1) + "/a.com"));
    EXPECT_EQ("g{/}a.com", marked(&folders, "g/a.com"));
    EXPECT_LE(folders.capacity, 2u * FOLDER_PATHS_MAX);
    folder_paths_add(&folders, "one/more");
    EXPECT_TRUE(folders.overflowed);
    // Past it a folder may be missing: every '/' is taken as one between folders.
    EXPECT_EQ("g/a.com", marked(&folders, "g/a.com"));
    folder_paths_free(&folders);
}

} // namespace
