/*
 * Checks the lookup of variables and of the program's path in a DOS environment block, where an
 * empty string closes the variables and a two-byte count precedes the path. The variable lookup
 * gets no length, so the blocks cut short go only to the two functions that do.
 */
#include <string>

#include <gtest/gtest.h>

#include "dos/runtime/environment_block.h"

namespace {

using namespace std::string_literals;

// Strings, the empty string, a count of 1 and the program's path.
const std::string kBlock = "COMSPEC=Z:\\COMMAND.COM\0PATH=Z:\\;A:\\\0PATHX=no\0\0"s
                           "\x01\0C:\\UTIL\\TARVIK.COM\0"s;

TEST(EnvironmentBlock, FindsTheExactName)
{
    EXPECT_STREQ("Z:\\;A:\\", find_environment_value(kBlock.data(), "PATH"));
    EXPECT_STREQ("no", find_environment_value(kBlock.data(), "PATHX"));
    EXPECT_EQ(nullptr, find_environment_value(kBlock.data(), "path")) << "names are upper case";
    // PAT begins both PATH and PATHX, so a match has to reach the equals sign.
    EXPECT_EQ(nullptr, find_environment_value(kBlock.data(), "PAT"));
    EXPECT_EQ(nullptr, find_environment_value(kBlock.data(), "TARVIK.COM"))
        << "the program path is no variable";
}

TEST(EnvironmentBlock, AnEmptyValueIsSet)
{
    // A variable set to nothing gives an empty string; null is kept for an absent name.
    const std::string block = "PATH=\0\0"s;
    EXPECT_STREQ("", find_environment_value(block.data(), "PATH"));
}

TEST(EnvironmentBlock, ProgramPathAfterTheStrings)
{
    EXPECT_STREQ("C:\\UTIL\\TARVIK.COM", environment_program_path(kBlock.data(), kBlock.size()));
}

struct SizeCase {
    const char *what;
    std::string block;
    // Includes the closing empty string: 23 + 13 + 9 + 1 = 46 for kBlock. It is 0 when that string
    // is missing.
    size_t strings;     // environment_strings_size
    bool has_path;      // environment_program_path finds one
};

TEST(EnvironmentBlock, BlocksCutShortHoldNoPath)
{
    // A cut at 47 leaves one byte of the count, so the strings still measure 46.
    const SizeCase cases[] = {
        { "whole", kBlock, 46, true },
        { "no room for the count", kBlock.substr(0, 47), 46, false },
        { "path without its NUL", kBlock.substr(0, kBlock.size() - 1), 46, false },
        { "no closing empty string", "A=1\0B=2"s, 0, false },
        { "no strings at all", "\0\x01\0X.COM\0"s, 1, true },
        { "nothing", "", 0, false },
    };
    for (const SizeCase &c : cases) {
        EXPECT_EQ(c.strings, environment_strings_size(c.block.data(), c.block.size())) << c.what;
        EXPECT_EQ(c.has_path, environment_program_path(c.block.data(), c.block.size()) != nullptr)
            << c.what;
    }
}

} // namespace
