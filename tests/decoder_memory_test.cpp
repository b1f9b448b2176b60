#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crc32.h"
#include "decoder_memory.h"
#include "file_bytes.h"
#include "little_endian.h"

namespace {

const std::string kFixtures = TARVIK_CONTAINER_FIXTURES;

enum { BLOCK_HEADER = 12, DICTIONARY_BYTE = BLOCK_HEADER + 4 };

// The fixture's one stream (xz writes one block, one LZMA2 filter, no
// sizes in its header), its block declaring the dictionary of `code`; the
// header's CRC made again when `crc_made_again`.
std::string xz_declaring(unsigned char code, bool crc_made_again = true)
{
    std::string xz = file_bytes(kFixtures + "/packed.tar.xz");
    unsigned char *bytes = reinterpret_cast<unsigned char *>(&xz[0]);
    size_t header_size = (bytes[BLOCK_HEADER] + 1u) * 4;
    EXPECT_EQ(0x21, bytes[BLOCK_HEADER + 2]);
    EXPECT_EQ(1, bytes[BLOCK_HEADER + 3]);
    bytes[DICTIONARY_BYTE] = code;
    if (crc_made_again) {
        uint32_t crc = crc32_update(CRC32_START, bytes + BLOCK_HEADER, header_size - 4);
        for (int i = 0; i < 4; ++i)
            bytes[BLOCK_HEADER + header_size - 4 + i] = static_cast<unsigned char>(crc >> (8 * i));
    }
    return xz;
}

uint64_t declared(const std::string &xz)
{
    ByteSource source;
    source_open_memory(&source, reinterpret_cast<const unsigned char *>(xz.data()), xz.size());
    return declared_decoder_memory(&source).declared;
}

const uint64_t MIB = 1 << 20;

struct DeclaredCase {
    const char *what;
    std::string xz;
    uint64_t declared;
};

TEST(DecoderMemory, DeclaresTheDictionariesOfSoundBlockHeadersOnly)
{
    const std::vector<DeclaredCase> cases = {
        { "the smallest, 4 KiB", xz_declaring(0), 4096 },
        { "an odd code: 3 times a power of two", xz_declaring(21), 6 * MIB },
        { "3 GiB", xz_declaring(39), 3ull << 30 },
        { "the largest there is: 4 GiB less one", xz_declaring(40), 0xFFFFFFFFull },
        { "a dictionary byte that is no size: damage, nothing declared", xz_declaring(41), 0 },
        { "the highest byte", xz_declaring(0xFF), 0 },
        { "3 GiB in a header failing its CRC: damage", xz_declaring(39, false), 0 },
        { "an unchanged header's CRC still matches", xz_declaring(0x16, false), 8 * MIB },
        // Streams one after the other: each one's blocks counted, a damaged
        // one's not.
        { "a damaged stream after a sound one", xz_declaring(22) + xz_declaring(41), 8 * MIB },
        { "a sound one after a damaged one", xz_declaring(41) + xz_declaring(22), 8 * MIB },
        { "3 GiB after a damaged one", xz_declaring(41) + xz_declaring(39), 3ull << 30 },
    };
    for (const DeclaredCase &c : cases)
        EXPECT_EQ(c.declared, declared(c.xz)) << c.what;
}

} // namespace
