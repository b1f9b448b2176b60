#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "container_ahead.h"
#include "container_search.h"
#include "encoders/zip_writer.h"
#include "fat_bytes.h"
#include "file_bytes.h"
#include "find_record.h"
#include "temp_tree.h"
#include "walk_events.h"

namespace {

const std::string kFixtures = TARVIK_CONTAINER_FIXTURES;

enum { IMAGE_BYTES = 64 * 512, COM_BYTES = 300 };

// A marked .COM of COM_BYTES: a FAT volume's test of it decodes its first
// byte and, skipped to, its last 256.
const uint64_t FAT_COM_DECODED = 1 + 256;

std::string marked_com()
{
    return com_image(COM_BYTES, "!too short memories", 7);
}

// P.COM stored in a ZIP, which a test decodes whole.
std::string stored_zip()
{
    return zip_archive({ { "P.COM", 0, 0, marked_com(), marked_com() } });
}

// A.COM, then the ZIP, then B.COM: four entries to visit, one nested
// container to hold and open.
std::string budgets_image()
{
    return small_volume(512, { { "A       COM", marked_com() },
                               { "X       ZIP", stored_zip() },
                               { "B       COM", marked_com() } });
}

const std::vector<std::string> ALL_OF_IT = { "COMPACK A.COM", "COMPACK X.ZIP:P.COM",
                                             "COMPACK B.COM" };

std::vector<std::string> and_then(std::vector<std::string> events, const char *last)
{
    events.push_back(last);
    return events;
}

// The walk's work over the image, within budgets of no ratio: each entry
// visited, the ZIP taken whole, the tests' bytes decoded, the ZIP's open.
uint64_t whole_work(uint64_t entry_work, uint64_t open_work)
{
    return 4 * entry_work + stored_zip().size() + 2 * FAT_COM_DECODED + COM_BYTES + open_work;
}

WalkBudgets work_budgets(uint64_t base, uint64_t ratio, uint64_t entry_work, uint64_t open_work)
{
    WalkBudgets budgets = DEFAULT_WALK_BUDGETS;
    budgets.work_base = base;
    budgets.work_ratio = ratio;
    budgets.entry_work = entry_work;
    budgets.open_work = open_work;
    return budgets;
}

struct BudgetCase {
    const char *what;
    WalkBudgets budgets;
    std::vector<std::string> events;
};

std::vector<BudgetCase> work_cases()
{
    const uint64_t zip = stored_zip().size();
    WalkBudgets held = DEFAULT_WALK_BUDGETS, decode = DEFAULT_WALK_BUDGETS;
    held.held_max = zip;
    decode.decode_max = COM_BYTES;
    WalkBudgets held_short = held, decode_short = decode;
    held_short.held_max = zip - 1;
    decode_short.decode_max = COM_BYTES - 1;
    return {
        { "today's budgets", DEFAULT_WALK_BUDGETS, ALL_OF_IT },
        { "a base of the whole walk's work", work_budgets(whole_work(1000, 100), 0, 1000, 100),
          ALL_OF_IT },
        { "a base one short of it: what came before stands",
          work_budgets(whole_work(1000, 100) - 1, 0, 1000, 100), and_then(ALL_OF_IT, "TOO_BIG") },
        { "each of the four entries visited costs its work",
          work_budgets(whole_work(1000, 100), 0, 1001, 100), and_then(ALL_OF_IT, "TOO_BIG") },
        { "a base of the first entry's visit alone", work_budgets(1000, 0, 1000, 0),
          { "COMPACK A.COM", "TOO_BIG" } },
        { "a base one short of it", work_budgets(999, 0, 1000, 0), { "TOO_BIG" } },
        { "the ratio times the image's size: the first entry's visit",
          work_budgets(0, 1, IMAGE_BYTES, 0), { "COMPACK A.COM", "TOO_BIG" } },
        { "the ratio times the image's size, one short of it",
          work_budgets(0, 1, IMAGE_BYTES + 1, 0), { "TOO_BIG" } },
        { "four times the image's size: three visits and what they decode",
          work_budgets(0, 4, IMAGE_BYTES, 0),
          { "COMPACK A.COM", "COMPACK X.ZIP:P.COM", "TOO_BIG" } },
        { "a base up to the nested open",
          work_budgets(FAT_COM_DECODED + zip + 100, 0, 0, 100),
          { "COMPACK A.COM", "COMPACK X.ZIP:P.COM", "TOO_BIG" } },
        { "a base one short of the nested open",
          work_budgets(FAT_COM_DECODED + zip + 99, 0, 0, 100), { "COMPACK A.COM", "TOO_BIG" } },
        { "as many nested bytes held as the ZIP's", held, ALL_OF_IT },
        { "a byte fewer: the ZIP is too big to hold, the walk goes on", held_short,
          { "COMPACK A.COM", "UNREADABLE {X.ZIP}", "COMPACK B.COM" } },
        { "as many bytes decoded as P.COM holds", decode, ALL_OF_IT },
        { "a byte fewer: P.COM cannot be tested, the FAT files are skipped to their ends",
          decode_short, { "COMPACK A.COM", "CANT_OPEN X.ZIP:P.COM", "COMPACK B.COM" } },
    };
}

// An entry is decoded no further than its first bytes say: a deflated .COM
// without the jump and a program whose header fills it cost their visits
// and less than the mark's window of decoding each; a .COM with the jump
// is decoded whole, past such a budget.
TEST(WalkBudgets, DecodeOfAnEntryNoMoreThanItsFirstBytesSay)
{
    WalkBudgets few = work_budgets(2 * 1000 + 2 * 256, 0, 1000, 0);
    EXPECT_EQ(std::vector<std::string>{}, walk_file(kFixtures + "/firstbytes.zip", "*.*", 0, few));
    EXPECT_EQ(std::vector<std::string>{ "TOO_BIG" },
              walk_file(kFixtures + "/jumpfirst.zip", "*.com", 0, few));
}

TEST(WalkBudgets, StopTheWalkAtEachBoundAndKeepWhatCameBefore)
{
    TempTree tree = make_temp_tree();
    write_file(tree, "budgets.img", budgets_image());
    for (const BudgetCase &c : work_cases())
        EXPECT_EQ(c.events, walk_file(tree.root + "/budgets.img", "*.com", 0, c.budgets)) << c.what;
    remove_temp_tree(tree);
}

// A.COM, then the xz fixture's tar, whose decoder declares its dictionary.
TEST(WalkBudgets, RefuseADecoderThatWouldTakeMoreMemoryThanTheirs)
{
    std::string xz = file_bytes(kFixtures + "/packed.tar.xz");
    ByteSource source;
    source_open_memory(&source, reinterpret_cast<const unsigned char *>(xz.data()), xz.size());
    const uint64_t declared = declared_decoder_memory(&source).declared;
    ASSERT_GT(declared, 0u);
    TempTree tree = make_temp_tree();
    write_file(tree, "xz.img",
               small_volume(512, { { "A       COM", marked_com() }, { "PACKED  TXZ", xz } }));
    WalkBudgets enough = DEFAULT_WALK_BUDGETS;
    enough.decoder_memory_max = declared;
    EXPECT_EQ((std::vector<std::string>{ "COMPACK A.COM", "COMPACK PACKED.TXZ:sub/PAC.COM",
                                         "BOTH PACKED.TXZ:BOTH.COM" }),
              walk_file(tree.root + "/xz.img", "*.com", 0, enough));
    WalkBudgets short_one = enough;
    short_one.decoder_memory_max = declared - 1;
    EXPECT_EQ((std::vector<std::string>{ "COMPACK A.COM", "TOO_BIG" }),
              walk_file(tree.root + "/xz.img", "*.com", 0, short_one));
    remove_temp_tree(tree);
}

// The stream of a .tgz decoded on after the tar's end, to its checks, is
// work: 4 MiB of it pass a base of 3 MiB before B.COM.
TEST(WalkBudgets, CountTheStreamDecodedAfterATarsEnd)
{
    TempTree tree = make_temp_tree();
    write_file(tree, "tailed.img",
               small_volume(512, { { "A       COM", marked_com() },
                                   { "T       TGZ", file_bytes(kFixtures + "/tailed.tgz") },
                                   { "B       COM", marked_com() } }));
    const std::vector<std::string> listed = { "COMPACK A.COM", "COMPACK T.TGZ:P.COM" };
    EXPECT_EQ(and_then(listed, "COMPACK B.COM"), walk_file(tree.root + "/tailed.img", "*.com", 0));
    EXPECT_EQ(and_then(listed, "TOO_BIG"),
              walk_file(tree.root + "/tailed.img", "*.com", 0, work_budgets(3 << 20, 0, 256, 0)));
    remove_temp_tree(tree);
}

// ---- The memory that the walks ahead share.

// The search's budgets lowered for one test, today's again after it.
struct LoweredSearchBudgets {
    explicit LoweredSearchBudgets(const SearchBudgets &budgets) { set_search_budgets(budgets); }
    ~LoweredSearchBudgets() { set_search_budgets(DEFAULT_SEARCH_BUDGETS); }
};

const uint64_t HELD = 1 << 20;

SearchBudgets ahead_budgets(uint64_t ahead_memory_max)
{
    SearchBudgets budgets = DEFAULT_SEARCH_BUDGETS;
    budgets.walk.held_max = HELD;
    budgets.ahead_memory_max = ahead_memory_max;
    return budgets;
}

// The findings of `name` in `folder` as the search reports them, from the
// walk ahead `ahead` (nullptr: the search walks it itself).
std::vector<std::string> findings_of(int folder, const char *name, ContainerAhead *ahead)
{
    FindRecord found = {};
    found.directory_fd = folder;
    found.searching = true;
    strcpy(found.name, name);
    found.walk_begun_ahead = ahead;
    std::vector<std::string> lines;
    ContainerFinding finding;
    int status = container_find_first(name, &found, "*.com", &finding);
    for (; status == 0; status = container_find_next(&finding))
        lines.push_back(container_line(finding.kind, finding.mark, finding.path_inside));
    EXPECT_EQ(CONTAINER_FIND_END, status) << name;
    container_find_close();
    drop_walk_ahead(ahead);
    return lines;
}

// More findings than a walk ahead keeps: it stays open, holding its memory.
std::string many_findings_zip(std::vector<std::string> *findings)
{
    std::vector<ZipMember> members;
    for (int i = 0; i < 2000; ++i) {
        std::string name = "N" + std::to_string(i) + ".COM";
        members.push_back({ name, 0, 0, marked_com(), marked_com() });
        findings->push_back("COMPACK " + name);
    }
    return zip_archive(members);
}

TEST(SearchBudgets, LeaveToTheSearchAWalkThatWouldTakeMoreThanTheWalksAheadShare)
{
    TempTree tree = make_temp_tree();
    write_file(tree, "budgets.img", budgets_image());
    std::vector<std::string> many;
    write_file(tree, "many.zip", many_findings_zip(&many));
    int folder = open(tree.root.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_LE(0, folder);
    {
        LoweredSearchBudgets lowered(ahead_budgets(HELD));
        ContainerAhead *ahead = walk_ahead(folder, "budgets.img", "*.com");
        EXPECT_NE(nullptr, ahead) << "a walk that takes all the memory there is";
        EXPECT_EQ(ALL_OF_IT, findings_of(folder, "budgets.img", ahead));
    }
    {
        LoweredSearchBudgets lowered(ahead_budgets(HELD - 1));
        ContainerAhead *ahead = walk_ahead(folder, "budgets.img", "*.com");
        EXPECT_EQ(nullptr, ahead) << "a walk that would take a byte more";
        EXPECT_EQ(ALL_OF_IT, findings_of(folder, "budgets.img", ahead));
    }
    // A walk ahead that stopped with its buffer full holds its memory until
    // it is reported: the next one has what is left.
    for (uint64_t shared : { 2 * HELD, 2 * HELD - 1 }) {
        LoweredSearchBudgets lowered(ahead_budgets(shared));
        ContainerAhead *first = walk_ahead(folder, "many.zip", "*.com");
        ASSERT_NE(nullptr, first);
        ContainerAhead *second = walk_ahead(folder, "budgets.img", "*.com");
        EXPECT_EQ(shared == 2 * HELD, second != nullptr) << shared;
        EXPECT_EQ(many, findings_of(folder, "many.zip", first)) << shared;
        EXPECT_EQ(ALL_OF_IT, findings_of(folder, "budgets.img", second)) << shared;
    }
    close(folder);
    remove_temp_tree(tree);
}

// A 7z tells what its folders' decoders fill (and its header, held) only as
// it opens: a walk ahead takes that on top of what it took before the open,
// or leaves the archive to the search.
TEST(SearchBudgets, TakeWhatAContainerTellsAtItsOpenOnTopOrLeaveItToTheSearch)
{
    TempTree tree = make_temp_tree();
    write_file(tree, "solid.7z", file_bytes(kFixtures + "/solid.7z"));
    int folder = open(tree.root.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_LE(0, folder);
    ContainerWalk walk;
    int fd = openat(folder, "solid.7z", O_RDONLY);
    ASSERT_EQ(CONTAINER_OK, container_open(&walk, fd, "solid.7z", "*.com", 0, DEFAULT_WALK_BUDGETS));
    uint64_t told = walk.filled_memory;
    container_close(&walk);
    close(fd);
    ASSERT_LT(0u, told);
    const std::vector<std::string> all = findings_of(folder, "solid.7z", nullptr);
    ASSERT_FALSE(all.empty());
    for (uint64_t shared : { HELD + told, HELD + told - 1 }) {
        LoweredSearchBudgets lowered(ahead_budgets(shared));
        ContainerAhead *ahead = walk_ahead(folder, "solid.7z", "*.com");
        EXPECT_EQ(shared == HELD + told, ahead != nullptr) << shared;
        EXPECT_EQ(all, findings_of(folder, "solid.7z", ahead)) << shared;
    }
    close(folder);
    remove_temp_tree(tree);
}

} // namespace
