#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "container_level.h"
#include "file_bytes.h"
#include "format_table.h"

namespace {

const std::string kSevenZip = std::string(TARVIK_CONTAINER_FIXTURES) + "/sevenzip/";

std::vector<std::string> archives()
{
    std::vector<std::string> names;
    DIR *folder = opendir(kSevenZip.c_str());
    EXPECT_NE(nullptr, folder);
    if (folder == nullptr)
        return names;
    while (const dirent *entry = readdir(folder)) {
        std::string name = entry->d_name;
        if (name.size() > 3 && name.compare(name.size() - 3, 3, ".7z") == 0)
            names.push_back(name);
    }
    closedir(folder);
    std::sort(names.begin(), names.end());
    return names;
}

// Each entry of `level` (the 7z `archive`) taken whole, compared with what
// 7z extracted to `extracted`: the count of entries read.
int expect_entries_as_extracted(ContainerLevel *level, const std::string &extracted)
{
    int count = 0;
    ReaderEntry entry;
    int next;
    while ((next = level_next(level, &entry)) == READER_OK) {
        unsigned char *bytes = nullptr;
        size_t length = 0;
        int taken = level_take_entry(level, &entry, 1 << 24, &bytes, &length);
        EXPECT_EQ(READER_OK, taken) << extracted << " " << entry.path;
        EXPECT_TRUE(file_bytes(extracted + entry.path)
                    == std::string(reinterpret_cast<const char *>(bytes), length))
            << extracted << " " << entry.path;
        free(bytes);
        ++count;
    }
    EXPECT_EQ(READER_END, next) << extracted;
    return count;
}

} // namespace

// The files 7z extracted under `folder`, in its folders too.
int files_under(const std::string &folder)
{
    int count = 0;
    DIR *listing = opendir(folder.c_str());
    if (listing == nullptr)
        return 0;
    while (const dirent *entry = readdir(listing)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        if (entry->d_type == DT_DIR)
            count += files_under(folder + "/" + name);
        else
            ++count;
    }
    closedir(listing);
    return count;
}

// LZMA, LZMA2, PPMd of orders 4 to 16, BZip2, Deflate, Deflate64, stored;
// BCJ, BCJ2, ARM, ARM-Thumb, ARM64, PowerPC, SPARC, IA-64 and Delta over
// LZMA and LZMA2, and filters over PPMd, BZip2 and Deflate; solid and not,
// headers compressed and plain, on entries around 4 KiB and 64 KiB (the
// spans and buffers between the coders), an empty file and an empty
// folder, read from a file and from memory.
TEST(SevenZip, DecodesEveryMethodToWhat7zExtracts)
{
    std::vector<std::string> names = archives();
    EXPECT_EQ(50u, names.size());
    for (const std::string &name : names) {
        std::string path = kSevenZip + name;
        std::string held = file_bytes(path);
        for (bool in_memory : { false, true }) {
            ContainerLevel level = {};
            uint64_t decoded = 0; // the walk's count of work, which the level adds to
            level.decoded = &decoded;
            int fd = open(path.c_str(), O_RDONLY);
            ASSERT_LE(0, fd) << path;
            if (in_memory)
                source_open_memory(&level.source, reinterpret_cast<const unsigned char *>(held.data()),
                                   held.size());
            else
                ASSERT_EQ(0, source_open_file(&level.source, fd));
            FormatOpening opening = { name.c_str(), false, nullptr, nullptr };
            ASSERT_EQ(READER_OK, level_open(&level, format_of_name(name.c_str()), &opening)) << path;
            int read = expect_entries_as_extracted(&level, path + "-by-7z/");
            EXPECT_EQ(files_under(path + "-by-7z"), read) << path;
            EXPECT_EQ(12, read) << path;
            level_close(&level);
            close(fd);
        }
    }
}
