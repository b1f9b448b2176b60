#include "crc32.h"
#include "little_endian.h"

// Eight tables, so that eight bytes are taken at a step: a decoder's output
// is checked at several times the speed of a byte at a time.
struct Crc32Tables {
    uint32_t value[8][256];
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
    for (int table = 1; table < 8; ++table)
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
    for (; length >= 8; bytes += 8, length -= 8) {
        uint32_t low = crc ^ read_le32(bytes);
        uint32_t high = read_le32(bytes + 4);
        crc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF]
            ^ t[4][low >> 24] ^ t[3][high & 0xFF] ^ t[2][(high >> 8) & 0xFF]
            ^ t[1][(high >> 16) & 0xFF] ^ t[0][high >> 24];
    }
    for (; length > 0; ++bytes, --length)
        crc = t[0][(crc ^ *bytes) & 0xFF] ^ (crc >> 8);
    return ~crc;
}
