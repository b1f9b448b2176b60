#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archives/arj_reader.h"
#include "decoded_entry.h"
#include "file_bytes.h"

namespace {

const std::string kFixtures = TARVIK_CONTAINER_FIXTURES;

const char *result_name(int result)
{
    switch (result) {
    case READER_OK:
        return "OK";
    case READER_END:
        return "END";
    case READER_ENTRY_FAILED:
        return "ENTRY_FAILED";
    case READER_FAILED:
        return "FAILED";
    }
    return "?";
}

// A fixture open as a file (read in pieces) or held in memory.
struct OpenSource {
    std::string bytes;
    int fd = -1;
    ByteSource source;

    OpenSource(const std::string &path, bool in_memory)
    {
        if (in_memory) {
            bytes = file_bytes(path);
            source_open_memory(&source, reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
        } else {
            fd = open(path.c_str(), O_RDONLY);
            EXPECT_EQ(0, source_open_file(&source, fd)) << path;
        }
    }
    ~OpenSource()
    {
        source_close(&source);
        if (fd >= 0)
            close(fd);
    }
};

// An entry's bytes and the block result that ended them.
struct EntryBytes {
    std::string bytes;
    int result;
};

EntryBytes read_entry(ArjReader *reader)
{
    EntryBytes read = { "", READER_OK };
    const unsigned char *data = nullptr;
    size_t length = 0;
    uint64_t hole = 1;
    while ((read.result = arj_reader_block(reader, &data, &length, &hole)) == READER_OK) {
        EXPECT_EQ(0u, hole);
        read.bytes.append(reinterpret_cast<const char *>(data), length);
    }
    return read;
}

// The reader's steps over a fixture, a line for each entry: its path,
// "garbled" when encrypted, "part" when its size is not the file's, the
// bytes its blocks gave, "whole" when they are all that its header counts
// and their CRC-32 is right, and the result that ended them; then the
// result that ended the archive.
std::vector<std::string> trace(const std::string &fixture, bool in_memory)
{
    std::vector<std::string> lines;
    OpenSource open_source(kFixtures + "/" + fixture, in_memory);
    uint64_t start = 0;
    if (arj_find_start(&open_source.source, &start) != READER_OK)
        return { "no start" };
    ArjReader reader;
    if (arj_reader_open(&reader, &open_source.source, start) != READER_OK)
        return { "not opened" };
    ReaderEntry entry;
    int result;
    while ((result = arj_reader_next(&reader, &entry)) == READER_OK) {
        EntryBytes read = read_entry(&reader);
        bool whole = read.bytes.size() == reader.coding.decoded_size
                  && crc_of(read.bytes) == reader.coding.crc;
        lines.push_back(std::string(entry.path) + (entry.encrypted ? " garbled" : "")
                        + (entry.size_known ? "" : " part") + " " + std::to_string(read.bytes.size())
                        + (whole ? " whole " : " ") + result_name(read.result));
    }
    lines.push_back(result_name(result));
    arj_reader_close(&reader);
    return lines;
}

std::vector<std::string> with_end(std::vector<std::string> lines, const char *end)
{
    lines.back() = end;
    return lines;
}

const std::vector<std::string> kMethods = {
    "M0.COM 3000 whole END",       "M1.COM 700 whole END",   "M2.COM 5000 whole END",
    "M3.COM 3000 whole END",       "M4.COM 700 whole END",   "sub/DEEP.COM 3000 whole END",
    "JUMP.COM 900 whole END",      "plain.com 900 whole END", "END",
};

TEST(ArjReader, ReadsEachEntryAndTellsEachWayOneFails)
{
    const struct {
        const char *fixture;
        std::vector<std::string> lines;
    } cases[] = {
        { "methods.arj", kMethods },
        { "arjsfx.exe", { "PAC.COM 3000 whole END", "EXE2.COM 700 whole END", "END" } },
        // Names of DOS hosts: '\\' between folders, unless it ends a Shift-JIS character.
        { "dosnames.arj",
          { "sub/DEEP.COM 3000 whole END", "\x95\\/PAC.COM 700 whole END", "\x95\\E.COM 5000 whole END",
            "a\\b.COM 3000 whole END", "END" } },
        { "locked.arj", { "OPEN.COM 700 whole END", "PAC.COM garbled 0 ENTRY_FAILED", "END" } },
        { "unknown.arj", { kMethods[0], "M1.COM 0 ENTRY_FAILED", kMethods[2], kMethods[3], kMethods[4],
                           kMethods[5], kMethods[6], kMethods[7], "END" } },
        { "badcrc.arj", { kMethods[0], kMethods[1], "FAILED" } },
        { "cut_header.arj", { kMethods[0], kMethods[1], "FAILED" } },
        { "cut.arj", { kMethods[0], "M1.COM 0 ENTRY_FAILED", "FAILED" } },
        { "no_end.arj", with_end(kMethods, "FAILED") },
        // This volume's part of BIG.COM comes whole; the file does not.
        { "volume.arj", { "EXE2.COM 700 whole END", "BIG.COM part 23505 whole ENTRY_FAILED", "END" } },
        { "volume2.arj", { "BIG.COM part 0 ENTRY_FAILED", "END" } },
        { "split.arj", { "PAC.COM 3000 whole END", "MZ.COM part 23490 whole ENTRY_FAILED", "END" } },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.lines, trace(c.fixture, false)) << c.fixture;
        EXPECT_EQ(c.lines, trace(c.fixture, true)) << c.fixture << " in memory";
    }
}

std::vector<std::string> names_in(const std::string &folder)
{
    std::vector<std::string> names;
    DIR *listing = opendir(folder.c_str());
    EXPECT_NE(nullptr, listing) << folder;
    while (dirent *found = listing != nullptr ? readdir(listing) : nullptr)
        if (found->d_name[0] != '.')
            names.push_back(found->d_name);
    if (listing != nullptr)
        closedir(listing);
    return names;
}

TEST(ArjReader, DecodesEveryMethodToWhatArjAnd7zExtract)
{
    const std::string folder = kFixtures + "/arj_bytes/";
    const std::vector<std::string> names = names_in(folder + "original");
    ASSERT_EQ(6u, names.size());
    for (int method = 1; method <= 4; ++method) {
        const std::string archive = "m" + std::to_string(method) + ".arj";
        for (bool in_memory : { false, true }) {
            OpenSource open_source(folder + archive, in_memory);
            ArjReader reader;
            ASSERT_EQ(READER_OK, arj_reader_open(&reader, &open_source.source, 0));
            ReaderEntry entry;
            size_t entries = 0;
            while (arj_reader_next(&reader, &entry) == READER_OK) {
                ++entries;
                const std::string name = entry.path;
                EntryBytes read = read_entry(&reader);
                EXPECT_EQ(READER_END, read.result) << archive << " " << name;
                EXPECT_TRUE(read.bytes == file_bytes(folder + "original/" + name)) << archive << " " << name;
                EXPECT_TRUE(read.bytes == file_bytes(folder + archive + "-by-arj/" + name)) << name;
                EXPECT_TRUE(read.bytes == file_bytes(folder + archive + "-by-7z/" + name)) << name;
                if (name == "TEXT.TXT" || name == "CODE.BIN") {
                    EXPECT_EQ(method == 4 ? DECODE_ARJ_FASTEST : DECODE_ARJ_COMPRESSED, reader.coding.method);
                }
            }
            EXPECT_EQ(names.size(), entries) << archive;
            arj_reader_close(&reader);
        }
    }
}

// `bytes` with `before` in front, searched for the main header.
int start_in(const std::string &before, const std::string &bytes, uint64_t *offset)
{
    std::string whole = before + bytes;
    ByteSource source;
    source_open_memory(&source, reinterpret_cast<const unsigned char *>(whole.data()), whole.size());
    return arj_find_start(&source, offset);
}

TEST(ArjReader, FindsTheMainHeaderBehindAProgramByItsCrc)
{
    const std::string methods = file_bytes(kFixtures + "/methods.arj");
    // What looks like a header, with a size that fits and no CRC-32 that does.
    const std::string fake = std::string("MZ\x60\xEA\x28\x00", 6) + std::string(60, 'x');
    std::string broken_main = methods;
    broken_main[10] ^= 1;
    const struct {
        const char *name;
        std::string before;
        std::string bytes;
        int result;
        uint64_t offset;
    } cases[] = {
        { "at the start", "", methods, READER_OK, 0 },
        { "behind a false header", fake, methods, READER_OK, fake.size() },
        { "its last place", std::string(ARJ_SEARCH_SPAN - 1, '\0'), methods, READER_OK, ARJ_SEARCH_SPAN - 1 },
        { "too far in", std::string(ARJ_SEARCH_SPAN, '\0'), methods, READER_FAILED, 0 },
        // The entries' headers are sound, but none is a main header.
        { "main header broken", "", broken_main, READER_FAILED, 0 },
        { "cut in the main header", "", methods.substr(0, 30), READER_FAILED, 0 },
    };
    for (const auto &c : cases) {
        uint64_t offset = 0;
        EXPECT_EQ(c.result, start_in(c.before, c.bytes, &offset)) << c.name;
        EXPECT_EQ(c.offset, offset) << c.name;
    }
}

} // namespace
