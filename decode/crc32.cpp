#include "crc32.h"
#include "little_endian.h"

// Sixteen tables, so that sixteen bytes are taken at a step: a decoder's
// output is checked at several times the speed of a byte at a time (and
// half again that of eight at a step, which a 7z's LZMA felt).
enum { CRC32_STEP = 16 };

struct Crc32Tables {
    uint32_t value[CRC32_STEP][256];
};

static constexpr Crc32Tables make_tables()
{
    Crc32Tables tables{};
    for (uint32_t byte = 0; byte < 256; ++byte) {
        uint32_t crc = byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        tables.value[0][byte] = crc;
    }
    for (int table = 1; table < CRC32_STEP; ++table)
        for (int byte = 0; byte < 256; ++byte) {
            uint32_t previous = tables.value[table - 1][byte];
            tables.value[table][byte] = (previous >> 8) ^ tables.value[0][previous & 0xFF];
        }
    return tables;
}

static constexpr Crc32Tables TABLES = make_tables();

uint32_t crc32_update(uint32_t crc, const unsigned char *bytes, size_t length)
{
    const uint32_t (*t)[256] = TABLES.value;
    crc = ~crc;
    for (; length >= CRC32_STEP; bytes += CRC32_STEP, length -= CRC32_STEP) {
        uint32_t first = crc ^ read_le32(bytes);
        uint32_t second = read_le32(bytes + 4);
        uint32_t third = read_le32(bytes + 8);
        uint32_t fourth = read_le32(bytes + 12);
        crc = t[15][first & 0xFF] ^ t[14][(first >> 8) & 0xFF] ^ t[13][(first >> 16) & 0xFF]
            ^ t[12][first >> 24] ^ t[11][second & 0xFF] ^ t[10][(second >> 8) & 0xFF]
            ^ t[9][(second >> 16) & 0xFF] ^ t[8][second >> 24] ^ t[7][third & 0xFF]
            ^ t[6][(third >> 8) & 0xFF] ^ t[5][(third >> 16) & 0xFF] ^ t[4][third >> 24]
            ^ t[3][fourth & 0xFF] ^ t[2][(fourth >> 8) & 0xFF] ^ t[1][(fourth >> 16) & 0xFF]
            ^ t[0][fourth >> 24];
    }
    for (; length > 0; ++bytes, --length)
        crc = t[0][(crc ^ *bytes) & 0xFF] ^ (crc >> 8);
    return ~crc;
}
