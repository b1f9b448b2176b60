#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archives/zip_directory.h"
#include "encoders/zip_writer.h"

namespace {

// What a lookup found, as one line: "DECODABLE implode 8k literals <coded bytes>".
std::string lookup_line(ZipDirectory *directory, const std::string &zip, const char *path)
{
    ByteSource source;
    source_open_memory(&source, reinterpret_cast<const unsigned char *>(zip.data()), zip.size());
    EntryCoding coding = {};
    switch (zip_find_entry(directory, &source, path, &coding)) {
    case ZIP_ENTRY_FOREIGN:
        return "FOREIGN";
    case ZIP_ENTRY_MISSING:
        return "MISSING";
    case ZIP_ENTRY_DECODABLE:
        break;
    }
    static const char *const methods[] = { "stored", "shrink", "reduce", "implode", "deflate64" };
    std::string line = std::string("DECODABLE ") + methods[coding.method];
    if (coding.method == DECODE_REDUCE)
        line += " " + std::to_string(coding.reduce_factor);
    if (coding.method == DECODE_IMPLODE)
        line += std::string(coding.implode_large_window ? " 8k" : " 4k")
              + (coding.implode_literal_tree ? " literals" : "");
    line += " " + std::to_string(coding.decoded_size) + " "
          + zip.substr(coding.coded_offset, coding.coded_size);
    return line;
}

std::vector<ZipMember> members()
{
    return {
        { "STORED.COM", 0, 0, "plain", "plain" },
        { "SHRUNK.COM", 1, 0, "<shrunk>", "123456789" },
        { "REDUCED.COM", 4, 0, "<reduced3>", "12" },
        { "dir/IMPLODE.COM", 6, 0x0006, "<imploded>", "1234" },
        { "IMPLODE4.COM", 6, 0x0000, "<imploded4>", "1" },
        { "DEFLATED.COM", 8, 0, "<deflated>", "123" },
        { "D64.COM", 9, 0, "<deflate64>", "12345" },
        { "LOCKED.COM", 6, 0x0001, "<garbled>", "1" },
    };
}

const std::vector<std::pair<const char *, std::string>> EXPECTED = {
    { "SHRUNK.COM", "DECODABLE shrink 9 <shrunk>" },
    { "REDUCED.COM", "DECODABLE reduce 3 2 <reduced3>" },
    { "dir/IMPLODE.COM", "DECODABLE implode 8k literals 4 <imploded>" },
    { "IMPLODE4.COM", "DECODABLE implode 4k 1 <imploded4>" },
    { "DEFLATED.COM", "FOREIGN" },
    { "D64.COM", "DECODABLE deflate64 5 <deflate64>" },
    { "LOCKED.COM", "FOREIGN" },
    { "NOSUCH.COM", "MISSING" },
    // Back to an entry before the cursor.
    { "STORED.COM", "FOREIGN" },
};

TEST(ZipDirectory, FindsEachEntryWhereverTheZipStarts)
{
    const std::string program = "MZ" + std::string(1000, 'p');
    struct Layout {
        const char *name;
        ZipLayout layout;
    } layouts[] = {
        { "plain", {} },
        { "behind a program, offsets from the ZIP", { program, false, false } },
        { "behind a program, offsets from the file", { program, true, false } },
        { "ZIP64", { "", false, true } },
        { "ZIP64 behind a program", { program, false, true } },
    };
    for (const Layout &layout : layouts) {
        std::string zip = zip_archive(members(), layout.layout);
        ZipDirectory directory = {};
        for (const auto &expected : EXPECTED)
            EXPECT_EQ(lookup_line(&directory, zip, expected.first), expected.second)
                << layout.name << ": " << expected.first;
        zip_directory_close(&directory);
    }
}

// In the order their local headers lie, as libarchive asks, whatever the
// order of the directory's records.
TEST(ZipDirectory, RepeatedNamesAreFoundInTheOrderTheyLie)
{
    const std::vector<ZipMember> twice = { { "TWICE.COM", 6, 0, "first", "1" },
                                           { "OTHER.COM", 1, 0, "other", "1" },
                                           { "TWICE.COM", 6, 0, "second", "1" } };
    for (bool reversed : { false, true }) {
        ZipLayout layout;
        layout.directory_reversed = reversed;
        std::string zip = zip_archive(twice, layout);
        ZipDirectory directory = {};
        EXPECT_EQ(lookup_line(&directory, zip, "TWICE.COM"), "DECODABLE implode 4k 1 first") << reversed;
        EXPECT_EQ(lookup_line(&directory, zip, "OTHER.COM"), "DECODABLE shrink 1 other") << reversed;
        EXPECT_EQ(lookup_line(&directory, zip, "TWICE.COM"), "DECODABLE implode 4k 1 second") << reversed;
        zip_directory_close(&directory);
    }
}

// Names it does not hold cost a pass each: after ZIP_MISSES_MAX of them the
// ZIP is searched no more, for any name.
TEST(ZipDirectory, GivesUpOnAZipThatKeepsAskingForNamesItLacks)
{
    std::string zip = zip_archive(members());
    ZipDirectory directory = {};
    EXPECT_EQ(lookup_line(&directory, zip, "SHRUNK.COM"), "DECODABLE shrink 9 <shrunk>");
    for (int miss = 0; miss < ZIP_MISSES_MAX; ++miss) {
        EXPECT_EQ(lookup_line(&directory, zip, "NOSUCH.COM"), "MISSING") << miss;
        EXPECT_EQ(lookup_line(&directory, zip, "D64.COM"),
                  miss + 1 < ZIP_MISSES_MAX ? "DECODABLE deflate64 5 <deflate64>" : "MISSING")
            << miss;
    }
    zip_directory_close(&directory);
}

// Without its end record a ZIP's local headers are walked, as long as each
// says how long its data is; a damaged record or header is no entry.
TEST(ZipDirectory, WalksTheLocalHeadersOfAZipWhoseDirectoryIsGone)
{
    std::string zip = zip_archive(members());
    size_t directory_start = zip.find("PK\1\2");
    std::string no_end = zip.substr(0, zip.size() - 10);
    std::string cut = zip.substr(0, zip.find("REDUCED.COM") + 4);
    std::string sizes_after = no_end;
    sizes_after[zip.find("SHRUNK.COM") - 30 + 6] |= 0x08; // its flags: sizes in a descriptor
    std::string bad_record = zip;
    bad_record[directory_start + 1] = 'X';
    std::string local_gone = zip;
    local_gone[zip.find("SHRUNK.COM") - 30] = 'X'; // the local header's signature
    struct Case {
        const char *name;
        const std::string &zip;
        const char *path;
        const char *line;
    } cases[] = {
        { "end record cut off", no_end, "D64.COM", "DECODABLE deflate64 5 <deflate64>" },
        { "cut in an entry", cut, "SHRUNK.COM", "DECODABLE shrink 9 <shrunk>" },
        { "cut in an entry, after it", cut, "D64.COM", "MISSING" },
        { "sizes after the data", sizes_after, "D64.COM", "MISSING" },
        { "a record's signature", bad_record, "SHRUNK.COM", "MISSING" },
        { "the local header's signature", local_gone, "SHRUNK.COM", "MISSING" },
    };
    for (const Case &c : cases) {
        ZipDirectory directory = {};
        EXPECT_EQ(lookup_line(&directory, c.zip, c.path), c.line) << c.name;
        zip_directory_close(&directory);
    }
}

} // namespace
