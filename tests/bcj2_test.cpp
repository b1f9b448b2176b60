/*
 * Runs the BCJ2 decoder over streams that 7z packed and compares what comes out with the original
 * bytes. A fixture is loaded as the original and four input streams, a test may cut or alter one
 * of them, and one shared loop pulls the output in steps of a chosen size. That loop keeps the
 * bytes, the answer that stopped it and how often the range stream was read, and the tests judge
 * these.
 */
#include <stdint.h>

#include <string>

#include <gtest/gtest.h>

#include "bcj2.h"
#include "file_bytes.h"
#include "string_pull.h"

namespace {

// Made at build time by seven_zip_coder_fixtures.py: bcj2_NAME.original and
// its four streams as 7z's folder hands them to BCJ2.
const std::string kFixtures = TARVIK_SEVEN_ZIP_CODER_FIXTURES;
const char *const kFixtureNames[] = { "one_byte", "no_branches", "code", "program", "far",
                                      "program_ultra" };
// These index `in`, `failures` and kStreamNames alike, so their order must match the names;
// STREAMS is the count.
enum { MAIN, CALL, JUMP, RANGE, STREAMS };
const char *const kStreamNames[STREAMS] = { "main", "call", "jump", "range" };

struct Streams {
    std::string original;
    std::string in[STREAMS];
};

Streams fixture(const std::string &name)
{
    std::string base = kFixtures + "/bcj2_" + name;
    Streams streams;
    streams.original = file_bytes(base + ".original");
    for (int i = 0; i < STREAMS; ++i)
        streams.in[i] = file_bytes(base + "." + kStreamNames[i]);
    return streams;
}

struct Decoded {
    int result;        // DECODE_OK when `limit` bytes came, else the answer that stopped them
    std::string bytes;
    size_t range_pulls;
};

// Up to `limit` bytes, `wanted` at a time, each input in pieces of `piece`
// and failing at its end with `failure[i]`.
Decoded decode(const Streams &streams, size_t limit, size_t wanted, size_t piece = 1 << 20,
               const DecodeResult *failures = nullptr)
{
    // The decoder's inputs are made from the addresses of these, so they must live until bcj2_end.
    StringPull in[STREAMS];
    for (int i = 0; i < STREAMS; ++i)
        in[i] = string_input(streams.in[i], piece, failures ? failures[i] : DECODE_END);
    Bcj2State *state = nullptr;
    Decoded decoded = { bcj2_start(&state, string_pull(&in[MAIN]), string_pull(&in[CALL]),
                                   string_pull(&in[JUMP]), string_pull(&in[RANGE])),
                        "", 0 };
    if (decoded.result != DECODE_OK)
        return decoded;
    const unsigned char *data = nullptr;
    size_t length = 0;
    while (decoded.bytes.size() < limit) {
        // The last request is trimmed to what is left: with limit 10000 and wanted 4096, full
        // answers come as 4096, 4096 and 1808. The decoder is thus never asked past `limit`.
        size_t asked = wanted < limit - decoded.bytes.size() ? wanted : limit - decoded.bytes.size();
        decoded.result = bcj2_next(state, asked, &data, &length);
        if (decoded.result != DECODE_OK) {
            EXPECT_EQ(decoded.result, bcj2_next(state, asked, &data, &length))
                << "the last answer sticks";
            break;
        }
        // Fewer bytes than asked are fine, but an OK answer with none would leave this loop
        // without progress.
        EXPECT_TRUE(length >= 1 && length <= asked) << length;
        decoded.bytes.append(reinterpret_cast<const char *>(data), length);
    }
    decoded.range_pulls = in[RANGE].pulls;
    bcj2_end(state);
    return decoded;
}

TEST(Bcj2, DecodesWhat7zPacked)
{
    for (const char *name : kFixtureNames) {
        Streams streams = fixture(name);
        Decoded decoded = decode(streams, streams.original.size(), 100000);
        EXPECT_EQ(DECODE_OK, decoded.result) << name;
        EXPECT_TRUE(decoded.bytes == streams.original) << name;
    }
}

TEST(Bcj2, EndsWithTheMainStream)
{
    for (const char *name : { "no_branches", "code", "program" }) {
        Streams streams = fixture(name);
        // The 100 bytes beyond the original make the loop ask once more after the last byte, which
        // is what brings out DECODE_END.
        Decoded decoded = decode(streams, streams.original.size() + 100, 65536);
        EXPECT_EQ(DECODE_END, decoded.result) << name;
        EXPECT_TRUE(decoded.bytes == streams.original) << name;
    }
}

TEST(Bcj2, AnyStepsGiveTheSameBytes)
{
    struct Steps {
        size_t wanted;
        size_t piece; // of each input
    };
    // Steps of 1 and 3 bytes split a branch's four-byte address between two answers, and pieces of
    // 1 byte make the decoder gather each address from several pulls.
    const Steps kSteps[] = { { 1, 1 }, { 3, 5 }, { 5, 1 }, { 4096, 3 }, { 1 << 20, 1 << 20 } };
    Streams streams = fixture("code");
    for (const Steps &steps : kSteps) {
        Decoded decoded = decode(streams, streams.original.size(), steps.wanted, steps.piece);
        EXPECT_EQ(DECODE_OK, decoded.result) << steps.wanted;
        EXPECT_TRUE(decoded.bytes == streams.original) << steps.wanted << " " << steps.piece;
    }
}

TEST(Bcj2, ABranchAtTheEndNeedsNoBit)
{
    // The last byte an E8: asked for no further, the range stream is not read.
    Streams streams = fixture("one_byte");
    ASSERT_EQ("\xE8", streams.original);
    Decoded decoded = decode(streams, 1, 1);
    EXPECT_EQ(DECODE_OK, decoded.result);
    EXPECT_EQ("\xE8", decoded.bytes);
    // Zero pulls also means that bcj2_start itself must leave the range stream alone.
    EXPECT_EQ(0u, decoded.range_pulls);
}

TEST(Bcj2, CutStreamsAreDamagedAfterWhatCameBefore)
{
    Streams whole = fixture("code");
    // MAIN is left out because its end is the regular end of the data, not damage.
    for (int cut_stream : { CALL, JUMP, RANGE }) {
        for (size_t keep : { size_t{ 0 }, size_t{ 3 }, whole.in[cut_stream].size() / 2 }) {
            Streams streams = whole;
            streams.in[cut_stream].resize(keep);
            Decoded decoded = decode(streams, streams.original.size(), 4096);
            EXPECT_EQ(DECODE_DAMAGED, decoded.result) << cut_stream << " " << keep;
            EXPECT_EQ(whole.original.substr(0, decoded.bytes.size()), decoded.bytes)
                << cut_stream << " " << keep;
            // Only the half cut can pass this; keeping 0 or 3 bytes may stop the output almost at
            // once.
            if (keep > 100) {
                EXPECT_GT(decoded.bytes.size(), whole.original.size() / 4) << cut_stream;
            }
        }
    }
}

TEST(Bcj2, InputFailuresPassThrough)
{
    Streams whole = fixture("code");
    for (int failing : { MAIN, CALL, JUMP, RANGE }) {
        Streams streams = whole;
        streams.in[failing].resize(streams.in[failing].size() / 2);
        DecodeResult failures[STREAMS] = { DECODE_END, DECODE_END, DECODE_END, DECODE_END };
        // Only the shortened stream reports this, so the answer must have come through the decoder
        // unchanged instead of turning into DECODE_DAMAGED.
        failures[failing] = DECODE_UNREADABLE;
        Decoded decoded = decode(streams, streams.original.size(), 4096, 1 << 20, failures);
        EXPECT_EQ(DECODE_UNREADABLE, decoded.result) << failing;
        EXPECT_EQ(whole.original.substr(0, decoded.bytes.size()), decoded.bytes) << failing;
    }
}

TEST(Bcj2, ARangeStreamStartsWithZero)
{
    Streams streams = fixture("code");
    streams.in[RANGE][0] = 1;
    Decoded decoded = decode(streams, streams.original.size(), 65536);
    EXPECT_EQ(DECODE_DAMAGED, decoded.result);
    // Up to the first branch.
    EXPECT_EQ(streams.original.substr(0, decoded.bytes.size()), decoded.bytes);
    EXPECT_LT(decoded.bytes.size(), 100u);
}

TEST(Bcj2, NoiseEndsWithinItsInputs)
{
    // Any four streams: at most the main stream's bytes and 4 for each of
    // its bytes from the others, and an answer of the list.
    std::string noise;
    uint32_t seed = 7;
    for (int i = 0; i < 100000; ++i) {
        seed = seed * 1103515245u + 12345u;
        // The OR leaves 16 possible values, two of them E8 and E9, so about one byte in eight
        // looks like a branch. The first seed's top byte, CC, becomes EE.
        noise += static_cast<char>(seed >> 24 | 0xE8);
    }
    Streams streams;
    streams.in[MAIN] = noise;
    streams.in[CALL] = noise.substr(0, 40000);
    streams.in[JUMP] = noise.substr(0, 400);
    // The leading zero gets the noise past the check that ARangeStreamStartsWithZero tests.
    streams.in[RANGE] = std::string(1, '\0') + noise;
    Decoded decoded = decode(streams, 1 << 20, 65536);
    EXPECT_TRUE(decoded.result == DECODE_END || decoded.result == DECODE_DAMAGED);
    // Each four-byte address taken from the call or jump stream gives four bytes of output, so the
    // bound is 100000 + 40400 = 140400. The limit of 1 << 20 lies above it, so only an answer
    // other than DECODE_OK can end the loop.
    EXPECT_LE(decoded.bytes.size(), noise.size() + 4 * (40000 + 400) / 4);
}

} // namespace
