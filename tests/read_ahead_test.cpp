#include <dirent.h>
#include <sched.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file_search.h"
#include "file_mark.h"
#include "read_ahead.h"
#include "stub_mark.h"
#include "open_descriptors.h"
#include "temp_tree.h"

namespace {

using namespace std::string_literals;

const std::string kCompack = SIG_COMPACK;
const std::string kExe2com = SIG_EXE2COM;

struct Kind {
    std::string image;
    StubMark mark;
};

// Every answer the test can give, in turn, so that each lands at every
// place of the window: first, last and across its wrap.
const Kind kKinds[] = {
    { "", MARK_NONE },
    { "\xE9", MARK_NONE },
    { com_image(3000, kCompack, 100), MARK_COMPACK },
    { com_image(100, kExe2com, 10), MARK_EXE2COM },
    { com_image(800, kCompack + "\0"s + kExe2com, 3), MARK_BOTH },
    { com_image(900, kCompack, 0, 0x4D), MARK_NONE },
    { com_image(5000, kCompack, 300), MARK_NONE },
    { com_image(257, kExe2com), MARK_EXE2COM },
};
const int kKindCount = sizeof kKinds / sizeof kKinds[0];

class ReadAhead : public ::testing::Test {
protected:
    void SetUp() override { tree = make_temp_tree(); }
    void TearDown() override { remove_temp_tree(tree); }

    // `count` .COM files of every kind in `folder`, and as many other names.
    void fill(const std::string &folder, int count)
    {
        make_folder(tree, folder);
        for (int i = 0; i < count; ++i) {
            std::string name = "F" + std::to_string(i) + ".COM";
            write_file(tree, folder + "/" + name, kKinds[i % kKindCount].image);
            write_file(tree, folder + "/G" + std::to_string(i) + ".TXT", kKinds[2].image);
            marks[name] = kKinds[i % kKindCount].mark;
        }
    }

    // The .COM names of `folder` in the order the system lists them.
    std::vector<std::string> folder_order(const std::string &folder)
    {
        std::vector<std::string> names;
        DIR *stream = opendir((tree.root + "/" + folder).c_str());
        while (const dirent *entry = stream != nullptr ? readdir(stream) : nullptr)
            if (strstr(entry->d_name, ".COM") != nullptr)
                names.push_back(entry->d_name);
        if (stream != nullptr)
            closedir(stream);
        return names;
    }

    // The pattern of `folder`, kept for as long as its search may run.
    const char *pattern(const std::string &folder)
    {
        patterns[folder] = tree.root + "/" + folder + "/*.com";
        return patterns[folder].c_str();
    }

    // Tests the file the search has just found, as the scan does.
    StubMark test_found(const std::string &folder, const FindRecord &record)
    {
        std::string path = tree.root + "/" + folder + "/" + record.name;
        return classify_file(path.c_str(), &record);
    }

    // The rest of the search in `record`, whose first file is found already.
    void expect_rest(const std::string &folder, FindRecord &record, size_t from)
    {
        std::vector<std::string> expected = folder_order(folder);
        size_t i = from;
        for (int status = 0; status == 0; status = find_next(&record), ++i) {
            ASSERT_LT(i, expected.size());
            EXPECT_EQ(expected[i], record.name);
            EXPECT_EQ(marks[record.name], test_found(folder, record)) << record.name;
        }
        EXPECT_EQ(expected.size(), i);
    }

    // Drops the pages of every file in `folder` from the cache, as a cold
    // disk has them: their reads are then refused to the search, which
    // hands the files to the workers.
    void evict(const std::string &folder)
    {
        for (const std::string &name : folder_order(folder)) {
            int fd = open((tree.root + "/" + folder + "/" + name).c_str(), O_RDONLY);
            ASSERT_GE(fd, 0) << name;
            fdatasync(fd);
            posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            close(fd);
        }
    }

    // Searches of "a" left after 0 to READ_AHEAD_WINDOW + 3 files, a search
    // of "b" after each: the descriptors the process holds are as before.
    void expect_no_descriptor_left();

    TempTree tree;
    std::map<std::string, StubMark> marks;
    std::map<std::string, std::string> patterns;
};

TEST_F(ReadAhead, ASearchGivesEveryFileInFolderOrderWithItsMark)
{
    for (int count : { 1, 3, READ_AHEAD_WINDOW / 2, 3 * READ_AHEAD_WINDOW + 7 }) {
        std::string folder = "n" + std::to_string(count);
        fill(folder, count);
        FindRecord record = {};
        ASSERT_EQ(0, find_first(pattern(folder), &record)) << count;
        expect_rest(folder, record, 0);
    }
}

TEST_F(ReadAhead, ASearchBegunAgainMidwayStartsClean)
{
    fill("a", 2 * READ_AHEAD_WINDOW);
    fill("b", 50);
    FindRecord record = {};
    ASSERT_EQ(0, find_first(pattern("a"), &record));
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(0, find_next(&record));
    ASSERT_EQ(0, find_first(pattern("b"), &record));
    expect_rest("b", record, 0);
}

TEST_F(ReadAhead, TwoSearchesAtOnceEachGiveAllTheirFiles)
{
    fill("a", 2 * READ_AHEAD_WINDOW + 1);
    fill("b", READ_AHEAD_WINDOW + 3);
    FindRecord outer = {};
    FindRecord inner = {};
    ASSERT_EQ(0, find_first(pattern("a"), &outer));
    EXPECT_EQ(marks[outer.name], test_found("a", outer));
    ASSERT_EQ(0, find_first(pattern("b"), &inner));
    expect_rest("b", inner, 0);
    ASSERT_EQ(0, find_next(&outer));
    expect_rest("a", outer, 1);
}

TEST_F(ReadAhead, FilesThatWaitForTheDiskComeBackInFolderOrderWithTheirMarks)
{
    for (int count : { 1, 2, READ_AHEAD_WINDOW + 1, 3 * READ_AHEAD_WINDOW + 7 }) {
        std::string folder = "cold" + std::to_string(count);
        fill(folder, count);
        evict(folder);
        FindRecord record = {};
        ASSERT_EQ(0, find_first(pattern(folder), &record)) << count;
        expect_rest(folder, record, 0);
        EXPECT_EQ(nullptr, record.read_ahead) << "released at the end of the search";
    }
}

// The process held to one CPU while `run` runs: the workers, started on it,
// then claim files only when the search lets them, so that a search left
// midway leaves files handed to them and not yet claimed, each open.
template <typename Run> void on_one_cpu(Run run)
{
    cpu_set_t all;
    ASSERT_EQ(0, sched_getaffinity(0, sizeof all, &all));
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    ASSERT_EQ(0, sched_setaffinity(0, sizeof one, &one));
    run();
    sched_setaffinity(0, sizeof all, &all);
}

TEST_F(ReadAhead, ASearchLeftMidwayWithFilesAtTheWorkersKeepsNoDescriptor)
{
    fill("a", 3 * READ_AHEAD_WINDOW);
    fill("b", 5);
    on_one_cpu([&] { expect_no_descriptor_left(); });
}

void ReadAhead::expect_no_descriptor_left()
{
    int before = open_descriptors();
    for (int steps : { 0, 1, READ_AHEAD_WINDOW / 2, READ_AHEAD_WINDOW + 3 }) {
        evict("a");
        FindRecord record = {};
        ASSERT_EQ(0, find_first(pattern("a"), &record));
        for (int i = 0; i < steps; ++i)
            ASSERT_EQ(0, find_next(&record)) << i;
        ASSERT_EQ(0, find_first(pattern("b"), &record)) << steps;
        expect_rest("b", record, 0);
        EXPECT_EQ(before, open_descriptors()) << steps;
    }
}

} // namespace
