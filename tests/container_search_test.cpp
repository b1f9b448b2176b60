#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "container_ahead.h"
#include "container_lines.h"
#include "container_search.h"
#include "find_record.h"

namespace {

// The fixtures, made at build time by container_fixtures.py.
const std::string kFixtures = TARVIK_CONTAINER_FIXTURES;

std::string finding_line(const ContainerFinding &finding)
{
    static_assert(int(FINDING_ENTRY) == LINE_ENTRY && int(FINDING_UNREADABLE) == LINE_UNREADABLE
                      && int(FINDING_TOO_DEEP) == LINE_TOO_DEEP,
                  "findings and lines share their kinds");
    return container_line(finding.kind, finding.mark, finding.path_inside);
}

// The findings of the container `name` among the fixtures, as the search
// reports them: walked by the search itself, or first by walk_ahead, as a
// read-ahead worker does, and handed over.
std::vector<std::string> search_container(const char *name, bool ahead)
{
    FindRecord found = {};
    found.directory_fd = open(kFixtures.c_str(), O_RDONLY | O_DIRECTORY);
    EXPECT_GE(found.directory_fd, 0);
    found.searching = true;
    strcpy(found.name, name);
    if (ahead)
        found.walk_begun_ahead = walk_ahead(found.directory_fd, name, "*.com");
    std::vector<std::string> lines;
    ContainerFinding finding;
    int status = container_find_first(name, &found, "*.com", &finding);
    for (; status == 0; status = container_find_next(&finding))
        lines.push_back(finding_line(finding));
    EXPECT_EQ(CONTAINER_FIND_END, status) << name;
    container_find_close();
    drop_walk_ahead(found.walk_begun_ahead);
    close(found.directory_fd);
    return lines;
}

struct SearchCase {
    const char *fixture;
    std::vector<std::string> findings;
};

TEST(ContainerSearch, FindingsAreTheSameWalkedAheadOrByTheSearch)
{
    const SearchCase cases[] = {
        { "mixed.zip", { "COMPACK sub/PAC.COM", "EXE2COM EXE2.COM", "BOTH BOTH.COM" } },
        { "nested.zip", { "COMPACK games/arc.zip:PAC.COM", "EXE2COM TOP.COM" } },
        // An entry that cannot be opened, then the container that broke.
        { "cut.zip", { "COMPACK FIRST.COM", "CANT_OPEN SECOND.COM", "UNREADABLE {}" } },
        { "deep9.zip",
          { "TOO_DEEP l1.zip:l2.zip:l3.zip:l4.zip:l5.zip:l6.zip:l7.zip:l8.zip" } },
        { "nested_bad.zip", { "UNREADABLE {bad.zip}", "COMPACK AFTER.COM" } },
        { "none.zip", { "UNREADABLE {}" } },
        { "floppy.img", { "COMPACK PAC.COM", "EXE2COM LONGNA~1.COM", "BOTH GAMES/B.COM" } },
        { "missing.zip", { "UNREADABLE {}" } }, // a container that cannot be opened
    };
    for (const SearchCase &c : cases) {
        EXPECT_EQ(c.findings, search_container(c.fixture, false)) << c.fixture;
        EXPECT_EQ(c.findings, search_container(c.fixture, true)) << c.fixture << ", ahead";
    }
}

} // namespace
