// Walks over trees as -s makes them, through the search's own calls, while
// the workers list the folders ahead: whoever lists a folder, the walk gives
// what the folder holds when the search enters it, in folder order, with
// each file's mark.
#include <dirent.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file_mark.h"
#include "file_search.h"
#include "folder_ahead.h"
#include "stub_mark.h"
#include "in_temp_tree.h"
#include "open_descriptors.h"
#include "temp_tree.h"

namespace {

const std::string kCompack = SIG_COMPACK;
const std::string kExe2com = SIG_EXE2COM;

// The files of every answer, in turn.
const std::string kImages[] = { com_image(3000, kCompack, 100), "", "\xE9",
                                com_image(200, kExe2com, 10), com_image(900, kCompack, 0, 0x4D) };
const StubMark kMarks[] = { MARK_COMPACK, MARK_NONE, MARK_NONE, MARK_EXE2COM, MARK_NONE };

class FolderAhead : public InTempTree {
protected:
    // `count` .COM files of every kind and a .TXT in `folder`.
    void fill(const std::string &folder, int count)
    {
        make_folder(tree, folder);
        for (int i = 0; i < count; ++i)
            write_file(tree, folder + "/F" + std::to_string(i) + ".COM", kImages[i % 5]);
        write_file(tree, folder + "/NOTE.TXT", kImages[0]);
    }

    // What the walk should give, read with readdir and stat: for each
    // folder, depth first in folder order, its .COM files with their marks.
    void expect_walk(const std::string &folder, std::vector<std::string> *lines)
    {
        std::string path = tree.root + "/" + folder;
        DIR *stream = opendir(path.c_str());
        ASSERT_NE(nullptr, stream) << path;
        std::vector<std::string> subfolders;
        while (const dirent *entry = readdir(stream)) {
            std::string name = entry->d_name;
            struct stat info;
            if (name[0] == '.' || lstat((path + "/" + name).c_str(), &info) != 0)
                continue;
            if (S_ISDIR(info.st_mode))
                subfolders.push_back(name);
            else if (name.size() > 4 && name.compare(name.size() - 4, 4, ".COM") == 0)
                lines->push_back(folder + "/" + name + " " + std::to_string(mark_of(name)));
        }
        closedir(stream);
        for (const std::string &subfolder : subfolders)
            expect_walk(folder + "/" + subfolder, lines);
    }

    StubMark mark_of(const std::string &name)
    {
        auto changed = changed_marks.find(name);
        return changed != changed_marks.end() ? changed->second
                                               : kMarks[atoi(name.c_str() + 1) % 5];
    }

    // The walk as the scan makes it, below `folder`; `on_enter` runs just
    // before each subfolder is entered.
    template <typename OnEnter>
    void walk(const std::string &folder, FindRecord *parent, std::vector<std::string> *lines,
              OnEnter on_enter)
    {
        FindRecord record = {};
        std::string pattern = tree.root + "/" + folder + "/*.com";
        for (int status = find_first_in_tree(pattern.c_str(), "*.com", parent, &record);
             status == 0; status = find_next(&record)) {
            std::string path = tree.root + "/" + folder + "/" + record.name;
            lines->push_back(folder + "/" + record.name + " "
                             + std::to_string(classify_file(path.c_str(), &record)));
        }
        std::string directory = tree.root + "/" + folder + "/";
        for (int status = find_first_folder(directory.c_str(), &record); status == 0;
             status = find_next_folder(&record)) {
            std::string subfolder = folder + "/" + record.name;
            on_enter(subfolder);
            walk(subfolder, &record, lines, on_enter);
        }
        find_close(&record);
    }

    std::vector<std::string> walk(const std::string &folder)
    {
        std::vector<std::string> lines;
        walk(folder, nullptr, &lines, [](const std::string &) {});
        return lines;
    }

    std::map<std::string, StubMark> changed_marks;
};

TEST_F(FolderAhead, AWalkGivesEveryFolderInOrderWithEachFilesMark)
{
    // Small folders and large ones, deep and wide, more of them than the
    // jobs queued at once, and one whose names exceed a listing made ahead.
    struct Shape {
        const char *folder;
        int files;
    } shapes[] = {
        { "t", 3 }, { "t/a", 40 }, { "t/a/x", 0 }, { "t/a/x/y", 7 }, { "t/b", 1 },
        { "t/big", static_cast<int>(FOLDER_AHEAD_BYTES / 8) }, { "t/c", 130 }
    };
    for (const Shape &shape : shapes)
        fill(shape.folder, shape.files);
    make_folder(tree, "t/wide");
    for (int i = 0; i < FOLDERS_AHEAD_MAX + 40; ++i)
        fill("t/wide/W" + std::to_string(i), i % 3);
    std::vector<std::string> expected;
    expect_walk("t", &expected);
    EXPECT_EQ(expected, walk("t"));
    EXPECT_EQ(expected, walk("t")) << "a second walk, the caches warm";
}

TEST_F(FolderAhead, AFolderReplacedBeforeItIsEnteredGivesWhatItHoldsThen)
{
    // While the walk is in A, B is likely listed ahead already; it is then
    // replaced by another folder of other files, which the walk must give.
    fill("t", 0);
    fill("t/A", 2000);
    fill("t/B", 5);
    fill("t/C", 5);
    fill("t/Bnew", 0);
    write_file(tree, "t/Bnew/OTHER.COM", kImages[3]);
    changed_marks["OTHER.COM"] = MARK_EXE2COM;
    std::vector<std::string> lines;
    walk("t", nullptr, &lines, [&](const std::string &entered) {
        if (entered != "t/B")
            return;
        std::string b = tree.root + "/t/B";
        ASSERT_EQ(0, rename(b.c_str(), (b + "old").c_str()));
        ASSERT_EQ(0, rename((tree.root + "/t/Bnew").c_str(), b.c_str()));
    });
    std::vector<std::string> b_lines;
    for (const std::string &line : lines)
        if (line.compare(0, 4, "t/B/") == 0)
            b_lines.push_back(line);
    EXPECT_EQ(std::vector<std::string>{ "t/B/OTHER.COM " + std::to_string(MARK_EXE2COM) }, b_lines);
}

TEST_F(FolderAhead, AWalkLeftMidwayKeepsNoDescriptorAndFindsEverythingAfter)
{
    fill("t", 1);
    for (int i = 0; i < 60; ++i)
        fill("t/S" + std::to_string(i), 20);
    int before = open_descriptors();
    for (int entered = 0; entered < 4; ++entered) {
        // Into the first subfolder and out again, the others queued.
        FindRecord top = {};
        std::string pattern = tree.root + "/t/*.com";
        ASSERT_EQ(0, find_first_in_tree(pattern.c_str(), "*.com", nullptr, &top));
        while (find_next(&top) == 0) {
        }
        std::string directory = tree.root + "/t/";
        ASSERT_EQ(0, find_first_folder(directory.c_str(), &top));
        for (int i = 0; i < entered; ++i) {
            FindRecord inner = {};
            std::string inner_pattern = directory + top.name + "/*.com";
            find_first_in_tree(inner_pattern.c_str(), "*.com", &top, &inner);
            find_close(&inner);
            ASSERT_EQ(0, find_next_folder(&top));
        }
        find_close(&top);
        EXPECT_EQ(before, open_descriptors()) << entered;
    }
    std::vector<std::string> expected;
    expect_walk("t", &expected);
    EXPECT_EQ(expected, walk("t"));
}

} // namespace
