#include <stdint.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "byte_source.h"
#include "images/vmdk_memory.h"

namespace {

// A sparse header ("KDMV") of a disk of `capacity` sectors in grains of
// `grain` sectors, `table_entries` to a table, a descriptor of
// `descriptor` sectors.
std::string sparse_header(uint64_t capacity, uint64_t grain, uint32_t table_entries,
                          uint64_t descriptor = 20)
{
    std::string header(512, '\0');
    memcpy(&header[0], "KDMV", 4);
    auto put64 = [&](size_t at, uint64_t value) {
        for (int i = 0; i < 8; ++i)
            header[at + i] = static_cast<char>(value >> (8 * i));
    };
    put64(12, capacity);
    put64(20, grain);
    put64(36, descriptor);
    for (int i = 0; i < 4; ++i)
        header[44 + i] = static_cast<char>(table_entries >> (8 * i));
    return header;
}

uint64_t memory_of(const std::string &bytes)
{
    ByteSource source;
    source_open_memory(&source, reinterpret_cast<const unsigned char *>(bytes.data()),
                       bytes.size());
    return vmdk_library_memory(&source);
}

const uint64_t GRAINS = 8 * 2 * 128 * 512; // 8 grains of 64 KiB, each twice

struct MemoryCase {
    const char *what;
    std::string header;
    uint64_t memory;
};

TEST(VmdkMemory, CountsWhatLibvmdkAllocatesAndRefusesTheDirectoriesItCannotAfford)
{
    const MemoryCase cases[] = {
        { "qemu-img's 16 MiB disk: one table of 512 entries", sparse_header(32768, 128, 512),
          512 + 512 * 192 + GRAINS + 3 * 20 * 512 },
        { "2 TiB: 2^16 tables, 32 of them cached", sparse_header(1ull << 32, 128, 512),
          (1ull << 16) * 512 + 32 * 512 * 192 + GRAINS + 3 * 20 * 512 },
        { "a sector more: a directory entry more, refused",
          sparse_header((1ull << 32) + 1, 128, 512), UINT64_MAX },
        { "tables longer than the disk count as long as it",
          sparse_header(32768, 128, 1u << 24), 512 + 256 * 192 + GRAINS + 3 * 20 * 512 },
        { "a descriptor of 64 MiB", sparse_header(32768, 128, 512, 1u << 17),
          512 + 512 * 192 + GRAINS + 3 * (64ull << 20) },
        { "grains of no sectors", sparse_header(32768, 0, 512), UINT64_MAX },
        { "tables of no entries", sparse_header(32768, 128, 0), UINT64_MAX },
        { "grains of 2^32 sectors", sparse_header(1ull << 40, 1ull << 32, 512), UINT64_MAX },
        { "no VMDK", std::string(512, 'x'), 0 },
        { "a header cut short", sparse_header(32768, 128, 512).substr(0, 60), 0 },
    };
    for (const MemoryCase &c : cases)
        EXPECT_EQ(c.memory, memory_of(c.header)) << c.what;
}

} // namespace
