#include <stdint.h>

#include <string>

#include <gtest/gtest.h>

#include "file_bytes.h"
#include "ppmd7.h"
#include "string_pull.h"

namespace {

// Made at build time by seven_zip_coder_fixtures.py: ppmd_NAME.original,
// .ppmd (7z's packed stream) and .properties.
const std::string kFixtures = TARVIK_SEVEN_ZIP_CODER_FIXTURES;
const char *const kFixtureNames[] = {
    "one_byte", "text_o2", "text_o6", "text_o32", "code_o8", "random_o4",
    // Streams whose model fills its memory again and again.
    "full_text_o16", "full_code_o24", "full_mixed_o5",
};

struct Stream {
    std::string original;
    std::string coded;
    unsigned order;
    uint32_t memory;
};

Stream fixture(const std::string &name)
{
    std::string base = kFixtures + "/ppmd_" + name;
    std::string properties = file_bytes(base + ".properties");
    EXPECT_EQ(5u, properties.size());
    Stream stream{ file_bytes(base + ".original"), file_bytes(base + ".ppmd"), 0, 0 };
    stream.order = static_cast<unsigned char>(properties[0]);
    for (int i = 4; i >= 1; --i)
        stream.memory = stream.memory << 8 | static_cast<unsigned char>(properties[i]);
    return stream;
}

struct Decoded {
    int result;        // DECODE_OK when `limit` bytes came, else the answer that stopped them
    std::string bytes;
    size_t pulls;      // of the input
};

// Up to `limit` bytes, `wanted` at a time, the input in pieces of `piece`.
Decoded decode(const std::string &coded, unsigned order, uint32_t memory, size_t limit,
               size_t wanted, size_t piece = 1 << 20, DecodeResult input_failure = DECODE_END)
{
    StringPull input = string_input(coded, piece, input_failure);
    Ppmd7State *state = nullptr;
    Decoded decoded = { ppmd7_start(&state, order, memory, string_pull(&input)), "", 0 };
    if (decoded.result != DECODE_OK) {
        EXPECT_EQ(nullptr, state);
        return decoded;
    }
    const unsigned char *data = nullptr;
    size_t length = 0;
    while (decoded.bytes.size() < limit) {
        size_t asked = wanted < limit - decoded.bytes.size() ? wanted : limit - decoded.bytes.size();
        decoded.result = ppmd7_next(state, asked, &data, &length);
        if (decoded.result != DECODE_OK) {
            EXPECT_EQ(decoded.result, ppmd7_next(state, asked, &data, &length))
                << "the last answer sticks";
            break;
        }
        EXPECT_TRUE(length >= 1 && length <= asked) << length;
        decoded.bytes.append(reinterpret_cast<const char *>(data), length);
    }
    decoded.pulls = input.pulls;
    ppmd7_end(state);
    return decoded;
}

TEST(Ppmd7, DecodesWhat7zPacked)
{
    for (const char *name : kFixtureNames) {
        Stream stream = fixture(name);
        ASSERT_FALSE(stream.original.empty()) << name;
        Decoded decoded = decode(stream.coded, stream.order, stream.memory, stream.original.size(),
                                 100000);
        EXPECT_EQ(DECODE_OK, decoded.result) << name;
        EXPECT_TRUE(decoded.bytes == stream.original) << name;
    }
}

TEST(Ppmd7, AnyStepsGiveTheSameBytes)
{
    struct Steps {
        size_t wanted;
        size_t piece; // of the input
    };
    const Steps kSteps[] = { { 1, 1 }, { 3, 7 }, { 4096, 1 }, { 1 << 20, 2 } };
    Stream stream = fixture("code_o8");
    for (const Steps &steps : kSteps) {
        Decoded decoded = decode(stream.coded, stream.order, stream.memory,
                                 stream.original.size(), steps.wanted, steps.piece);
        EXPECT_EQ(DECODE_OK, decoded.result) << steps.wanted;
        EXPECT_TRUE(decoded.bytes == stream.original) << steps.wanted << " " << steps.piece;
    }
}

TEST(Ppmd7, DecodesOnDemand)
{
    // A few bytes asked for take a few bytes of input, not the stream.
    Stream stream = fixture("text_o6");
    Decoded decoded = decode(stream.coded, stream.order, stream.memory, 10, 10, 16);
    EXPECT_EQ(DECODE_OK, decoded.result);
    EXPECT_EQ(stream.original.substr(0, 10), decoded.bytes);
    EXPECT_LE(decoded.pulls, 2u);
}

TEST(Ppmd7, MoreMemoryDecodesAlikeUntilItFills)
{
    // The memory shapes the model only once it is full: a stream that never
    // fills 16 MiB decodes alike in the most memory allowed.
    Stream stream = fixture("text_o6");
    Decoded decoded = decode(stream.coded, stream.order, PPMD7_MEMORY_MAX, stream.original.size(),
                             65536);
    EXPECT_EQ(DECODE_OK, decoded.result);
    EXPECT_TRUE(decoded.bytes == stream.original);
}

TEST(Ppmd7, RefusesPropertiesNoEncoderWrites)
{
    struct Case {
        unsigned order;
        uint32_t memory;
        int result;
    };
    const Case kCases[] = {
        { 1, 1 << 20, DECODE_DAMAGED },
        { 65, 1 << 20, DECODE_DAMAGED },
        { 0, 1 << 20, DECODE_DAMAGED },
        { 6, 2047, DECODE_DAMAGED },
        { 6, 0, DECODE_DAMAGED },
        { 6, PPMD7_MEMORY_MAX + 1, DECODE_NO_MEMORY },
        { 6, 0xFFFFFFFFu, DECODE_NO_MEMORY },
        // The bounds themselves are taken.
        { 2, 2048, DECODE_OK },
        { 64, 2048, DECODE_OK },
    };
    for (const Case &c : kCases) {
        Ppmd7State *state = nullptr;
        StringPull input = string_input("");
        EXPECT_EQ(c.result, ppmd7_start(&state, c.order, c.memory, string_pull(&input)))
            << c.order << " " << c.memory;
        EXPECT_EQ(0u, input.pulls) << "reads no input as it starts";
        ppmd7_end(state);
    }
}

TEST(Ppmd7, CutStreamsAreDamagedAfterWhatCameBefore)
{
    Stream stream = fixture("text_o2");
    const size_t kCuts[] = { 0, 1, 4, 5, 6, 100, stream.coded.size() / 2, stream.coded.size() - 1 };
    for (size_t cut : kCuts) {
        Decoded decoded = decode(stream.coded.substr(0, cut), stream.order, stream.memory,
                                 stream.original.size(), 4096);
        EXPECT_EQ(DECODE_DAMAGED, decoded.result) << cut;
        EXPECT_EQ(stream.original.substr(0, decoded.bytes.size()), decoded.bytes) << cut;
        // Much of the share of the stream it had.
        EXPECT_GE(decoded.bytes.size() + 1000, stream.original.size() * cut / stream.coded.size() / 2)
            << cut;
    }
}

TEST(Ppmd7, InputFailurePassesThroughAfterWhatCameBefore)
{
    Stream stream = fixture("text_o6");
    std::string half = stream.coded.substr(0, stream.coded.size() / 2);
    Decoded decoded = decode(half, stream.order, stream.memory, stream.original.size(), 4096,
                             1 << 20, DECODE_UNREADABLE);
    EXPECT_EQ(DECODE_UNREADABLE, decoded.result);
    EXPECT_GT(decoded.bytes.size(), stream.original.size() / 4);
    EXPECT_EQ(stream.original.substr(0, decoded.bytes.size()), decoded.bytes);
}

TEST(Ppmd7, ARangeCoderStartsWithZero)
{
    // 7z's range encoder always writes 0 first; and a code of all ones is
    // above any range.
    const std::string kStarts[] = { std::string("\x01\0\0\0\0", 5), std::string("\0\xFF\xFF\xFF\xFF", 5) };
    for (const std::string &start : kStarts) {
        Decoded decoded = decode(start + std::string(100, 'x'), 6, 1 << 20, 10, 10);
        EXPECT_EQ(DECODE_DAMAGED, decoded.result);
        EXPECT_EQ("", decoded.bytes);
    }
}

TEST(Ppmd7, ACodePastTheLastSymbolIsDamage)
{
    // The range split by a context's total leaves a remainder no symbol
    // owns: a code there is no encoder's. Streams found by search (order 2,
    // 2 KiB), in a context of many states and after an escape, padded so
    // that only the code stops them.
    struct Case {
        std::string stream;
        size_t decoded; // before the code that no symbol owns
    };
    const Case kCases[] = {
        { std::string("\x00\x62\xD8\x66\x61\x9B\x37\x76\xE7", 9), 5 },
        { std::string("\x00\x61\x49\xC0\x9C\x5D\x7D\x4C", 8), 3 },
    };
    for (const Case &c : kCases) {
        Decoded decoded = decode(c.stream + std::string(64, '\x55'), 2, 2048, 1000, 1);
        EXPECT_EQ(DECODE_DAMAGED, decoded.result) << c.decoded;
        EXPECT_EQ(c.decoded, decoded.bytes.size());
    }
}

TEST(Ppmd7, DamagedStreamsEndWithinBounds)
{
    // Bytes flipped through a stream whose model fills its memory: whatever
    // comes out, the decoder ends, sound, with an answer of the list; and
    // what it decoded before the flip is the original's.
    Stream stream = fixture("full_mixed_o5");
    size_t limit = stream.original.size();
    for (size_t at = 7; at < stream.coded.size(); at += stream.coded.size() / 11) {
        std::string coded = stream.coded;
        coded[at] = static_cast<char>(coded[at] ^ 0x5A);
        Decoded decoded = decode(coded, stream.order, stream.memory, limit, 65536);
        EXPECT_TRUE(decoded.result == DECODE_OK || decoded.result == DECODE_DAMAGED
                    || decoded.result == DECODE_END) << at;
        size_t sound = limit * at / stream.coded.size() / 2;
        ASSERT_GE(decoded.bytes.size(), sound) << at;
        EXPECT_EQ(stream.original.substr(0, sound), decoded.bytes.substr(0, sound)) << at;
    }
    // Bytes from nowhere, at every order.
    std::string noise;
    uint32_t seed = 1;
    for (int i = 0; i < 200000; ++i) {
        seed = seed * 1103515245u + 12345u;
        noise += static_cast<char>(seed >> 24);
    }
    noise[0] = 0;
    for (unsigned order : { 2u, 7u, 64u }) {
        Decoded decoded = decode(noise, order, 1 << 16, 4 << 20, 65536);
        EXPECT_TRUE(decoded.result == DECODE_OK || decoded.result == DECODE_DAMAGED
                    || decoded.result == DECODE_END) << order;
    }
}

} // namespace
