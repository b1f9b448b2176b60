#include <stdio.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "run_state.h"
#include "temp_tree.h"

namespace {

const char MESSAGE[] = "  Memory allocation error\n";
const char CANT_WRITE[] = "  Can't write to standard output.\n";

struct EndCase {
    const char *output;  // what standard output is: "file" (a file in a tree) or a device
    const char *pending; // written to standard output, still in its buffer, at the end
    std::string error;   // the whole of standard error
};

std::string read_file(const std::string &path)
{
    std::string bytes;
    FILE *file = fopen(path.c_str(), "rb");
    if (file == nullptr)
        return "(missing)";
    for (int c = fgetc(file); c != EOF; c = fgetc(file))
        bytes += static_cast<char>(c);
    fclose(file);
    return bytes;
}

// A run that cannot go on still writes out what it listed and reports a
// listing that was lost, as a completed run does, and always ends with 2.
TEST(EndRunWithError, FlushesAndChecksStandardOutputThenEndsWithStatusTwo)
{
    const EndCase cases[] = {
        { "file", "a.com\n", MESSAGE },
        { "file", "", MESSAGE },
        { "/dev/full", "a.com\n", std::string(MESSAGE) + CANT_WRITE },
        { "/dev/full", "", MESSAGE },
    };
    for (const EndCase &c : cases) {
        TempTree tree = make_temp_tree();
        std::string target = std::string(c.output) == "file" ? tree.root + "/out" : c.output;
        // The child of the death test writes into the parent's tree.
        EXPECT_EXIT(
            {
                if (freopen(target.c_str(), "w", stdout) == nullptr)
                    _exit(100);
                setvbuf(stdout, nullptr, _IOFBF, 512);
                fputs(c.pending, stdout);
                end_run_with_error(MESSAGE);
            },
            testing::ExitedWithCode(2), testing::Eq(c.error))
            << c.output << " " << c.pending;
        if (std::string(c.output) == "file") {
            EXPECT_EQ(c.pending, read_file(target));
        }
        remove_temp_tree(tree);
    }
}

} // namespace
