#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "folder_walk.h"
#include "in_temp_tree.h"

namespace {

class CompletePattern : public InTempTree {
protected:
    void SetUp() override
    {
        InTempTree::SetUp();
        make_folder(tree, "tools");
        make_folder(tree, "Mixed");
        make_folder(tree, "ab");
        write_file(tree, "x.com", "");
    }
};

struct PatternCase {
    const char *entry;
    const char *pattern;
};

TEST_F(CompletePattern, CompletesDirectoriesAndDrivesOnly)
{
    const PatternCase cases[] = {
        { "", "*.com" },                       // the current directory
        { "c:", "c:*.com" },                   // the current directory of a drive
        { "z:", "z:*.com" },
        { "C:", "C:*.com" },                   // the case as typed is kept
        { "TOOLS", "TOOLS/*.com" },
        { "c:/tools/", "c:/tools/*.com" },
        { "tools/", "tools/*.com" },
        { "/", "/*.com" },
        { "tools", "tools/*.com" },            // names a directory
        { "mixed", "mixed/*.com" },            // ... stored as Mixed
        { "ab", "ab/*.com" },                  // no colon: a directory, not a drive
        { "1:", "1:" },                        // not a drive letter, and not a directory
        { "ac", "ac" },                        // nothing of that name
        { "*.exe", "*.exe" },
        { "tool?", "tool?" },                  // wildcards are never asked about
        { "x.com", "x.com" },                  // a file
        { ".", "./*.com" },
        { "tools/..", "tools/../*.com" },
    };
    for (const PatternCase &c : cases) {
        char pattern[PATH_CAPACITY];
        strcpy(pattern, c.entry);
        complete_pattern(pattern);
        EXPECT_STREQ(c.pattern, pattern) << "entry " << c.entry;
    }
}

} // namespace
