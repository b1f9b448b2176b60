#include <lzma.h>
#include <zlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file_bytes.h"
#include "readers/library_codecs.h"

namespace {

const std::string kCodecs = std::string(TARVIK_CONTAINER_FIXTURES) + "/codecs/";

const std::string &plain()
{
    static const std::string bytes = file_bytes(kCodecs + "plain.bin");
    return bytes;
}

// A stream's bytes handed on `piece` at a time, so that members, frames
// and headers break at every place.
struct Pieces {
    std::string bytes;
    size_t piece;
    size_t at;
};

DecodeResult pull_piece(void *stage, size_t wanted, const unsigned char **data, size_t *length)
{
    Pieces *pieces = static_cast<Pieces *>(stage);
    if (pieces->at == pieces->bytes.size())
        return DECODE_END;
    size_t count = std::min({ wanted, pieces->piece, pieces->bytes.size() - pieces->at });
    *data = reinterpret_cast<const unsigned char *>(pieces->bytes.data()) + pieces->at;
    *length = count;
    pieces->at += count;
    return DECODE_OK;
}

struct Decoded {
    DecodeResult start;
    DecodeResult last;      // what ended the decoding
    std::string bytes;      // all that was handed out before it
    size_t longest = 0;     // the longest answer
    bool within_wanted = true;
};

// Decodes `name` to its end (or, with `size_max`, as far as that) asking
// `wanted` bytes a call.
Decoded decode(const std::string &name, LibraryCodec codec, size_t piece, size_t wanted,
               uint64_t memory_max = 256 << 20, const std::vector<LibraryFilter> &filters = {},
               size_t size_max = SIZE_MAX)
{
    Pieces pieces{ file_bytes(kCodecs + name), piece, 0 };
    Decoded decoded;
    LibraryDecoder *decoder = nullptr;
    decoded.start = library_decoder_start(&decoder, codec, filters.data(), filters.size(),
                                          memory_max, BytePull{ pull_piece, &pieces });
    decoded.last = decoded.start;
    if (decoded.start != DECODE_OK)
        return decoded;
    while (decoded.bytes.size() < size_max) {
        const unsigned char *data = nullptr;
        size_t length = 0;
        size_t asked = std::min(wanted, size_max - decoded.bytes.size());
        decoded.last = library_decoder_next(decoder, asked, &data, &length);
        if (decoded.last != DECODE_OK)
            break;
        decoded.within_wanted = decoded.within_wanted && length >= 1 && length <= asked;
        decoded.longest = std::max(decoded.longest, length);
        decoded.bytes.append(reinterpret_cast<const char *>(data), length);
    }
    // Once ended, always so.
    if (decoded.last != DECODE_OK) {
        const unsigned char *data = nullptr;
        size_t length = 0;
        EXPECT_EQ(decoded.last, library_decoder_next(decoder, wanted, &data, &length)) << name;
    }
    library_decoder_end(decoder);
    return decoded;
}

const struct {
    const char *suffix;
    LibraryCodec codec;
} kTools[] = {
    { "gz", LIBRARY_GZIP }, { "bz2", LIBRARY_BZIP2 }, { "xz", LIBRARY_XZ }, { "zst", LIBRARY_ZSTD }
};

// What the tools made, whole, as members or streams one after another, and
// (gzip's and bzip2's) with bytes after the last that begin none, read back
// in pieces of every size that matters.
TEST(LibraryCodecs, DecodesWhatTheToolsMade)
{
    for (const auto &tool : kTools)
        for (const char *kind : { "whole.", "joined." })
            for (size_t piece : { size_t{ 1 }, size_t{ 5 }, size_t{ 16384 } }) {
                std::string name = std::string(kind) + tool.suffix;
                Decoded decoded = decode(name, tool.codec, piece, 1000);
                EXPECT_EQ(DECODE_OK, decoded.start) << name;
                EXPECT_EQ(DECODE_END, decoded.last) << name << " " << piece;
                EXPECT_TRUE(decoded.bytes == plain()) << name << " " << piece;
                EXPECT_TRUE(decoded.within_wanted) << name;
            }
    for (size_t piece : { size_t{ 1 }, size_t{ 16384 } })
        for (const auto &tool : { kTools[0], kTools[1] }) {
            std::string name = std::string("tailed.") + tool.suffix;
            Decoded tailed = decode(name, tool.codec, piece, 4096);
            EXPECT_EQ(DECODE_END, tailed.last) << name << " " << piece;
            EXPECT_TRUE(tailed.bytes == plain()) << name << " " << piece;
        }
}

// Asked for much, a decoder still hands out a small step at a time: what
// came before damage is had before it.
TEST(LibraryCodecs, StepsStaySmall)
{
    for (const auto &tool : kTools) {
        Decoded decoded = decode(std::string("whole.") + tool.suffix, tool.codec, 16384, 1 << 24);
        EXPECT_EQ(DECODE_END, decoded.last) << tool.suffix;
        EXPECT_TRUE(decoded.bytes == plain()) << tool.suffix;
        EXPECT_GT(decoded.longest, 0u);
        EXPECT_LE(decoded.longest, 64u * 1024) << tool.suffix;
    }
}

bool is_prefix_of_plain(const std::string &bytes)
{
    return bytes.size() <= plain().size() && plain().compare(0, bytes.size(), bytes) == 0;
}

// A byte flipped at four fifths of the stream: damage, and the first
// 100,000 bytes (a whole bzip2 block of them) handed out before it.
// Cut short (at nine tenths, or by its last four bytes: a trailer, a
// footer, a check): damage, after bytes that are all the file's, as many
// as the blocks before the cut hold.
TEST(LibraryCodecs, DamageAfterWhatCameBefore)
{
    for (const auto &tool : kTools) {
        std::string damaged = std::string("damaged.") + tool.suffix;
        Decoded decoded = decode(damaged, tool.codec, 16384, 4096);
        EXPECT_EQ(DECODE_DAMAGED, decoded.last) << damaged;
        ASSERT_GE(decoded.bytes.size(), 100000u) << damaged;
        EXPECT_TRUE(decoded.bytes.compare(0, 100000, plain(), 0, 100000) == 0) << damaged;
        for (const char *kind : { "cut.", "untrailed." }) {
            std::string name = std::string(kind) + tool.suffix;
            Decoded cut = decode(name, tool.codec, 16384, 4096);
            EXPECT_EQ(DECODE_DAMAGED, cut.last) << name;
            EXPECT_TRUE(is_prefix_of_plain(cut.bytes)) << name;
            EXPECT_GE(cut.bytes.size(), 100000u) << name;
        }
    }
}

// gzip's checks: a member's CRC-32 or length that is not its data's is
// damage once the member's bytes are out (the first member's, before the
// second is read); a header's own CRC is checked, and right, read past. In
// pieces of one byte too, so that the trailer and the header break at
// every place.
TEST(LibraryCodecs, GzipChecks)
{
    const struct {
        const char *name;
        DecodeResult last;
        size_t handed_out; // of the plain bytes, before the damage
    } kCases[] = {
        { "crc.gz", DECODE_DAMAGED, plain().size() },
        { "length.gz", DECODE_DAMAGED, plain().size() },
        { "first-crc.gz", DECODE_DAMAGED, plain().size() / 2 },
        { "hcrc.gz", DECODE_END, plain().size() },
        { "bad-hcrc.gz", DECODE_DAMAGED, 0 },
    };
    for (const auto &check : kCases)
        for (size_t piece : { size_t{ 1 }, size_t{ 16384 } }) {
            Decoded decoded = decode(check.name, LIBRARY_GZIP, piece, 4096);
            EXPECT_EQ(check.last, decoded.last) << check.name << " " << piece;
            EXPECT_TRUE(decoded.bytes == plain().substr(0, check.handed_out))
                << check.name << " " << piece << ": " << decoded.bytes.size();
        }
}

// The CRC-32 by folding agrees with zlib's at every length around its
// steps (16-byte lanes, four of them, four registers of four) and every
// start, and carried on from the CRC before; a CPU without the multiplier
// takes zlib's.
TEST(LibraryCodecs, Crc32AgreesWithZlib)
{
    const std::string &bytes = plain();
    ASSERT_GT(bytes.size(), 2100u);
    const unsigned char *data = reinterpret_cast<const unsigned char *>(bytes.data());
    for (size_t start = 0; start < 5; ++start)
        for (size_t length = 0; length <= 2100 - start; ++length) {
            const unsigned char *at = data + start;
            uint32_t before = static_cast<uint32_t>(crc32(0, data, static_cast<uInt>(start)));
            ASSERT_EQ(crc32(0, at, static_cast<uInt>(length)), library_crc32(0, at, length))
                << start << " " << length;
            ASSERT_EQ(crc32(before, at, static_cast<uInt>(length)), library_crc32(before, at, length))
                << start << " " << length;
        }
}

// No bytes at all are no stream; a gzip of an empty file is one, of nothing.
TEST(LibraryCodecs, NothingIsNoStream)
{
    for (const auto &tool : kTools) {
        Pieces none{ "", 1, 0 };
        LibraryDecoder *decoder = nullptr;
        ASSERT_EQ(DECODE_OK, library_decoder_start(&decoder, tool.codec, nullptr, 0, 256 << 20,
                                                   BytePull{ pull_piece, &none }));
        const unsigned char *data = nullptr;
        size_t length = 0;
        EXPECT_EQ(DECODE_DAMAGED, library_decoder_next(decoder, 100, &data, &length)) << tool.suffix;
        library_decoder_end(decoder);
    }
    Pieces empty{ file_bytes(std::string(TARVIK_CONTAINER_FIXTURES) + "/EMPTY.COM.gz"), 3, 0 };
    LibraryDecoder *decoder = nullptr;
    ASSERT_EQ(DECODE_OK, library_decoder_start(&decoder, LIBRARY_GZIP, nullptr, 0, 256 << 20,
                                               BytePull{ pull_piece, &empty }));
    const unsigned char *data = nullptr;
    size_t length = 0;
    EXPECT_EQ(DECODE_END, library_decoder_next(decoder, 100, &data, &length));
    library_decoder_end(decoder);
}

std::vector<LibraryFilter> filters_of(const std::vector<uint64_t> &ids, const std::string &properties)
{
    std::vector<LibraryFilter> filters;
    for (uint64_t id : ids)
        filters.push_back(LibraryFilter{ id, nullptr, 0 });
    filters.back().properties = reinterpret_cast<const unsigned char *>(properties.data());
    filters.back().properties_size = properties.size();
    return filters;
}

// Raw chains as a 7z's coders give them: LZMA2 behind the x86 BCJ filter
// and LZMA1 to its end mark (Python's lzma), and LZMA1 with no end mark
// (7z's own), read to the size the caller knows.
TEST(LibraryCodecs, RawChains)
{
    const std::string lzma2 = file_bytes(kCodecs + "bcj-lzma2.props");
    const std::string lzma1 = file_bytes(kCodecs + "lzma1.props");
    const std::string marked = file_bytes(kCodecs + "marked-lzma1.props");
    ASSERT_EQ(5u, lzma1.size());
    const struct {
        const char *what;
        const char *raw;
        std::vector<LibraryFilter> filters;
        size_t size_max;
        size_t piece;
        DecodeResult last;
        bool plain;
    } cases[] = {
        { "BCJ and LZMA2", "bcj-lzma2.raw", filters_of({ LZMA_FILTER_X86, LZMA_FILTER_LZMA2 }, lzma2),
          SIZE_MAX, 1000, DECODE_END, true },
        // Without the filter the bytes differ: the case above depends on it.
        { "LZMA2 alone", "bcj-lzma2.raw", filters_of({ LZMA_FILTER_LZMA2 }, lzma2), SIZE_MAX, 16384,
          DECODE_END, false },
        { "LZMA1 to the size known", "lzma1.raw", filters_of({ LZMA_FILTER_LZMA1 }, lzma1),
          plain().size(), 16384, DECODE_OK, true },
        // Past it there is no end mark to find: the stream reads as cut short.
        { "LZMA1 past the size known", "lzma1.raw", filters_of({ LZMA_FILTER_LZMA1 }, lzma1),
          SIZE_MAX, 16384, DECODE_DAMAGED, true },
        { "LZMA1 to its end mark", "marked-lzma1.raw", filters_of({ LZMA_FILTER_LZMA1 }, marked),
          SIZE_MAX, 7, DECODE_END, true },
    };
    for (const auto &c : cases) {
        Decoded decoded =
            decode(c.raw, LIBRARY_LZMA_RAW, c.piece, 3000, 256 << 20, c.filters, c.size_max);
        EXPECT_EQ(c.last, decoded.last) << c.what;
        EXPECT_EQ(c.plain, decoded.bytes == plain()) << c.what;
    }
    // Properties that are none, and no chain at all: damage at the start.
    EXPECT_EQ(DECODE_DAMAGED, decode("lzma1.raw", LIBRARY_LZMA_RAW, 16384, 4096, 256 << 20,
                                     filters_of({ LZMA_FILTER_LZMA1 }, lzma1.substr(0, 4)))
                                  .start);
    EXPECT_EQ(DECODE_DAMAGED, decode("lzma1.raw", LIBRARY_LZMA_RAW, 16384, 4096, 256 << 20, {}).start);
}

// memory_max bounds each decoder: an xz dictionary and a raw one of 64 MiB,
// zstd windows of 64 and 256 MiB, and the fixed needs of bzip2 and inflate, each
// just within and just beyond it.
TEST(LibraryCodecs, MemoryBound)
{
    const uint64_t mib = 1 << 20;
    Decoded xz_within = decode("bigdict.xz", LIBRARY_XZ, 16384, 4096, 65 * mib);
    EXPECT_EQ(DECODE_END, xz_within.last);
    EXPECT_TRUE(xz_within.bytes == plain());
    Decoded xz_beyond = decode("bigdict.xz", LIBRARY_XZ, 16384, 4096, 64 * mib);
    EXPECT_EQ(DECODE_NO_MEMORY, xz_beyond.last);
    EXPECT_TRUE(xz_beyond.bytes.empty());

    Decoded zstd_within = decode("bigwindow.zst", LIBRARY_ZSTD, 16384, 4096, 64 * mib + mib / 2);
    EXPECT_EQ(DECODE_END, zstd_within.last);
    EXPECT_TRUE(zstd_within.bytes == plain());
    Decoded zstd_beyond = decode("bigwindow.zst", LIBRARY_ZSTD, 16384, 4096, 64 * mib);
    EXPECT_EQ(DECODE_NO_MEMORY, zstd_beyond.last);
    // zstd's own default limit holds whatever is allowed: 128 MiB windows.
    EXPECT_EQ(DECODE_END, decode("bigwindow.zst", LIBRARY_ZSTD, 16384, 4096, 1ull << 40).last);
    EXPECT_EQ(DECODE_NO_MEMORY,
              decode("hugewindow.zst", LIBRARY_ZSTD, 16384, 4096, 1ull << 40).last);

    std::string big = file_bytes(kCodecs + "bigdict-lzma2.props");
    auto raw = filters_of({ LZMA_FILTER_LZMA2 }, big);
    EXPECT_EQ(DECODE_NO_MEMORY, decode("bcj-lzma2.raw", LIBRARY_LZMA_RAW, 16384, 4096, 64 * mib,
                                       raw).start);
    EXPECT_EQ(DECODE_OK, decode("bcj-lzma2.raw", LIBRARY_LZMA_RAW, 16384, 4096, 65 * mib,
                                raw).start);

    EXPECT_EQ(DECODE_NO_MEMORY, decode("whole.bz2", LIBRARY_BZIP2, 16384, 4096, 3 * mib).start);
    EXPECT_EQ(DECODE_END, decode("whole.bz2", LIBRARY_BZIP2, 16384, 4096, 4 * mib).last);
    EXPECT_EQ(DECODE_NO_MEMORY, decode("whole.gz", LIBRARY_GZIP, 16384, 4096, 32 * 1024).start);
    EXPECT_EQ(DECODE_END, decode("whole.gz", LIBRARY_GZIP, 16384, 4096, 64 * 1024).last);
}

} // namespace
