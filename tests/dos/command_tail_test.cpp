/*
 * Checks how a command tail is cut into words, through one helper that returns the words as
 * strings to compare.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dos/runtime/command_tail.h"

namespace {

std::vector<std::string> split(std::string tail, int max_words = 64)
{
    // One slot beyond the limit passed on. The words are copied into strings while the by-value
    // tail still exists.
    std::vector<char *> words(static_cast<size_t>(max_words) + 1, nullptr);
    int count = split_command_tail(&tail[0], words.data(), max_words);
    return std::vector<std::string>(words.begin(), words.begin() + count);
}

struct TailCase {
    const char *tail;
    std::vector<std::string> words;
};

TEST(SplitCommandTail, BlanksTabsAndQuotes)
{
    // Quotes group without splitting: ab"c d"e is one word, while a pair standing alone counts as
    // an empty word.
    const TailCase cases[] = {
        { "", {} },
        { "   \t ", {} },
        { " -c  games", { "-c", "games" } },
        { "\t-m\tA:\\GAMES\\ ", { "-m", "A:\\GAMES\\" } },
        { "\"my games\" x", { "my games", "x" } },
        { "ab\"c d\"e", { "abc de" } },
        { "\"\" x", { "", "x" } },
        { "\"unclosed  to the end", { "unclosed  to the end" } },
        { "a\"\"b", { "ab" } },
        { "*.COM ?.*", { "*.COM", "?.*" } },
    };
    for (const TailCase &c : cases)
        EXPECT_EQ(c.words, split(c.tail)) << "tail: " << c.tail;
}

TEST(SplitCommandTail, StopsAtTheWordLimit)
{
    EXPECT_EQ((std::vector<std::string>{ "a", "b" }), split("a b c d", 2));
}

TEST(SplitCommandTail, AFullTailOfOneLetterWordsFits)
{
    std::string tail;
    // 63 letters with a blank each make 126 characters, one word short of the default limit of 64.
    for (int i = 0; i < 63; ++i)
        tail += "x ";
    EXPECT_EQ(63u, split(tail).size());
}

} // namespace
