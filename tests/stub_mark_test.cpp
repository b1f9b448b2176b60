#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file_mark.h"
#include "stub_mark.h"
#include "temp_tree.h"

namespace {

using namespace std::string_literals;

const std::string kCompack = SIG_COMPACK;
const std::string kExe2com = SIG_EXE2COM;

struct BytesCase {
    const char *what;
    std::string bytes; // the whole file
    StubMark mark;
};

TEST(MarkOfBytes, FindsWholeSignaturesInsideOneRunOfTheLastWindow)
{
    const std::string jump = "\xE9";
    const BytesCase cases[] = {
        { "empty", "", MARK_NONE },
        { "the jump alone", jump, MARK_NONE },
        { "compack alone", jump + "xx" + kCompack + "yy", MARK_COMPACK },
        { "exe2com alone", jump + kExe2com, MARK_EXE2COM },
        { "both in one run", jump + kCompack + kExe2com, MARK_BOTH },
        { "both in two runs", jump + kExe2com + "\0\0\0"s + kCompack, MARK_BOTH },
        { "upper case does not count", jump + "!TOO SHORT MEMORIES", MARK_NONE },
        { "a NUL inside hides it", jump + "!too short\0 memories"s, MARK_NONE },
        { "a failed partial match hides nothing", jump + "!too short" + kCompack, MARK_COMPACK },
        { "exe2com text is not compack", jump + "!too short$broken$ memories", MARK_EXE2COM },
        { "runs of zero length are stepped over", jump + "\0\0"s + kCompack, MARK_COMPACK },
        { "cut at the end", jump + kCompack.substr(0, 18), MARK_NONE },
        { "no jump", "\x4D" + kExe2com, MARK_NONE },
        { "a zero first", "\0"s + kExe2com, MARK_NONE },
        { "the mark ends at the last byte", com_image(256, kCompack), MARK_COMPACK },
        { "the window starts inside the mark", com_image(5000, kExe2com, 260 - kExe2com.size()),
          MARK_NONE },
        { "the mark starts at the window", com_image(5000, kCompack, 256 - kCompack.size()),
          MARK_COMPACK },
    };
    for (const BytesCase &c : cases)
        EXPECT_EQ(c.mark, mark_of_bytes(reinterpret_cast<const unsigned char *>(c.bytes.data()),
                                        c.bytes.size()))
            << c.what;
}

// What a reader that seeks reads of a file whose end is `bytes`: its last
// MARK_WINDOW bytes, into `buffer`.
size_t copy_tail(const std::string &bytes, unsigned char *buffer)
{
    size_t count = bytes.size() < MARK_WINDOW ? bytes.size() : size_t{ MARK_WINDOW };
    memcpy(buffer, bytes.data() + bytes.size() - count, count);
    return count;
}

// One step of a streaming test: bytes, zeros or a tail read apart.
struct Feed {
    enum Kind { BYTES, ZEROS, FIRST, TAIL } kind;
    std::string bytes;
    unsigned long long zeros;
};

struct StreamCase {
    const char *what;
    std::vector<Feed> feeds;
    bool wants_more; // after the last feed
    StubMark mark;
};

TEST(MarkTest, GivesTheSameMarkHoweverTheBytesArrive)
{
    const std::string marked = "\xE9" + std::string(300, 'x') + kExe2com;
    const std::string near_end = kCompack + std::string(10, 'y');
    const StreamCase cases[] = {
        { "nothing fed", {}, true, MARK_NONE },
        { "a piece at a time", { { Feed::BYTES, marked.substr(0, 1), 0 },
                                 { Feed::BYTES, marked.substr(1, 299), 0 },
                                 { Feed::BYTES, marked.substr(300), 0 } }, true, MARK_EXE2COM },
        { "empty pieces decide nothing", { { Feed::BYTES, "", 0 }, { Feed::BYTES, marked, 0 } },
          true, MARK_EXE2COM },
        { "the first byte says no", { { Feed::BYTES, "\x4D", 0 } }, false, MARK_NONE },
        { "a sparse start is a zero first", { { Feed::ZEROS, "", 10 },
                                              { Feed::BYTES, marked, 0 } }, false, MARK_NONE },
        { "zeros after the mark cut into the window",
          { { Feed::BYTES, "\xE9" + kCompack, 0 }, { Feed::ZEROS, "", 237 } }, true,
          MARK_COMPACK },
        { "one zero more pushes the mark out",
          { { Feed::BYTES, "\xE9" + kCompack, 0 }, { Feed::ZEROS, "", 238 } }, true, MARK_NONE },
        { "a hole of any size", { { Feed::BYTES, "\xE9"s + kCompack, 0 },
                                  { Feed::ZEROS, "", 1ULL << 40 },
                                  { Feed::BYTES, near_end, 0 } }, true, MARK_COMPACK },
        { "a tail read apart replaces the rest", { { Feed::BYTES, "\xE9" + kCompack, 0 },
                                                   { Feed::TAIL, "no mark here", 0 } },
          true, MARK_NONE },
        { "a tail read apart", { { Feed::FIRST, "\xE9", 0 }, { Feed::TAIL, near_end, 0 } },
          true, MARK_COMPACK },
        { "a long tail keeps its end", { { Feed::FIRST, "\xE9", 0 },
                                         { Feed::TAIL, near_end + std::string(227, 'z'), 0 } },
          true, MARK_COMPACK },
        { "a tail one byte longer loses the mark",
          { { Feed::FIRST, "\xE9", 0 }, { Feed::TAIL, near_end + std::string(228, 'z'), 0 } },
          true, MARK_NONE },
        { "a tail after a first byte that says no", { { Feed::FIRST, "\x4D", 0 },
                                                      { Feed::TAIL, near_end, 0 } },
          false, MARK_NONE },
    };
    for (const StreamCase &c : cases) {
        MarkTest test;
        mark_test_begin(&test);
        for (const Feed &feed : c.feeds) {
            const unsigned char *bytes = reinterpret_cast<const unsigned char *>(feed.bytes.data());
            if (feed.kind == Feed::BYTES)
                mark_test_feed(&test, bytes, feed.bytes.size());
            else if (feed.kind == Feed::ZEROS)
                mark_test_feed_zeros(&test, feed.zeros);
            else if (feed.kind == Feed::FIRST)
                mark_test_feed_first(&test, bytes[0]);
            else
                mark_test_tail_read(&test, copy_tail(feed.bytes, mark_test_tail_buffer(&test)));
        }
        EXPECT_EQ(c.wants_more, mark_test_wants_more(&test)) << c.what;
        EXPECT_EQ(c.mark, mark_test_end(&test)) << c.what;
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
