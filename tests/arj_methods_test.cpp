#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archives/arj_reader.h"
#include "arj_methods.h"
#include "decoded_entry.h"
#include "entry_decoder.h"
#include "file_bytes.h"

namespace {

const std::string kBytes = std::string(TARVIK_CONTAINER_FIXTURES) + "/arj_bytes";

// Bits as ARJ writes them: each value's high bit first, bytes filled from
// their high end, the last one padded with zeros.
struct BitWriter {
    std::string bytes;
    uint32_t pending = 0;
    int count = 0;

    BitWriter &put(uint32_t value, int bits)
    {
        for (int i = bits - 1; i >= 0; --i) {
            pending = pending << 1 | ((value >> i) & 1);
            if (++count == 8) {
                bytes += static_cast<char>(pending);
                pending = 0;
                count = 0;
            }
        }
        return *this;
    }

    std::string done()
    {
        std::string whole = bytes;
        if (count > 0)
            whole += static_cast<char>(pending << (8 - count));
        return whole;
    }
};

// A code of one symbol: a count of 0, then the symbol.
void single_code(BitWriter &w, int count_bits, uint32_t symbol)
{
    w.put(0, count_bits).put(symbol, count_bits);
}

// A length of the lengths or positions code: 3 bits, or 7 and a run of 1s.
void short_length(BitWriter &w, int length)
{
    if (length < 7) {
        w.put(length, 3);
        return;
    }
    w.put(7, 3);
    for (int i = 7; i < length; ++i)
        w.put(1, 1);
    w.put(0, 1);
}

// A block whose three codes have one symbol each: `size` times `literal`
// (or a match, for symbols from 256 on, at position slot `slot`).
void single_block(BitWriter &w, uint32_t size, uint32_t symbol, uint32_t slot = 0)
{
    w.put(size, 16);
    single_code(w, 5, 0);
    single_code(w, 9, symbol);
    single_code(w, 5, slot);
}

struct Decoded {
    int result;        // the last answer
    std::string bytes; // what came before it
};

// Decodes up to `size` bytes of `coded`, asking for `wanted` at a time.
Decoded decode(ArjMethod method, const std::string &coded, size_t size, size_t wanted = 4096)
{
    ByteSource source;
    source_open_memory(&source, reinterpret_cast<const unsigned char *>(coded.data()), coded.size());
    CodedInput input;
    coded_open(&input, &source, 0, coded.size());
    ArjState *state = nullptr;
    Decoded decoded = { arj_start(&state, method), "" };
    while (decoded.result == DECODE_OK && decoded.bytes.size() < size) {
        size_t left = size - decoded.bytes.size();
        const unsigned char *data = nullptr;
        size_t length = 0;
        decoded.result = arj_next(state, &input, left < wanted ? left : wanted, &data, &length);
        if (decoded.result == DECODE_OK) {
            EXPECT_GE(length, 1u);
            EXPECT_LE(length, left < wanted ? left : wanted);
            decoded.bytes.append(reinterpret_cast<const char *>(data), length);
        }
    }
    arj_end(state);
    return decoded;
}

struct VectorCase {
    const char *name;
    ArjMethod method;
    std::string coded;
    size_t size;
    int result;
    std::string bytes;
};

void expect_vectors(const std::vector<VectorCase> &cases)
{
    for (const VectorCase &c : cases) {
        Decoded decoded = decode(c.method, c.coded, c.size);
        EXPECT_EQ(decoded.result, c.result) << c.name;
        EXPECT_EQ(decoded.bytes, c.bytes) << c.name;
    }
}

// 'A', then a match of 3 at distance 1, with codes of two symbols: the
// lengths code holds 2 (a run of zeros, 9 bits + 20) and 3 (length 1),
// the literal code 'A' and 256 (a match of 3), each of length 1.
std::string two_symbol_block()
{
    BitWriter w;
    w.put(2, 16);
    w.put(4, 5);
    short_length(w, 0);
    short_length(w, 0);
    short_length(w, 1);
    w.put(0, 2); // no zeros after the third
    short_length(w, 1);
    w.put(257, 9);
    w.put(0, 1).put('A' - 20, 9); // zeros for 0..64
    w.put(1, 1);                  // 'A': 1
    w.put(0, 1).put(256 - 66 - 20, 9);
    w.put(1, 1);                  // 256: 1
    single_code(w, 5, 0);         // distance 1
    w.put(0, 1);                  // 'A'
    w.put(1, 1);                  // the match
    return w.done();
}

TEST(ArjMethods, DecodesHandMadeBlocksOfMethodsOneToThree)
{
    BitWriter big;
    single_block(big, 0, 'A'); // 0 stands for 65,536 codes
    single_block(big, 1, 'B');
    // 30,000 literals, then matches reaching back the whole window and one more.
    BitWriter window;
    single_block(window, 30000, 'W');
    single_block(window, 1, 256 + 5 - 3, 15);
    window.put(26624 - 1 - (1 << 14), 14);
    BitWriter past;
    single_block(past, 30000, 'W');
    single_block(past, 1, 256 + 5 - 3, 15);
    past.put(26624 - (1 << 14), 14);
    BitWriter ahead; // a match first
    single_block(ahead, 1, 256);
    expect_vectors({
        { "one symbol", ARJ_COMPRESSED, [] { BitWriter w; single_block(w, 5, 'A'); return w.done(); }(),
          5, DECODE_OK, "AAAAA" },
        { "two symbols", ARJ_COMPRESSED, two_symbol_block(), 4, DECODE_OK, "AAAA" },
        { "a block of 65,536", ARJ_COMPRESSED, big.done(), 65537, DECODE_OK, std::string(65536, 'A') + "B" },
        { "the whole window", ARJ_COMPRESSED, window.done(), 30005, DECODE_OK, std::string(30005, 'W') },
        // The call that meets the damage gives nothing: 7 calls of 4,096 came before.
        { "past the window", ARJ_COMPRESSED, past.done(), 30005, DECODE_DAMAGED, std::string(7 * 4096, 'W') },
        { "before the start", ARJ_COMPRESSED, ahead.done(), 3, DECODE_DAMAGED, "" },
    });
}

TEST(ArjMethods, RefusesDamagedBlockHeads)
{
    auto head = [](auto &&lengths_code) {
        BitWriter w;
        w.put(1, 16);
        lengths_code(w);
        return w.done() + std::string(8, '\0');
    };
    expect_vectors({
        { "over-full", ARJ_COMPRESSED, head([](BitWriter &w) {
              w.put(3, 5);
              for (int i = 0; i < 3; ++i)
                  short_length(w, 1);
              w.put(0, 2);
          }), 1, DECODE_DAMAGED, "" },
        { "incomplete", ARJ_COMPRESSED, head([](BitWriter &w) {
              w.put(2, 5);
              short_length(w, 1);
              short_length(w, 0);
          }), 1, DECODE_DAMAGED, "" },
        { "a length of 17", ARJ_COMPRESSED, head([](BitWriter &w) {
              w.put(2, 5);
              short_length(w, 17);
              short_length(w, 1);
          }), 1, DECODE_DAMAGED, "" },
        { "more lengths than symbols", ARJ_COMPRESSED, head([](BitWriter &w) { w.put(20, 5); }),
          1, DECODE_DAMAGED, "" },
        { "a lone symbol past the end", ARJ_COMPRESSED, head([](BitWriter &w) { single_code(w, 5, 19); }),
          1, DECODE_DAMAGED, "" },
        { "a literal code of 511", ARJ_COMPRESSED, head([](BitWriter &w) {
              single_code(w, 5, 0);
              w.put(0, 9).put(510, 9);
          }), 1, DECODE_DAMAGED, "" },
        // The lengths code is symbol 2 alone: runs of 20 + 9 bits of zeros, 511 of them.
        { "zeros past the end", ARJ_COMPRESSED, head([](BitWriter &w) {
              single_code(w, 5, 2);
              w.put(300, 9).put(0, 9).put(491 - 20, 9);
          }), 1, DECODE_DAMAGED, "" },
    });
}

TEST(ArjMethods, DecodesHandMadeFastestStreams)
{
    BitWriter four; // 'A', then a match of 3 at distance 1
    four.put(0, 1).put('A', 8).put(0b100, 3).put(0, 1).put(0, 9);
    // 15,872 literals, then the longest match from the farthest position.
    BitWriter far;
    std::string literals;
    for (int i = 0; i < 15872; ++i) {
        literals += static_cast<char>(i * 7);
        far.put(0, 1).put(static_cast<uint8_t>(i * 7), 8);
    }
    far.put(0x7F, 7).put(0x7F, 7).put(0xF, 4).put(0x1FFF, 13);
    BitWriter ahead; // a match first
    ahead.put(0b100, 3).put(0, 1).put(0, 9);
    expect_vectors({
        { "literal and match", ARJ_FASTEST, four.done(), 4, DECODE_OK, "AAAA" },
        { "longest and farthest", ARJ_FASTEST, far.done(), 15872 + 256, DECODE_OK,
          literals + literals.substr(0, 256) },
        { "before the start", ARJ_FASTEST, ahead.done(), 3, DECODE_DAMAGED, "" },
        // Its last byte holds a literal's first bit and 6 of its 8.
        { "cut in a literal", ARJ_FASTEST, BitWriter().put(0, 1).put('A', 8).put(0, 1).done(), 2,
          DECODE_DAMAGED, "" },
    });
}

// The coded bytes of TEXT.TXT in an archive of the arj_bytes fixtures.
struct Coded {
    ArjMethod method;
    std::string bytes;
    std::string original;
};

Coded coded_text(const char *archive)
{
    std::string whole = file_bytes(kBytes + "/" + archive);
    ByteSource source;
    source_open_memory(&source, reinterpret_cast<const unsigned char *>(whole.data()), whole.size());
    uint64_t start = 0;
    EXPECT_EQ(READER_OK, arj_find_start(&source, &start));
    ArjReader reader;
    EXPECT_EQ(READER_OK, arj_reader_open(&reader, &source, start));
    ReaderEntry entry;
    while (arj_reader_next(&reader, &entry) == READER_OK && strcmp(entry.path, "TEXT.TXT") != 0) {
    }
    EXPECT_STREQ("TEXT.TXT", entry.path);
    Coded coded = { reader.coding.method == DECODE_ARJ_FASTEST ? ARJ_FASTEST : ARJ_COMPRESSED,
                    whole.substr(reader.coding.coded_offset, reader.coding.coded_size),
                    file_bytes(kBytes + "/original/TEXT.TXT") };
    EXPECT_NE(DECODE_STORED, reader.coding.method) << archive;
    arj_reader_close(&reader);
    return coded;
}

TEST(ArjMethods, DecodesWhatArjPackedInPiecesOfAnySize)
{
    for (const char *archive : { "m1.arj", "m4.arj" }) {
        Coded coded = coded_text(archive);
        for (size_t wanted : { size_t{ 1 }, size_t{ 100 }, size_t{ 4096 }, size_t{ 1 } << 20 }) {
            Decoded decoded = decode(coded.method, coded.bytes, coded.original.size(), wanted);
            EXPECT_EQ(DECODE_OK, decoded.result) << archive << " " << wanted;
            EXPECT_TRUE(decoded.bytes == coded.original) << archive << " " << wanted;
        }
    }
}

TEST(ArjMethods, FailsOnTruncatedAndCorruptStreams)
{
    for (const char *archive : { "m1.arj", "m4.arj" }) {
        Coded coded = coded_text(archive);
        size_t size = coded.original.size();
        Decoded cut = decode(coded.method, coded.bytes.substr(0, coded.bytes.size() / 2), size);
        EXPECT_EQ(DECODE_DAMAGED, cut.result) << archive;
        EXPECT_EQ(coded.original.substr(0, cut.bytes.size()), cut.bytes) << archive;
        EXPECT_GT(cut.bytes.size(), size / 4) << archive;

        // Methods 1-3: the lengths code says it has 31 lengths (of 19). Method 4: a
        // match before the first byte.
        std::string corrupt = coded.bytes;
        if (coded.method == ARJ_COMPRESSED)
            corrupt[2] = static_cast<char>(corrupt[2] | 0xF8);
        else
            corrupt[0] = static_cast<char>(0xFF);
        Decoded broken = decode(coded.method, corrupt, size);
        EXPECT_EQ(DECODE_DAMAGED, broken.result) << archive;
        EXPECT_EQ("", broken.bytes) << archive;
    }
}

TEST(ArjMethods, EntryDecoderCatchesCorruptionThatDecodesWithItsCrc)
{
    for (const char *archive : { "m1.arj", "m2.arj", "m3.arj", "m4.arj" }) {
        Coded coded = coded_text(archive);
        uint32_t crc = crc_of(coded.original);
        for (size_t at : { coded.bytes.size() / 3, coded.bytes.size() / 2, coded.bytes.size() - 2 }) {
            std::string corrupt = coded.bytes;
            corrupt[at] = static_cast<char>(corrupt[at] ^ 0x10);
            ByteSource source;
            source_open_memory(&source, reinterpret_cast<const unsigned char *>(corrupt.data()), corrupt.size());
            EntryCoding coding = { coded.method == ARJ_FASTEST ? DECODE_ARJ_FASTEST : DECODE_ARJ_COMPRESSED,
                                   0, corrupt.size(), coded.original.size(), crc, 0, false, false };
            EntryDecoder *decoder = nullptr;
            ASSERT_EQ(DECODE_OK, entry_decoder_open(&decoder, &source, &coding));
            const unsigned char *data = nullptr;
            size_t length = 0;
            int result;
            while ((result = entry_decoder_next(decoder, &data, &length)) == DECODE_OK) {
            }
            entry_decoder_close(decoder);
            EXPECT_EQ(DECODE_DAMAGED, result) << archive << " at " << at;
        }
    }
}

} // namespace
