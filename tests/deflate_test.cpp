#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zlib.h>

#include "decoded_entry.h"
#include "deflate.h"
#include "entry_decoder.h"
#include "file_bytes.h"

namespace {

// Made at build time by deflate64_fixtures.py: NAME.zip, NAME.original, NAME.extracted.
const std::string kFixtures = TARVIK_DEFLATE64_FIXTURES;
const char *const kFixtureNames[] = { "text", "code", "far", "mixed", "fixed" };

unsigned little_endian(const std::string &bytes, size_t at, unsigned size)
{
    unsigned value = 0;
    for (unsigned i = size; i-- > 0;)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// The ZIP's first entry as its local header describes it: 7z writes the
// sizes and the CRC-32 there, not after the data.
EntryCoding first_entry(const std::string &zip)
{
    EXPECT_EQ(0x04034b50u, little_endian(zip, 0, 4));
    EXPECT_EQ(9u, little_endian(zip, 8, 2)) << "method";
    EntryCoding coding = {};
    coding.method = DECODE_DEFLATE64;
    coding.coded_size = little_endian(zip, 18, 4);
    coding.decoded_size = little_endian(zip, 22, 4);
    coding.crc = little_endian(zip, 14, 4);
    coding.coded_offset = 30 + little_endian(zip, 26, 2) + little_endian(zip, 28, 2);
    return coding;
}

struct Decoded {
    int result;        // the last answer
    std::string bytes; // what came before it
};

// Through the decoder alone, asking for `wanted` bytes at a time.
Decoded inflate_variant(DeflateVariant variant, const ByteSource *source, uint64_t offset,
                        uint64_t size, size_t wanted)
{
    std::unique_ptr<CodedInput> input(new CodedInput);
    coded_open(input.get(), source, offset, size);
    DeflateState *state = nullptr;
    Decoded decoded = { deflate_start(&state, variant), "" };
    if (decoded.result != DECODE_OK)
        return decoded;
    const unsigned char *data = nullptr;
    size_t length = 0;
    while ((decoded.result = deflate_next(state, input.get(), wanted, &data, &length)) == DECODE_OK) {
        EXPECT_TRUE(length >= 1 && length <= wanted) << length;
        decoded.bytes.append(reinterpret_cast<const char *>(data), length);
    }
    EXPECT_EQ(decoded.result, deflate_next(state, input.get(), wanted, &data, &length))
        << "the last answer sticks";
    deflate_end(state);
    return decoded;
}

Decoded inflate_variant(DeflateVariant variant, const std::string &coded, size_t wanted)
{
    ByteSource source;
    source_open_memory(&source, reinterpret_cast<const unsigned char *>(coded.data()), coded.size());
    return inflate_variant(variant, &source, 0, coded.size(), wanted);
}

Decoded inflate64(const ByteSource *source, uint64_t offset, uint64_t size, size_t wanted)
{
    return inflate_variant(DEFLATE_64, source, offset, size, wanted);
}

Decoded inflate64(const std::string &coded, size_t wanted = 4096)
{
    return inflate_variant(DEFLATE_64, coded, wanted);
}

// Through the entry interface, which checks the CRC-32 too.
Decoded decode_entry(const ByteSource *source, const EntryCoding &coding)
{
    EntryDecoder *decoder = nullptr;
    Decoded decoded = { entry_decoder_open(&decoder, source, &coding), "" };
    const unsigned char *data = nullptr;
    size_t length = 0;
    while (decoded.result == DECODE_OK
           && (decoded.result = entry_decoder_next(decoder, &data, &length)) == DECODE_OK)
        decoded.bytes.append(reinterpret_cast<const char *>(data), length);
    entry_decoder_close(decoder);
    return decoded;
}

Decoded decode_entry(const std::string &zip, const EntryCoding &coding)
{
    ByteSource source;
    source_open_memory(&source, reinterpret_cast<const unsigned char *>(zip.data()), zip.size());
    return decode_entry(&source, coding);
}

TEST(Deflate64, SevenZipsEntriesDecodeToTheOriginalAndToWhat7zExtracts)
{
    for (const char *name : kFixtureNames) {
        const std::string base = kFixtures + "/" + name;
        const std::string zip = file_bytes(base + ".zip");
        const std::string original = file_bytes(base + ".original");
        ASSERT_EQ(original, file_bytes(base + ".extracted")) << name;
        EntryCoding coding = first_entry(zip);
        Decoded decoded = decode_entry(zip, coding);
        EXPECT_EQ(DECODE_END, decoded.result) << name;
        EXPECT_TRUE(decoded.bytes == original) << name;

        // Read from the file, the input comes in pieces the bit reader must join.
        int fd = open((base + ".zip").c_str(), O_RDONLY);
        ByteSource source;
        ASSERT_EQ(0, source_open_file(&source, fd)) << name;
        decoded = decode_entry(&source, coding);
        source_close(&source);
        close(fd);
        EXPECT_EQ(DECODE_END, decoded.result) << name;
        EXPECT_TRUE(decoded.bytes == original) << name;
    }
}

TEST(Deflate64, AnyAmountAskedForAddsUpToTheStreamAndItsEnd)
{
    for (const char *name : { "far", "mixed" }) {
        const std::string base = kFixtures + "/" + name;
        const std::string zip = file_bytes(base + ".zip");
        const std::string original = file_bytes(base + ".original");
        EntryCoding coding = first_entry(zip);
        ByteSource source;
        source_open_memory(&source, reinterpret_cast<const unsigned char *>(zip.data()), zip.size());
        // Matches and stored blocks cut anywhere; more than the window at once.
        for (size_t wanted : { size_t{ 1 }, size_t{ 7 }, size_t{ 4096 }, size_t{ 1 } << 20 }) {
            Decoded decoded = inflate64(&source, coding.coded_offset, coding.coded_size, wanted);
            EXPECT_EQ(DECODE_END, decoded.result) << name << " " << wanted;
            EXPECT_TRUE(decoded.bytes == original) << name << " " << wanted;
        }
    }
}

TEST(Deflate64, SevenZipsStreamsCutShortOrCorruptAreDamaged)
{
    const std::string zip = file_bytes(kFixtures + "/text.zip");
    const std::string original = file_bytes(kFixtures + "/text.original");
    const EntryCoding coding = first_entry(zip);
    ByteSource source;
    source_open_memory(&source, reinterpret_cast<const unsigned char *>(zip.data()), zip.size());
    // The stream itself shows it is cut: no CRC-32 is needed to see it.
    const uint64_t whole = coding.coded_size;
    for (uint64_t size : { uint64_t{ 0 }, uint64_t{ 100 }, whole / 2, whole - 1 }) {
        Decoded decoded = inflate64(&source, coding.coded_offset, size, 4096);
        EXPECT_EQ(DECODE_DAMAGED, decoded.result) << size;
        EXPECT_EQ(original.substr(0, decoded.bytes.size()), decoded.bytes) << size;
    }
    // A byte changed in the block header, in the codes, near the end. (The
    // end-of-block code itself is never read: the entry stops at its size.)
    for (uint64_t at : { uint64_t{ 0 }, uint64_t{ 3 }, whole / 2, whole - 100 }) {
        std::string corrupt = zip;
        corrupt[coding.coded_offset + at] ^= 0x55;
        EXPECT_EQ(DECODE_DAMAGED, decode_entry(corrupt, coding).result) << at;
    }
}

TEST(Deflate64, UnreadableInputIsSaidSo)
{
    ByteSource source = { nullptr, -1, nullptr, nullptr, 1000, 0, nullptr, false }; // a descriptor no read succeeds on
    EXPECT_EQ(DECODE_UNREADABLE, inflate64(&source, 0, 1000, 4096).result);
}

// Hand-made streams. Bits go in from the lowest of each byte on; Huffman
// codes go most significant bit first.
struct BitWriter {
    std::string bytes;
    unsigned pending = 0;
    unsigned count = 0;
};

void put_bits(BitWriter *writer, unsigned value, unsigned count)
{
    for (unsigned i = 0; i < count; ++i) {
        writer->pending |= (value >> i & 1) << writer->count;
        if (++writer->count == 8) {
            writer->bytes += static_cast<char>(writer->pending);
            writer->pending = 0;
            writer->count = 0;
        }
    }
}

void put_code(BitWriter *writer, unsigned code, unsigned length)
{
    for (unsigned i = length; i-- > 0;)
        put_bits(writer, code >> i & 1, 1);
}

std::string finished(BitWriter writer)
{
    if (writer.count > 0)
        writer.bytes += static_cast<char>(writer.pending);
    return writer.bytes;
}

enum { STORED = 0, FIXED = 1, DYNAMIC = 2 };

void put_header(BitWriter *writer, bool final_block, unsigned type)
{
    put_bits(writer, final_block, 1);
    put_bits(writer, type, 2);
}

void put_stored(BitWriter *writer, bool final_block, const std::string &bytes)
{
    put_header(writer, final_block, STORED);
    if (writer->count > 0)
        put_bits(writer, 0, 8 - writer->count);
    put_bits(writer, static_cast<unsigned>(bytes.size()), 16);
    put_bits(writer, ~static_cast<unsigned>(bytes.size()), 16);
    for (char byte : bytes)
        put_bits(writer, static_cast<unsigned char>(byte), 8);
}

// A symbol of the fixed literal/length code.
void put_fixed(BitWriter *writer, unsigned symbol)
{
    if (symbol < 144)
        put_code(writer, 0x30 + symbol, 8);
    else if (symbol < 256)
        put_code(writer, 0x190 + symbol - 144, 9);
    else if (symbol < 280)
        put_code(writer, symbol - 256, 7);
    else
        put_code(writer, 0xC0 + symbol - 280, 8);
}

// A match in a fixed block: a length symbol and its extra bits, then a
// distance symbol (fixed: five bits) and its extra bits.
void put_fixed_match(BitWriter *writer, unsigned length_symbol, unsigned length_extra,
                     unsigned extra_bits, unsigned distance_symbol, unsigned distance_extra,
                     unsigned distance_bits)
{
    put_fixed(writer, length_symbol);
    put_bits(writer, length_extra, extra_bits);
    put_code(writer, distance_symbol, 5);
    put_bits(writer, distance_extra, distance_bits);
}

// What a match appends, one byte at a time as the format defines it.
void append_match(std::string *bytes, size_t length, size_t distance)
{
    for (size_t i = 0; i < length; ++i)
        *bytes += (*bytes)[bytes->size() - distance];
}

// The canonical codes of `lengths`, as the format assigns them.
std::vector<unsigned> canonical_codes(const std::vector<unsigned> &lengths)
{
    unsigned counts[16] = { 0 };
    for (unsigned length : lengths)
        ++counts[length];
    counts[0] = 0;
    unsigned next[16] = { 0 };
    for (unsigned length = 1, code = 0; length < 16; ++length)
        next[length] = code = (code + counts[length - 1]) << 1;
    std::vector<unsigned> codes(lengths.size());
    for (size_t symbol = 0; symbol < lengths.size(); ++symbol)
        if (lengths[symbol] != 0)
            codes[symbol] = next[lengths[symbol]]++;
    return codes;
}

struct Code {
    std::vector<unsigned> lengths;
    std::vector<unsigned> codes;
};

Code code_of(const std::vector<unsigned> &lengths)
{
    return { lengths, canonical_codes(lengths) };
}

void put_symbol(BitWriter *writer, const Code &code, unsigned symbol)
{
    put_code(writer, code.codes[symbol], code.lengths[symbol]);
}

// A code length symbol and its extra bits (16: 2, 17: 3, 18: 7).
struct LengthItem {
    unsigned symbol;
    unsigned extra;
};

std::vector<LengthItem> items_of(const std::vector<unsigned> &litlen,
                                 const std::vector<unsigned> &distance)
{
    std::vector<LengthItem> items;
    for (unsigned length : litlen)
        items.push_back({ length, 0 });
    for (unsigned length : distance)
        items.push_back({ length, 0 });
    return items;
}

// 13 codes of 4 bits, 6 of 5: every code length symbol has a code.
const std::vector<unsigned> kLengthCode = { 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5 };

void put_dynamic_header(BitWriter *writer, bool final_block, unsigned litlen_count,
                        unsigned distance_count, const std::vector<unsigned> &length_code,
                        const std::vector<LengthItem> &items)
{
    static const unsigned order[19] = { 16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                        11, 4,  12, 3, 13, 2, 14, 1, 15 };
    put_header(writer, final_block, DYNAMIC);
    put_bits(writer, litlen_count - 257, 5);
    put_bits(writer, distance_count - 1, 5);
    put_bits(writer, 19 - 4, 4);
    for (unsigned symbol : order)
        put_bits(writer, length_code[symbol], 3);
    Code code = code_of(length_code);
    for (const LengthItem &item : items) {
        put_symbol(writer, code, item.symbol);
        static const unsigned extra_bits[19] = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                 0, 0, 0, 0, 0, 0, 2, 3, 7 };
        put_bits(writer, item.extra, extra_bits[item.symbol]);
    }
}

void put_dynamic_codes(BitWriter *writer, bool final_block, const Code &litlen, const Code &distance)
{
    put_dynamic_header(writer, final_block, static_cast<unsigned>(litlen.lengths.size()),
                       static_cast<unsigned>(distance.lengths.size()), kLengthCode,
                       items_of(litlen.lengths, distance.lengths));
}

// The lengths of `count` symbols: `given` as {symbol, length}, the rest 0.
std::vector<unsigned> lengths_of(size_t count, const std::vector<std::pair<unsigned, unsigned>> &given)
{
    std::vector<unsigned> lengths(count, 0);
    for (const auto &symbol_length : given)
        lengths[symbol_length.first] = symbol_length.second;
    return lengths;
}

// 'a', 'b', end and length 3 (257), two bits each.
const std::vector<unsigned> kSmallLitlen =
    lengths_of(258, { { 'a', 2 }, { 'b', 2 }, { 256, 2 }, { 257, 2 } });

struct StreamCase {
    const char *name;
    std::string coded;
    std::string bytes; // decoded
};

std::string end_only(unsigned type)
{
    BitWriter writer;
    if (type == STORED) {
        put_stored(&writer, true, "");
    } else {
        put_header(&writer, true, FIXED);
        put_fixed(&writer, 256);
    }
    return finished(writer);
}

std::string stored_hello()
{
    BitWriter writer;
    put_stored(&writer, true, "hello");
    return finished(writer);
}

std::string empty_blocks_then_one_byte()
{
    BitWriter writer;
    put_stored(&writer, false, "");
    put_header(&writer, false, FIXED);
    put_fixed(&writer, 256);
    put_header(&writer, true, FIXED);
    put_fixed(&writer, 'z');
    put_fixed(&writer, 256);
    return finished(writer);
}

// 'x', then code 285 with its 16 extra bits at distance 1, then 'y'.
std::string long_match(unsigned extra)
{
    BitWriter writer;
    put_header(&writer, true, FIXED);
    put_fixed(&writer, 'x');
    put_fixed_match(&writer, 285, extra, 16, 0, 0, 0);
    put_fixed(&writer, 'y');
    put_fixed(&writer, 256);
    return finished(writer);
}

// 67,535 stored bytes, then matches at the distances of codes 29, 30 and 31.
std::string far_matches(std::string *expected)
{
    for (unsigned i = 0; i < 65535 + 2000; ++i)
        *expected += static_cast<char>((i * 7919u) >> 5);
    BitWriter writer;
    put_stored(&writer, false, expected->substr(0, 65535));
    put_stored(&writer, false, expected->substr(65535));
    put_header(&writer, true, FIXED);
    struct { unsigned symbol, extra; size_t distance; } matches[] = {
        { 29, 8191, 32768 },  { 30, 0, 32769 },     { 30, 16383, 49152 },
        { 31, 0, 49153 },     { 31, 16383, 65536 }
    };
    for (const auto &match : matches) {
        put_fixed_match(&writer, 264, 0, 0, match.symbol, match.extra, match.symbol == 29 ? 13 : 14);
        append_match(expected, 10, match.distance);
    }
    put_fixed(&writer, 256);
    return finished(writer);
}

// A dynamic block of `litlen` and `distance` holding "ab", a match of 3
// at distance 1 if `match`, and the end.
std::string dynamic_block(const std::vector<unsigned> &litlen, const std::vector<unsigned> &distance,
                          bool match, unsigned distance_symbol = 0)
{
    BitWriter writer;
    Code litlen_code = code_of(litlen);
    Code distance_code = code_of(distance);
    put_dynamic_codes(&writer, true, litlen_code, distance_code);
    put_symbol(&writer, litlen_code, 'a');
    put_symbol(&writer, litlen_code, 'b');
    if (match) {
        put_symbol(&writer, litlen_code, 257);
        put_code(&writer, distance_symbol, 1); // one bit: the one distance code is 0
    }
    put_symbol(&writer, litlen_code, 256);
    return finished(writer);
}

// Codes as long as 15 bits: literals past the first table's 10 bits, and
// distances past its 8.
std::string long_codes(std::string *expected)
{
    BitWriter writer;
    std::vector<std::pair<unsigned, unsigned>> given;
    for (unsigned i = 0; i < 13; ++i)
        given.push_back({ 'a' + i, i + 1 }); // 'a': 1 bit ... 'm': 13 bits
    given.push_back({ 'n', 14 });
    given.push_back({ 'o', 15 });
    given.push_back({ 256, 15 });
    Code litlen = code_of(lengths_of(257, given));
    put_dynamic_codes(&writer, false, litlen, code_of({ 0 }));
    for (const char *letter = "onmlkjihgfedcbaklmno"; *letter != '\0'; ++letter) {
        put_symbol(&writer, litlen, static_cast<unsigned char>(*letter));
        *expected += *letter;
    }
    put_symbol(&writer, litlen, 256);

    Code literals = code_of(kSmallLitlen);
    std::vector<unsigned> distance_lengths;
    for (unsigned i = 0; i < 15; ++i)
        distance_lengths.push_back(i + 1); // symbol 0: 1 bit ... symbol 14: 15 bits
    distance_lengths.push_back(15);
    Code distance = code_of(distance_lengths);
    put_dynamic_codes(&writer, true, literals, distance);
    for (unsigned i = 0; i < 300; ++i) {
        char letter = (i * i) % 7 < 3 ? 'a' : 'b';
        put_symbol(&writer, literals, static_cast<unsigned char>(letter));
        *expected += letter;
    }
    // Symbols 13, 14, 15: bases 97, 129, 193 with 5, 6, 6 extra bits.
    struct { unsigned symbol, extra, bits; size_t distance; } matches[] = {
        { 15, 63, 6, 256 }, { 14, 0, 6, 129 }, { 13, 17, 5, 114 }, { 0, 0, 0, 1 }
    };
    for (const auto &match : matches) {
        put_symbol(&writer, literals, 257);
        put_symbol(&writer, distance, match.symbol);
        put_bits(&writer, match.extra, match.bits);
        append_match(expected, 3, match.distance);
    }
    put_symbol(&writer, literals, 256);
    return finished(writer);
}

std::vector<StreamCase> whole_streams()
{
    std::string far_bytes, long_bytes;
    std::string far = far_matches(&far_bytes);
    std::string long_coded = long_codes(&long_bytes);
    return {
        { "the end alone, fixed", end_only(FIXED), "" },
        { "the end alone, stored", end_only(STORED), "" },
        { "stored bytes", stored_hello(), "hello" },
        { "empty blocks before the last", empty_blocks_then_one_byte(), "z" },
        { "code 285: length 1000", long_match(997), std::string(1001, 'x') + "y" },
        { "code 285: the longest match", long_match(65535), std::string(65539, 'x') + "y" },
        { "distance codes 30 and 31", far, far_bytes },
        { "codes of 11 to 15 bits", long_coded, long_bytes },
        // One distance code has one bit; no distance code, literals only.
        { "one distance code", dynamic_block(kSmallLitlen, { 1 }, true), "abbbb" },
        { "no distance code", dynamic_block(kSmallLitlen, { 0 }, false), "ab" },
    };
}

TEST(Deflate64, HandMadeStreamsDecode)
{
    for (const StreamCase &c : whole_streams()) {
        Decoded decoded = inflate64(c.coded);
        EXPECT_EQ(DECODE_END, decoded.result) << c.name;
        EXPECT_TRUE(decoded.bytes == c.bytes) << c.name;
    }
}

// Where to cut a stream of `size` bytes: everywhere in a short one; in a
// long one every 97th byte and in each of its last 64.
std::vector<size_t> cuts(size_t size)
{
    std::vector<size_t> sizes;
    for (size_t cut = 0; cut < size; cut += size <= 4096 || size - cut <= 64 ? 1 : 97)
        sizes.push_back(cut);
    return sizes;
}

TEST(Deflate64, EveryStreamCutShortIsDamaged)
{
    for (const StreamCase &c : whole_streams()) {
        // A byte at a time, no byte from past the input's end could slip out
        // before the answer (the long streams take too long so).
        size_t wanted = c.coded.size() <= 4096 ? 1 : 4096;
        for (size_t size : cuts(c.coded.size())) {
            Decoded decoded = inflate64(c.coded.substr(0, size), wanted);
            ASSERT_EQ(DECODE_DAMAGED, decoded.result) << c.name << ", " << size << " bytes";
            ASSERT_EQ(c.bytes.substr(0, decoded.bytes.size()), decoded.bytes) << c.name << ", " << size;
        }
    }
}

std::string fixed_symbols(const std::vector<unsigned> &symbols)
{
    BitWriter writer;
    put_header(&writer, true, FIXED);
    for (unsigned symbol : symbols)
        put_fixed(&writer, symbol);
    return finished(writer);
}

// A match of 3 at distance code `distance_symbol` after `literals`.
std::string fixed_match_after(const std::string &literals, unsigned distance_symbol)
{
    BitWriter writer;
    put_header(&writer, true, FIXED);
    for (char literal : literals)
        put_fixed(&writer, static_cast<unsigned char>(literal));
    put_fixed_match(&writer, 257, 0, 0, distance_symbol, 0, 0);
    put_fixed(&writer, 256);
    return finished(writer);
}

std::string block_type_3()
{
    BitWriter writer;
    put_header(&writer, true, 3);
    return finished(writer) + std::string(8, '\0');
}

std::string stored_complement_wrong()
{
    std::string coded = end_only(STORED) + "hello";
    coded[1] = 5; // the length 5, its complement still that of 0
    return coded;
}

// A final dynamic block whose header is `items`, for `litlen_count` codes
// and one distance code, then 'a', 'b' and the end in `body`: what a
// decoder that let the header pass would take.
std::string dynamic_header(unsigned litlen_count, const std::vector<unsigned> &length_code,
                           const std::vector<LengthItem> &items, const std::vector<unsigned> &body)
{
    BitWriter writer;
    put_dynamic_header(&writer, true, litlen_count, 1, length_code, items);
    Code code = code_of(body);
    for (unsigned symbol : { unsigned{ 'a' }, unsigned{ 'b' }, 256u })
        put_symbol(&writer, code, symbol);
    return finished(writer);
}

// Asked for a byte at a time: `bytes` are those before the damage.
std::vector<StreamCase> damaged_streams()
{
    std::vector<unsigned> oversubscribed(19, 4);
    std::vector<unsigned> incomplete = kLengthCode;
    incomplete[18] = 0;
    // Complete, but without code 256.
    std::vector<unsigned> no_end = lengths_of(259, { { 'a', 2 }, { 'b', 2 }, { 257, 2 }, { 258, 2 } });
    std::vector<unsigned> wide = lengths_of(287, { { 'a', 1 }, { 256, 1 } });
    const std::vector<LengthItem> small_items = items_of(kSmallLitlen, { 1 });
    std::vector<LengthItem> repeat_first = small_items;
    repeat_first[0] = { 16, 0 };
    std::vector<LengthItem> too_many_lengths = small_items;
    too_many_lengths.back() = { 17, 1 }; // four zeros where one length is left
    return {
        { "a match before the first byte", fixed_match_after("", 0), "" },
        { "a match past what came before", fixed_match_after("a", 1), "a" },
        { "literal/length code 286", fixed_symbols({ 'a', 286 }), "a" },
        { "literal/length code 287", fixed_symbols({ 287 }), "" },
        { "block type 3", block_type_3(), "" },
        { "stored length against its complement", stored_complement_wrong(), "" },
        { "the unused half of one distance code", dynamic_block(kSmallLitlen, { 1 }, true, 1), "ab" },
        { "a match where no distance code is", dynamic_block(kSmallLitlen, { 0 }, true), "ab" },
        { "literal/length code over-subscribed",
          dynamic_block(lengths_of(257, { { 'a', 1 }, { 'b', 1 }, { 256, 1 } }), { 1 }, false), "" },
        { "literal/length code incomplete",
          dynamic_block(lengths_of(257, { { 'a', 1 }, { 'b', 2 }, { 256, 3 } }), { 1 }, false), "" },
        { "distance code over-subscribed", dynamic_block(kSmallLitlen, { 1, 1, 1 }, false), "" },
        { "two distance codes, incomplete", dynamic_block(kSmallLitlen, { 2, 2 }, false), "" },
        { "one distance code of two bits", dynamic_block(kSmallLitlen, { 2 }, false), "" },
        { "no end-of-block code",
          dynamic_header(259, kLengthCode, items_of(no_end, { 0 }), no_end), "" },
        { "code length code over-subscribed",
          dynamic_header(258, oversubscribed, small_items, kSmallLitlen), "" },
        { "code length code incomplete",
          dynamic_header(258, incomplete, small_items, kSmallLitlen), "" },
        { "a repeat with nothing before",
          dynamic_header(258, kLengthCode, repeat_first, kSmallLitlen), "" },
        { "a repeat past the last length",
          dynamic_header(258, kLengthCode, too_many_lengths, kSmallLitlen), "" },
        { "287 literal/length codes",
          dynamic_header(287, kLengthCode, items_of(wide, { 0 }), wide), "" },
    };
}

TEST(Deflate64, DamagedStreamsAreSaidSo)
{
    for (const StreamCase &c : damaged_streams()) {
        Decoded decoded = inflate64(c.coded, 1);
        EXPECT_EQ(DECODE_DAMAGED, decoded.result) << c.name;
        EXPECT_EQ(c.bytes, decoded.bytes) << c.name;
    }
}

// Plain Deflate, ZIP's method 8: zlib's raw streams, as zip and every other
// archiver at hand makes them, decoded to what was packed.
std::string zlib_deflated(const std::string &plain, int level, int strategy)
{
    z_stream stream = {};
    EXPECT_EQ(Z_OK, deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 9, strategy));
    // The bound falls short for nothing stored (a block header and no bytes).
    std::string coded(deflateBound(&stream, plain.size()) + 16, '\0');
    stream.next_in = reinterpret_cast<unsigned char *>(const_cast<char *>(plain.data()));
    stream.avail_in = static_cast<uInt>(plain.size());
    stream.next_out = reinterpret_cast<unsigned char *>(&coded[0]);
    stream.avail_out = static_cast<uInt>(coded.size());
    EXPECT_EQ(Z_STREAM_END, deflate(&stream, Z_FINISH));
    coded.resize(stream.total_out);
    deflateEnd(&stream);
    return coded;
}

// zlib's own reading of a raw stream, the measure of ours: DECODE_END for a
// whole stream, DECODE_DAMAGED for one it refuses or finds cut short.
Decoded zlib_inflated(const std::string &coded)
{
    z_stream stream = {};
    EXPECT_EQ(Z_OK, inflateInit2(&stream, -MAX_WBITS));
    stream.next_in = reinterpret_cast<unsigned char *>(const_cast<char *>(coded.data()));
    stream.avail_in = static_cast<uInt>(coded.size());
    Decoded decoded = { DECODE_DAMAGED, "" };
    int result = Z_OK;
    while (result == Z_OK) {
        unsigned char out[4096];
        stream.next_out = out;
        stream.avail_out = sizeof out;
        result = inflate(&stream, Z_NO_FLUSH);
        decoded.bytes.append(reinterpret_cast<const char *>(out), sizeof out - stream.avail_out);
    }
    if (result == Z_STREAM_END)
        decoded.result = DECODE_END;
    inflateEnd(&stream);
    return decoded;
}

// `count` bytes in which every stretch of `stretch` recurs `distance` back:
// zlib reaches 32506 back at most (its window less its look-ahead).
std::string recurring(size_t count, size_t stretch, size_t distance)
{
    std::string bytes = sample_random(distance, 91);
    while (bytes.size() < count)
        bytes += bytes.substr(bytes.size() - distance, stretch)
               + sample_random(stretch, static_cast<uint32_t>(bytes.size()));
    bytes.resize(count);
    return bytes;
}

TEST(Deflate, ZlibsStreamsAtEveryLevelDecodeToTheOriginal)
{
    const struct {
        const char *name;
        std::string plain;
    } inputs[] = {
        { "empty", "" },
        { "one byte", "\xE9" },
        { "text", sample_text(200000) },
        { "a program", sample_program(70000) },
        { "random", sample_random(100000, 7) },
        { "a long run: matches of 258", std::string(300000, 'a') },
        { "runs of two bytes", std::string(40000, 'a') + std::string(40000, 'b') },
        { "stretches recurring 32506 back", recurring(150000, 300, 32506) },
        { "stretches recurring 32000 back", recurring(150000, 50, 32000) },
    };
    const struct {
        const char *name;
        int strategy;
    } strategies[] = { { "default", Z_DEFAULT_STRATEGY }, { "fixed blocks", Z_FIXED },
                       { "literals alone", Z_HUFFMAN_ONLY }, { "runs", Z_RLE } };
    for (const auto &input : inputs)
        for (const auto &strategy : strategies)
            for (int level = 0; level <= 9; ++level) {
                if (strategy.strategy != Z_DEFAULT_STRATEGY && (level == 0 || level % 3 != 0))
                    continue; // the other strategies at a few levels
                const std::string coded = zlib_deflated(input.plain, level, strategy.strategy);
                for (size_t wanted : { size_t{ 1 }, size_t{ 5 }, size_t{ 4096 }, size_t{ 1 } << 20 }) {
                    if (wanted == 1 && input.plain.size() > 100000 && level % 4 != 0)
                        continue; // a byte at a time is slow; every level has 5 at a time
                    Decoded decoded = inflate_variant(DEFLATE_PLAIN, coded, wanted);
                    ASSERT_EQ(DECODE_END, decoded.result)
                        << input.name << ", " << strategy.name << ", level " << level << ", " << wanted;
                    ASSERT_TRUE(decoded.bytes == input.plain)
                        << input.name << ", " << strategy.name << ", level " << level << ", " << wanted;
                }
                // Through the entry interface, as the ZIP walk reads it.
                DecodedEntry entry = decode_entry(coded, DECODE_DEFLATE, 0, input.plain);
                ASSERT_EQ(DECODE_END, entry.result) << input.name << ", " << strategy.name << ", "
                                                    << level;
                ASSERT_TRUE(entry.bytes == input.plain) << input.name << ", " << strategy.name
                                                        << ", " << level;
            }
}

TEST(Deflate, ZlibsStreamsCutShortAreDamaged)
{
    const std::string plain = sample_text(50000);
    for (int level : { 0, 1, 6, 9 }) {
        const std::string coded = zlib_deflated(plain, level, Z_DEFAULT_STRATEGY);
        for (size_t size : cuts(coded.size())) {
            Decoded decoded = inflate_variant(DEFLATE_PLAIN, coded.substr(0, size), 4096);
            ASSERT_EQ(DECODE_DAMAGED, decoded.result) << level << ", " << size;
            ASSERT_EQ(plain.substr(0, decoded.bytes.size()), decoded.bytes) << level << ", " << size;
        }
    }
}

// Where Deflate and Deflate64 part, the same bits read both ways.
struct VariantCase {
    const char *name;
    std::string coded;
    int plain_result;
    std::string plain_bytes;     // before the answer, a byte at a time
    int deflate64_result;
    std::string deflate64_bytes;
};

// 49,153 stored bytes (as far back as code 31 reaches with no extra bits),
// then a match of 10 by distance code `symbol` with `extra` bits.
std::string stored_then_far_match(unsigned symbol, unsigned extra, std::string *before)
{
    *before = sample_random(49153, 5);
    BitWriter writer;
    put_stored(&writer, false, before->substr(0, 32768));
    put_stored(&writer, false, before->substr(32768));
    put_header(&writer, true, FIXED);
    put_fixed_match(&writer, 264, 0, 0, symbol, extra, symbol == 29 ? 13 : 14);
    put_fixed(&writer, 256);
    return finished(writer);
}

// 'x', code 285 at distance 1 and no extra bits (Deflate's), 'y'.
std::string match_285()
{
    BitWriter writer;
    put_header(&writer, true, FIXED);
    put_fixed(&writer, 'x');
    put_fixed_match(&writer, 285, 0, 0, 0, 0, 0);
    put_fixed(&writer, 'y');
    put_fixed(&writer, 256);
    return finished(writer);
}

// A dynamic block whose literal/length code is the end alone, in one bit.
std::string end_alone_in_one_bit()
{
    BitWriter writer;
    Code litlen = code_of(lengths_of(257, { { 256, 1 } }));
    put_dynamic_codes(&writer, true, litlen, code_of({ 0 }));
    put_symbol(&writer, litlen, 256);
    return finished(writer);
}

std::vector<VariantCase> variant_cases()
{
    std::string before;
    std::string farthest = stored_then_far_match(29, 8191, &before);
    std::string farthest_bytes = before;
    append_match(&farthest_bytes, 10, 32768);
    std::string code_30 = stored_then_far_match(30, 0, &before);
    std::string code_30_bytes = before;
    append_match(&code_30_bytes, 10, 32769);
    std::string code_31 = stored_then_far_match(31, 0, &before);
    std::string code_31_bytes = before;
    append_match(&code_31_bytes, 10, 49153);
    std::vector<unsigned> thirty_one_distances(31, 0);
    thirty_one_distances[0] = 1;
    return {
        // Deflate64 takes the distance code (0) and 'y' for its 16 extra
        // bits (4768: a match of 4771), and then finds the stream cut short.
        { "code 285: 258", match_285(), DECODE_END, std::string(259, 'x') + "y", DECODE_DAMAGED,
          std::string(1 + 4771, 'x') },
        { "distance code 29 at its farthest, 32768", farthest, DECODE_END, farthest_bytes,
          DECODE_END, farthest_bytes },
        { "distance code 30: 32769", code_30, DECODE_DAMAGED, code_30_bytes.substr(0, 49153),
          DECODE_END, code_30_bytes },
        { "distance code 31: 49153", code_31, DECODE_DAMAGED, code_31_bytes.substr(0, 49153),
          DECODE_END, code_31_bytes },
        { "a dynamic block declaring 31 distance codes",
          dynamic_block(kSmallLitlen, thirty_one_distances, true), DECODE_DAMAGED, "",
          DECODE_END, "abbbb" },
        { "a match past what came before", fixed_match_after("a", 1), DECODE_DAMAGED, "a",
          DECODE_DAMAGED, "a" },
        { "the end alone, in a one-bit code", end_alone_in_one_bit(), DECODE_END, "",
          DECODE_DAMAGED, "" },
    };
}

TEST(Deflate, WhereTheVariantsPartEachReadsItsOwnWayAndDeflateAsZlibDoes)
{
    for (const VariantCase &c : variant_cases()) {
        Decoded plain = inflate_variant(DEFLATE_PLAIN, c.coded, 1);
        EXPECT_EQ(c.plain_result, plain.result) << c.name;
        EXPECT_TRUE(c.plain_bytes == plain.bytes) << c.name;
        Decoded zlib = zlib_inflated(c.coded);
        EXPECT_EQ(c.plain_result, zlib.result) << c.name << ", zlib";
        EXPECT_TRUE(c.plain_bytes == zlib.bytes) << c.name << ", zlib";
        Decoded deflate64 = inflate_variant(DEFLATE_64, c.coded, 1);
        EXPECT_EQ(c.deflate64_result, deflate64.result) << c.name << ", Deflate64";
        EXPECT_TRUE(c.deflate64_bytes == deflate64.bytes) << c.name << ", Deflate64";
    }
}

TEST(Deflate, HandMadeStreamsCutShortAreDamaged)
{
    for (const VariantCase &c : variant_cases()) {
        if (c.plain_result != DECODE_END)
            continue;
        size_t wanted = c.coded.size() <= 4096 ? 1 : 4096;
        for (size_t size : cuts(c.coded.size())) {
            Decoded decoded = inflate_variant(DEFLATE_PLAIN, c.coded.substr(0, size), wanted);
            ASSERT_EQ(DECODE_DAMAGED, decoded.result) << c.name << ", " << size << " bytes";
            ASSERT_EQ(c.plain_bytes.substr(0, decoded.bytes.size()), decoded.bytes) << c.name << ", " << size;
        }
    }
}

// Deflate64's damaged streams are Deflate's too, and zlib's.
TEST(Deflate, DamagedStreamsAreSaidSo)
{
    for (const StreamCase &c : damaged_streams()) {
        Decoded decoded = inflate_variant(DEFLATE_PLAIN, c.coded, 1);
        EXPECT_EQ(DECODE_DAMAGED, decoded.result) << c.name;
        EXPECT_EQ(c.bytes, decoded.bytes) << c.name;
        Decoded zlib = zlib_inflated(c.coded);
        EXPECT_EQ(DECODE_DAMAGED, zlib.result) << c.name << ", zlib";
        EXPECT_EQ(c.bytes, zlib.bytes) << c.name << ", zlib";
    }
}

} // namespace
