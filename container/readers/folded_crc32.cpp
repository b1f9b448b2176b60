#include <limits.h>
#include <string.h>

#include <zlib.h>

#include "folded_crc32.h"

static uint32_t zlib_crc32(uint32_t crc, const unsigned char *bytes, size_t length)
{
    while (length > 0) {
        uInt step = length < UINT_MAX ? static_cast<uInt>(length) : UINT_MAX;
        crc = static_cast<uint32_t>(crc32(crc, bytes, step));
        bytes += step;
        length -= step;
    }
    return crc;
}

#if defined(__x86_64__)
#include <immintrin.h>

// x^n mod P, P the CRC's polynomial (0x04C11DB7 below x^32), as one half of
// a lane in the reflected order the bytes come in: x^d at bit 63 - d.
constexpr uint64_t reflected_power(unsigned n)
{
    uint32_t rest = 1;
    for (unsigned i = 0; i < n; ++i)
        rest = rest & 0x80000000u ? rest << 1 ^ 0x04C11DB7u : rest << 1;
    uint64_t half = 0;
    for (unsigned d = 0; d < 32; ++d)
        if (rest >> d & 1)
            half |= uint64_t(1) << (63 - d);
    return half;
}

// A lane of 16 bytes moved `distance` bits on: its first half times
// x^(distance + 64), its second times x^distance, modulo P. A product of two
// reflected halves comes out one power of x high, which the constants take
// back.
struct FoldPowers {
    uint64_t first_half, second_half;
};

constexpr FoldPowers fold_powers(unsigned distance)
{
    return { reflected_power(distance + 63), reflected_power(distance - 1) };
}

enum {
    LANE = 16,
    LANES = 4,                // folded side by side, to keep the multipliers busy
    WIDE = 4 * LANE,          // lanes in one 512-bit register
    FOLDED_MIN = 2 * LANES * LANE,
    WIDE_MIN = 2 * LANES * WIDE,
};

static const FoldPowers ACROSS_LANES = fold_powers(LANES * LANE * 8);
static const FoldPowers NEXT_LANE = fold_powers(LANE * 8);
static const FoldPowers ACROSS_WIDE = fold_powers(LANES * WIDE * 8);
static const FoldPowers NEXT_WIDE = fold_powers(WIDE * 8);

__attribute__((target("pclmul,sse2"))) static __m128i fold(__m128i lane, __m128i next,
                                                            FoldPowers powers)
{
    __m128i by = _mm_set_epi64x(static_cast<long long>(powers.second_half),
                                static_cast<long long>(powers.first_half));
    __m128i first = _mm_clmulepi64_si128(lane, by, 0x00);
    __m128i second = _mm_clmulepi64_si128(lane, by, 0x11);
    return _mm_xor_si128(next, _mm_xor_si128(first, second));
}

__attribute__((target("avx512f,vpclmulqdq"))) static __m512i fold_wide(__m512i lanes,
                                                                       __m512i next,
                                                                       FoldPowers powers)
{
    __m512i by = _mm512_set4_epi64(static_cast<long long>(powers.second_half),
                                   static_cast<long long>(powers.first_half),
                                   static_cast<long long>(powers.second_half),
                                   static_cast<long long>(powers.first_half));
    __m512i first = _mm512_clmulepi64_epi128(lanes, by, 0x00);
    __m512i second = _mm512_clmulepi64_epi128(lanes, by, 0x11);
    return _mm512_xor_si512(next, _mm512_xor_si512(first, second));
}

static __m128i load(const unsigned char *bytes)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes));
}

__attribute__((target("avx512f"))) static __m512i load_wide(const unsigned char *bytes)
{
    return _mm512_loadu_si512(bytes);
}

// The message folded into its last 16 bytes (and what is left over) keeps
// its remainder modulo P, so zlib's CRC over those from a zero register
// finishes it.
__attribute__((target("pclmul,sse2"))) static uint32_t finish(__m128i folded,
                                                               const unsigned char *bytes,
                                                               size_t length)
{
    for (; length >= LANE; bytes += LANE, length -= LANE)
        folded = fold(folded, load(bytes), NEXT_LANE);
    unsigned char last[LANE];
    _mm_storeu_si128(reinterpret_cast<__m128i *>(last), folded);
    return zlib_crc32(zlib_crc32(UINT32_MAX, last, LANE), bytes, length);
}

// The register that came before goes into the first 4 bytes.
__attribute__((target("pclmul,sse2"))) static uint32_t pclmul_crc32(
    uint32_t crc, const unsigned char *bytes, size_t length)
{
    __m128i lanes[LANES];
    for (unsigned i = 0; i < LANES; ++i)
        lanes[i] = load(bytes + i * LANE);
    lanes[0] = _mm_xor_si128(lanes[0], _mm_cvtsi32_si128(static_cast<int>(~crc)));
    bytes += LANES * LANE;
    length -= LANES * LANE;
    for (; length >= LANES * LANE; bytes += LANES * LANE, length -= LANES * LANE)
        for (unsigned i = 0; i < LANES; ++i)
            lanes[i] = fold(lanes[i], load(bytes + i * LANE), ACROSS_LANES);
    __m128i folded = lanes[0];
    for (unsigned i = 1; i < LANES; ++i)
        folded = fold(folded, lanes[i], NEXT_LANE);
    return finish(folded, bytes, length);
}

// The same four lanes at a time in each of four registers.
__attribute__((target("avx512f,vpclmulqdq,pclmul"))) static uint32_t wide_crc32(
    uint32_t crc, const unsigned char *bytes, size_t length)
{
    __m512i lanes[LANES];
    for (unsigned i = 0; i < LANES; ++i)
        lanes[i] = load_wide(bytes + i * WIDE);
    lanes[0] = _mm512_xor_si512(
        lanes[0], _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(~crc))));
    bytes += LANES * WIDE;
    length -= LANES * WIDE;
    for (; length >= LANES * WIDE; bytes += LANES * WIDE, length -= LANES * WIDE)
        for (unsigned i = 0; i < LANES; ++i)
            lanes[i] = fold_wide(lanes[i], load_wide(bytes + i * WIDE), ACROSS_WIDE);
    __m512i wide = lanes[0];
    for (unsigned i = 1; i < LANES; ++i)
        wide = fold_wide(wide, lanes[i], NEXT_WIDE);
    unsigned char last[WIDE];
    _mm512_storeu_si512(last, wide);
    __m128i folded = load(last);
    for (unsigned i = 1; i < WIDE / LANE; ++i)
        folded = fold(folded, load(last + i * LANE), NEXT_LANE);
    return finish(folded, bytes, length);
}

enum CrcUnit { CRC_ZLIB, CRC_PCLMUL, CRC_WIDE };

static CrcUnit crc_unit()
{
    if (!__builtin_cpu_supports("pclmul") || !__builtin_cpu_supports("sse2"))
        return CRC_ZLIB;
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("vpclmulqdq") ? CRC_WIDE
                                                                                    : CRC_PCLMUL;
}

uint32_t folded_crc32(uint32_t crc, const unsigned char *bytes, size_t length)
{
    static const CrcUnit unit = crc_unit();
    if (unit == CRC_WIDE && length >= WIDE_MIN)
        return wide_crc32(crc, bytes, length);
    if (unit != CRC_ZLIB && length >= FOLDED_MIN)
        return pclmul_crc32(crc, bytes, length);
    return zlib_crc32(crc, bytes, length);
}
#else
uint32_t folded_crc32(uint32_t crc, const unsigned char *bytes, size_t length)
{
    return zlib_crc32(crc, bytes, length);
}
#endif
