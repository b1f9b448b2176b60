#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dos/runtime/text_stream.h"

namespace {

std::vector<std::string> writes; // each call of the fake writer, in order
int writable = -1;               // bytes the next write takes; -1: all

int fake_write(int, const char *bytes, int count)
{
    if (writable >= 0 && count > writable)
        count = writable;
    writes.emplace_back(bytes, static_cast<size_t>(count));
    return count;
}

int failing_write(int, const char *, int)
{
    return -1;
}

class TextStreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        writes.clear();
        writable = -1;
    }
    TextStream stream_of(int capacity, bool write_each_call, HandleWriter write = fake_write)
    {
        buffer.assign(static_cast<size_t>(capacity), '\0');
        return TextStream{ write, 1, buffer.data(), capacity, 0, write_each_call, false };
    }
    std::string buffer;
};

TEST_F(TextStreamTest, UnbufferedWritesEachCallWithCrLf)
{
    TextStream stream = stream_of(128, true);
    stream_put_text(&stream, "one\ntwo\n");
    stream_put_char(&stream, '\n');
    stream_put_text(&stream, "");
    EXPECT_EQ((std::vector<std::string>{ "one\r\ntwo\r\n", "\r\n" }), writes);
    EXPECT_EQ(0, stream_flush(&stream));
}

TEST_F(TextStreamTest, BufferedWritesWholeBlocksCountingCr)
{
    TextStream stream = stream_of(8, false);
    stream_put_text(&stream, "abcdef\n"); // 8 bytes with the CR: one block
    stream_put_text(&stream, "ghijklm\n"); // the CR fills the block, LF waits
    EXPECT_EQ((std::vector<std::string>{ "abcdef\r\n", "ghijklm\r" }), writes);
    EXPECT_EQ(0, stream_flush(&stream));
    EXPECT_EQ((std::vector<std::string>{ "abcdef\r\n", "ghijklm\r", "\n" }), writes);
}

TEST_F(TextStreamTest, FlushWithNothingWaitingWritesNothing)
{
    TextStream stream = stream_of(8, false);
    EXPECT_EQ(0, stream_flush(&stream));
    EXPECT_TRUE(writes.empty());
}

TEST_F(TextStreamTest, AShortWriteIsAFailureThatSticks)
{
    TextStream stream = stream_of(8, false);
    writable = 3;
    stream_put_text(&stream, "abc\n");
    EXPECT_EQ(-1, stream_flush(&stream));
    EXPECT_TRUE(stream.failed);
    writable = -1;
    stream_put_text(&stream, "later\n");
    EXPECT_EQ(-1, stream_flush(&stream)) << "a later good write does not clear the failure";
}

TEST_F(TextStreamTest, AFailedWriteIsAFailure)
{
    TextStream stream = stream_of(128, true, failing_write);
    stream_put_char(&stream, 'x');
    EXPECT_TRUE(stream.failed);
    EXPECT_EQ(0, stream.count) << "the bytes of a failed write are dropped";
}

TEST_F(TextStreamTest, EachStreamWritesThroughItsOwnWriter)
{
    char good_buffer[8];
    char bad_buffer[8];
    TextStream good = { fake_write, 1, good_buffer, 8, 0, true, false };
    TextStream bad = { failing_write, 2, bad_buffer, 8, 0, true, false };
    stream_put_text(&bad, "lost\n");
    stream_put_text(&good, "kept\n");
    EXPECT_EQ((std::vector<std::string>{ "kept\r\n" }), writes);
    EXPECT_FALSE(good.failed) << "the other stream's failure is its own";
    EXPECT_TRUE(bad.failed);
}

} // namespace
