#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "file_bytes.h"
#include "teledisk_lzh.h"

namespace {

// Made at build time by teledisk_fixtures.py: NAME.raw and NAME.lzh.
const std::string kFixtures = TARVIK_TELEDISK_FIXTURES;
const char *const kFixtureNames[] = { "text", "zeros", "random", "far", "spaces", "one" };

struct Decoded {
    int result;        // the last answer
    std::string bytes; // what came before it
};

// Up to `limit` bytes of `coded`, asking for `wanted` at a time.
Decoded decode(const std::string &coded, size_t wanted, size_t limit)
{
    ByteSource source;
    source_open_memory(&source, reinterpret_cast<const unsigned char *>(coded.data()),
                       coded.size());
    std::unique_ptr<CodedInput> input(new CodedInput);
    coded_open(input.get(), &source, 0, coded.size());
    TeleDiskLzhState *state = nullptr;
    Decoded decoded = { teledisk_lzh_start(&state), "" };
    if (decoded.result != DECODE_OK)
        return decoded;
    while (decoded.bytes.size() < limit) {
        size_t asked = std::min(wanted, limit - decoded.bytes.size());
        const unsigned char *data = nullptr;
        size_t length = 0;
        decoded.result = teledisk_lzh_next(state, input.get(), asked, &data, &length);
        if (decoded.result != DECODE_OK)
            break;
        EXPECT_TRUE(length >= 1 && length <= asked);
        decoded.bytes.append(reinterpret_cast<const char *>(data), length);
    }
    teledisk_lzh_end(state);
    return decoded;
}

TEST(TeleDiskLzh, TheEncodersStreamsDecodeToItsInputAtAnyPace)
{
    for (const char *name : kFixtureNames) {
        std::string raw = file_bytes(kFixtures + "/" + name + ".raw");
        std::string coded = file_bytes(kFixtures + "/" + name + ".lzh");
        for (size_t wanted : { size_t{ 1 }, size_t{ 61 }, size_t{ 1 << 20 } }) {
            Decoded decoded = decode(coded, wanted, raw.size());
            EXPECT_EQ(DECODE_OK, decoded.result) << name << " " << wanted;
            EXPECT_TRUE(decoded.bytes == raw) << name << " " << wanted;
        }
    }
}

// Past its last code the stream holds only the last byte's spare bits: the
// end, or a code or two made of them, never damage.
TEST(TeleDiskLzh, AtTheStreamsEndOnlyItsSpareBitsAreLeft)
{
    for (const char *name : kFixtureNames) {
        std::string raw = file_bytes(kFixtures + "/" + name + ".raw");
        Decoded decoded = decode(file_bytes(kFixtures + "/" + name + ".lzh"), 1 << 20,
                                 raw.size() + 1000);
        EXPECT_EQ(DECODE_END, decoded.result) << name;
        EXPECT_EQ(raw, decoded.bytes.substr(0, raw.size())) << name;
        EXPECT_LE(decoded.bytes.size(), raw.size() + 60) << name;
    }
    EXPECT_EQ(DECODE_END, decode("", 1, 10).result);
}

TEST(TeleDiskLzh, StreamsCutShortGiveWhatCameBeforeTheCut)
{
    for (const char *name : kFixtureNames) {
        std::string raw = file_bytes(kFixtures + "/" + name + ".raw");
        std::string coded = file_bytes(kFixtures + "/" + name + ".lzh");
        if (coded.size() < 8)
            continue;
        for (size_t kept : { coded.size() / 2, coded.size() - 4 }) {
            Decoded decoded = decode(coded.substr(0, kept), 1000, raw.size());
            EXPECT_TRUE(decoded.result == DECODE_DAMAGED || decoded.result == DECODE_END)
                << name << " " << kept;
            EXPECT_LT(decoded.bytes.size(), raw.size()) << name << " " << kept;
            EXPECT_EQ(raw.substr(0, decoded.bytes.size()), decoded.bytes) << name << " " << kept;
        }
    }
}

// A code cut after its first bits, with more than a byte of it gone: the
// zeros' stream is one match after another, each longer than a byte.
TEST(TeleDiskLzh, ACodeCutWithinIsDamagedAndStaysSo)
{
    std::string coded = file_bytes(kFixtures + "/zeros.lzh");
    int damaged = 0;
    for (size_t kept = 2; kept + 2 < coded.size(); kept += 97) {
        Decoded decoded = decode(coded.substr(0, kept), 1 << 20, 1 << 20);
        damaged += decoded.result == DECODE_DAMAGED;
        EXPECT_NE(DECODE_OK, decoded.result);
    }
    EXPECT_GT(damaged, 0);

    ByteSource source;
    std::string cut = coded.substr(0, 40);
    source_open_memory(&source, reinterpret_cast<const unsigned char *>(cut.data()), cut.size());
    std::unique_ptr<CodedInput> input(new CodedInput);
    coded_open(input.get(), &source, 0, cut.size());
    TeleDiskLzhState *state = nullptr;
    ASSERT_EQ(DECODE_OK, teledisk_lzh_start(&state));
    const unsigned char *data = nullptr;
    size_t length = 0;
    int result;
    while ((result = teledisk_lzh_next(state, input.get(), 1 << 20, &data, &length)) == DECODE_OK) {
    }
    EXPECT_EQ(result, teledisk_lzh_next(state, input.get(), 1, &data, &length));
    teledisk_lzh_end(state);
}

} // namespace
