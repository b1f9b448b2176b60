#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "stub_mark.h"
#include "temp_tree.h"

namespace {

using namespace std::string_literals;

const std::string kCompack = SIG_COMPACK;
const std::string kExe2com = SIG_EXE2COM;

struct TailCase {
    const char *what;
    std::string block;
    StubMark mark;
};

TEST(ScanTail, FindsWholeSignaturesInsideOneRun)
{
    const TailCase cases[] = {
        { "empty", "", MARK_NONE },
        { "compack alone", "xx" + kCompack + "yy", MARK_COMPACK },
        { "exe2com alone", kExe2com, MARK_EXE2COM },
        { "both in one run", kCompack + kExe2com, MARK_BOTH },
        { "both in two runs", kExe2com + "\0\0\0"s + kCompack, MARK_BOTH },
        { "upper case does not count", "!TOO SHORT MEMORIES", MARK_NONE },
        { "a NUL inside hides it", "!too short\0 memories"s, MARK_NONE },
        { "a failed partial match hides nothing", "!too short" + kCompack, MARK_COMPACK },
        { "exe2com text is not compack", "!too short$broken$ memories", MARK_EXE2COM },
        { "runs of zero length are stepped over", "\0\0"s + kCompack, MARK_COMPACK },
        { "cut at the end", kCompack.substr(0, 18), MARK_NONE },
    };
    for (const TailCase &c : cases)
        EXPECT_EQ(c.mark, scan_tail(c.block.c_str(), static_cast<int>(c.block.size()))) << c.what;
}

struct ReadsCase {
    const char *what;
    int first_count;
    unsigned char first;
    const char *tail; // nullptr: the tail was not read
    int tail_count;
    StubMark mark;
};

TEST(MarkFromReads, AFailedReadIsUnreadableAndAnEmptyFileIsNot)
{
    const std::string marked = "xx" + kExe2com;
    const ReadsCase cases[] = {
        { "the first read failed", -1, 0, nullptr, 0, MARK_UNREADABLE },
        { "an empty file", 0, 0, nullptr, 0, MARK_NONE },
        { "no jump", 1, 0x4D, nullptr, 0, MARK_NONE },
        { "the tail read failed", 1, ENTRY_BYTE, "", -1, MARK_UNREADABLE },
        { "a tail of nothing", 1, ENTRY_BYTE, "", 0, MARK_NONE },
        { "a marked tail", 1, ENTRY_BYTE, marked.c_str(), static_cast<int>(marked.size()),
          MARK_EXE2COM },
        { "a tail cut before the end of the mark", 1, ENTRY_BYTE, marked.c_str(),
          static_cast<int>(marked.size()) - 1, MARK_NONE },
    };
    for (const ReadsCase &c : cases) {
        char tail[TAIL_WINDOW + 1];
        char *read = nullptr;
        int count = c.first_count;
        if (c.tail != nullptr) {
            ASSERT_TRUE(needs_tail(c.first_count, c.first)) << c.what;
            memcpy(tail, c.tail, strlen(c.tail));
            read = tail;
            count = c.tail_count;
        } else {
            ASSERT_FALSE(needs_tail(c.first_count, c.first)) << c.what;
        }
        EXPECT_EQ(c.mark, mark_from_reads(count, read)) << c.what;
    }
}

struct FileCase {
    const char *what;
    std::string image;
    StubMark mark;
};

class ClassifyFile : public ::testing::Test {
protected:
    void SetUp() override { tree = make_temp_tree(); }
    void TearDown() override { remove_temp_tree(tree); }
    TempTree tree;
};

TEST_F(ClassifyFile, ReadsTheFirstByteAndTheLast256Bytes)
{
    const FileCase cases[] = {
        { "empty file", "", MARK_NONE },
        { "one jump byte", "\xE9", MARK_NONE },
        { "100 bytes, mark at 50", com_image(100, kCompack, 31), MARK_COMPACK },
        { "mark 300 bytes before the end", com_image(4096, kCompack, 300 - kCompack.size()),
          MARK_NONE },
        { "both marks", com_image(4096, kCompack + "\0"s + kExe2com), MARK_BOTH },
        { "no jump", com_image(2000, kExe2com, 5, 0x4D), MARK_NONE },
        { "256 bytes scanned whole", com_image(256, kCompack, 256 - 1 - kCompack.size()),
          MARK_COMPACK },
        { "257 bytes, mark right after the jump", "\xE9"s + kCompack + std::string(237, 'x'),
          MARK_COMPACK },
        { "258 bytes, mark right after the jump", "\xE9"s + kCompack + std::string(238, 'x'),
          MARK_NONE },
        { "mark ends at the last byte", com_image(70000, kExe2com), MARK_EXE2COM },
        { "window starts inside the mark", com_image(5000, kExe2com, 260 - kExe2com.size()),
          MARK_NONE },
        { "mark starts exactly at the window", com_image(5000, kCompack, 256 - kCompack.size()),
          MARK_COMPACK },
    };
    for (const FileCase &c : cases) {
        write_file(tree, "x.com", c.image);
        EXPECT_EQ(c.mark, classify_file((tree.root + "/x.com").c_str(), nullptr)) << c.what;
    }
}

TEST_F(ClassifyFile, FindsTheFileWhateverTheCaseOfItsStoredName)
{
    make_folder(tree, "Tools");
    write_file(tree, "Tools/PACKED.COM", com_image(300, kCompack));
    EXPECT_EQ(MARK_COMPACK, classify_file((tree.root + "/tools/packed.com").c_str(), nullptr));
}

TEST_F(ClassifyFile, MissingFileIsUnreadable)
{
    EXPECT_EQ(MARK_UNREADABLE, classify_file((tree.root + "/none.com").c_str(), nullptr));
}

TEST_F(ClassifyFile, AFileWhoseBytesCannotBeReadIsUnreadable)
{
    // Reading this process's memory at offset 0 fails with EIO: nothing is mapped there.
    EXPECT_EQ(MARK_UNREADABLE, classify_file("/proc/self/mem", nullptr));
}

} // namespace
