#include <stdlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command_line.h"
#include "run_state.h"

namespace {

// Parses `words` as a fresh run would see them.
void parse(const std::vector<std::string> &words)
{
    // Path entries point into the words, so they outlive the parse, as argv does.
    static std::vector<std::vector<std::string>> kept;
    kept.push_back(words);
    std::vector<char *> argv;
    for (std::string &word : kept.back())
        argv.push_back(&word[0]);
    argv.push_back(nullptr);
    run_flags = 0;
    path_list.count = 0;
    parse_command_line(static_cast<int>(words.size()), argv.data());
}

std::vector<std::string> paths()
{
    std::vector<std::string> result;
    for (int i = 0; i < path_list.count; ++i)
        result.push_back(path_list.entries[i]);
    EXPECT_EQ(nullptr, path_list.entries[path_list.count]);
    return result;
}

struct FlagCase {
    std::vector<std::string> words;
    RunFlags flags;
    std::vector<std::string> paths;
};

TEST(ParseCommandLine, SetsFlagsAndPaths)
{
    const FlagCase cases[] = {
        { { "tarvik" }, OPT_FULL_LIST, { "" } },
        { { "tarvik", "-C" }, OPT_COMPACK, { "" } },
        { { "tarvik", "-CM" }, OPT_COMPACK | OPT_DOS_NAMES, { "" } },
        { { "tarvik", "-ce" }, OPT_EXE2COM, { "" } },
        { { "tarvik", "-ec" }, OPT_COMPACK, { "" } },
        { { "tarvik", "-e", "-c" }, OPT_COMPACK, { "" } },
        { { "tarvik", "-mm", "-" }, OPT_FULL_LIST | OPT_DOS_NAMES, { "" } },
        { { "tarvik", "a", "-m", "/b", "C:" }, OPT_FULL_LIST | OPT_DOS_NAMES, { "a", "/b", "C:" } },
        { { "tarvik", "-0" }, OPT_FULL_LIST | OPT_NUL_END, { "" } },
        { { "tarvik", "-c0", "-0" }, OPT_COMPACK | OPT_NUL_END, { "" } },
    };
    for (const FlagCase &c : cases) {
        parse(c.words);
        EXPECT_EQ(c.flags, run_flags) << c.words.back();
        EXPECT_EQ(c.paths, paths()) << c.words.back();
    }
}

struct NameCase {
    const char *program_path;
    const char *name;
};

TEST(ParseCommandLine, TakesTheProgramNameFromItsPath)
{
    const NameCase cases[] = {
        { "C:\\UTIL\\TARVIK.EXE", "tarvik" },
        { "C:\\A.B\\X.Y.EXE", "x" },
        { "", "tarvik" },
        { "./build/tarvik", "tarvik" },
        { "Tarvik", "tarvik" },
    };
    for (const NameCase &c : cases) {
        parse({ c.program_path });
        EXPECT_STREQ(c.name, prog_name) << c.program_path;
    }
}

struct PathVariableCase {
    const char *value;
    std::vector<std::string> paths;
};

TEST(ParseCommandLine, SplitsPathWithOptionP)
{
    const PathVariableCase cases[] = {
        { "c:\\dos;;c:\\bin", { "c:\\dos", "", "c:\\bin" } },
        { "a;", { "a" } },              // a trailing ';' adds nothing
        { ";a", { "", "a" } },
        { "", {} },
        { ";;", { "", "" } },
    };
    const std::string saved = getenv("PATH");
    for (const PathVariableCase &c : cases) {
        setenv("PATH", c.value, 1);
        parse({ "tarvik", "ignored", "-p" });
        EXPECT_EQ(OPT_SEARCH_PATH | OPT_FULL_LIST, run_flags);
        EXPECT_EQ(c.paths, paths()) << c.value;
    }
    setenv("PATH", saved.c_str(), 1);
}

} // namespace
