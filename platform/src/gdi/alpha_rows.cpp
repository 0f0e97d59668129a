/*
 * Blends one row of 32-bit pixels onto another, either with the source's own alpha scaled by a
 * constant or with the constant alone. Two scalar functions define the exact result; the SSE2 and
 * AVX2 loops repeat that arithmetic on four and eight pixels at a time and hand the rest of a row
 * to the next narrower routine. The row functions at the end pick the widest routine that the
 * build and the processor allow, so the choice affects speed and not pixels. The constant must lie
 * in 0..255, and the two rows must not overlap at an offset, since a wide step reads several
 * pixels before it stores any.
 */
#include "alpha_rows.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VX_ALPHA_ROWS_AVX2 1
#endif

namespace vx::gdi {

// The source's alpha is scaled first, because the destination's share depends on the scaled value.
// With constant 255, a source byte of 16 under alpha 128 over a destination byte of 255 gives 16 +
// 255 * 127 / 255 = 143.
uint32_t blendPremultipliedPixel(uint32_t destination, uint32_t source, uint32_t constant)
{
    uint32_t sourceAlpha = mulDiv255(source >> 24, constant);
    uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        uint32_t s = mulDiv255((source >> shift) & 0xFF, constant);
        uint32_t d = (destination >> shift) & 0xFF;
        // A source whose colour exceeds its alpha can pass 255: colour 200 with alpha 0 over 100
        // makes 300. Without the clamp the carry would spill into the next channel.
        result |= std::min<uint32_t>(255, s + mulDiv255(d, 255 - sourceAlpha)) << shift;
    }
    return result;
}

// No clamp is needed here: the shares are at most constant and 255 - constant, which add up to
// 255. With constant 128, 200 over 100 gives 100 + 50 = 150.
uint32_t blendConstantPixel(uint32_t destination, uint32_t source, uint32_t constant)
{
    uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        uint32_t s = (source >> shift) & 0xFF;
        uint32_t d = (destination >> shift) & 0xFF;
        result |= (mulDiv255(s, constant) + mulDiv255(d, 255 - constant)) << shift;
    }
    return result;
}

#if defined(__SSE2__)

namespace {

// Four pixels at a time, each byte widened to a 16-bit lane (two pixels
// per register). The products stay below 65536, and (t * 257) >> 16 with
// t = x + 128 is the same rounding as mulDiv255's (t + (t >> 8)) >> 8.
inline __m128i div255(__m128i products)
{
    // Products reach 255 * 255 = 65025, and adding 128 makes 65153, which fits a lane only as an
    // unsigned number; hence the unsigned multiply below. For a product of 25600, t is 25728 and
    // the high half of 25728 * 257 is 100.
    __m128i t = _mm_add_epi16(products, _mm_set1_epi16(128));
    return _mm_mulhi_epu16(t, _mm_set1_epi16(0x0101));
}

// The alpha lane of each of the two pixels in all four of its lanes.
inline __m128i spreadAlpha(__m128i pixels)
{
    // Alpha is the top byte of a pixel, so it lands in lane 3 of each group of four. The first
    // shuffle serves the lower pixel and the second the upper one.
    pixels = _mm_shufflelo_epi16(pixels, _MM_SHUFFLE(3, 3, 3, 3));
    return _mm_shufflehi_epi16(pixels, _MM_SHUFFLE(3, 3, 3, 3));
}

// Multiplies all sixteen bytes by factor / 255, where factor holds the constant in every 16-bit
// lane. The results never exceed 255, so the saturating pack only narrows them and puts the four
// pixels back in order.
inline __m128i scale(__m128i pixels, __m128i factor)
{
    __m128i zero = _mm_setzero_si128();
    __m128i low = div255(_mm_mullo_epi16(_mm_unpacklo_epi8(pixels, zero), factor));
    __m128i high = div255(_mm_mullo_epi16(_mm_unpackhi_epi8(pixels, zero), factor));
    return _mm_packus_epi16(low, high);
}

void premultipliedRowSse2(uint32_t* destination, const uint32_t* source, size_t count, uint32_t constant)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi16(255);
    const __m128i factor = _mm_set1_epi16(static_cast<short>(constant));
    const __m128i ones = _mm_set1_epi8(-1);
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
        // Scaling by 255 returns every byte unchanged, so it is skipped, and the two shortcuts
        // below can test the source as loaded. Bits 3, 7, 11 and 15 of the byte mask, 0x8888,
        // belong to the four alpha bytes.
        if (constant == 255) {
            // Four opaque pixels replace the destination; four pixels of
            // all zeros leave it as it is.
            if ((_mm_movemask_epi8(_mm_cmpeq_epi8(s, ones)) & 0x8888) == 0x8888) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), s);
                continue;
            }
            // Alpha 0 alone is not enough to skip: a pixel with alpha 0 and some colour still adds
            // that colour to the destination.
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(s, zero)) == 0xFFFF)
                continue;
        } else {
            s = scale(s, factor);
        }
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(destination + i));
        // From here s holds the scaled source, so its alpha already includes the constant, as
        // sourceAlpha does in the scalar function.
        __m128i lowInverse = _mm_sub_epi16(full, spreadAlpha(_mm_unpacklo_epi8(s, zero)));
        __m128i highInverse = _mm_sub_epi16(full, spreadAlpha(_mm_unpackhi_epi8(s, zero)));
        __m128i low = div255(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), lowInverse));
        __m128i high = div255(_mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), highInverse));
        // The saturating byte add is the scalar function's min(255, ...), applied to all channels
        // at once.
        __m128i result = _mm_adds_epu8(_mm_packus_epi16(low, high), s);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), result);
    }
    // Up to three pixels remain; a further wide load would read and write past the end of the row.
    for (; i < count; ++i)
        destination[i] = blendPremultipliedPixel(destination[i], source[i], constant);
}

void constantRowSse2(uint32_t* destination, const uint32_t* source, size_t count, uint32_t constant)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i factor = _mm_set1_epi16(static_cast<short>(constant));
    const __m128i inverse = _mm_set1_epi16(static_cast<short>(255 - constant));
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(destination + i));
        // The two products sum to at most 255 per channel.
        __m128i low = _mm_add_epi16(div255(_mm_mullo_epi16(_mm_unpacklo_epi8(s, zero), factor)),
            div255(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), inverse)));
        __m128i high = _mm_add_epi16(div255(_mm_mullo_epi16(_mm_unpackhi_epi8(s, zero), factor)),
            div255(_mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), inverse)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), _mm_packus_epi16(low, high));
    }
    for (; i < count; ++i)
        destination[i] = blendConstantPixel(destination[i], source[i], constant);
}

#if VX_ALPHA_ROWS_AVX2

// The same eight pixels at a time where the processor has AVX2. Unpacking
// and packing work within each 128-bit half, so pixels keep their places.
__attribute__((target("avx2"))) inline __m256i div255x8(__m256i products)
{
    __m256i t = _mm256_add_epi16(products, _mm256_set1_epi16(128));
    return _mm256_mulhi_epu16(t, _mm256_set1_epi16(0x0101));
}

// Shuffles within each 128-bit half, so it serves four widened pixels, two per half.
__attribute__((target("avx2"))) inline __m256i spreadAlphax8(__m256i pixels)
{
    pixels = _mm256_shufflelo_epi16(pixels, _MM_SHUFFLE(3, 3, 3, 3));
    return _mm256_shufflehi_epi16(pixels, _MM_SHUFFLE(3, 3, 3, 3));
}

__attribute__((target("avx2"))) void premultipliedRowAvx2(
    uint32_t* destination, const uint32_t* source, size_t count, uint32_t constant)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i full = _mm256_set1_epi16(255);
    const __m256i factor = _mm256_set1_epi16(static_cast<short>(constant));
    const __m256i ones = _mm256_set1_epi8(-1);
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + i));
        if (constant == 255) {
            // The mask now has 32 bits, one per byte, and comes back as a signed int; the cast
            // keeps the comparison with 0x88888888 unsigned.
            if ((static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(s, ones))) & 0x88888888u)
                == 0x88888888u) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + i), s);
                continue;
            }
            // Testing s against itself yields 1 only when every bit is zero, the same condition as
            // in the SSE2 loop.
            if (_mm256_testz_si256(s, s))
                continue;
        } else {
            __m256i low = div255x8(_mm256_mullo_epi16(_mm256_unpacklo_epi8(s, zero), factor));
            __m256i high = div255x8(_mm256_mullo_epi16(_mm256_unpackhi_epi8(s, zero), factor));
            s = _mm256_packus_epi16(low, high);
        }
        __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(destination + i));
        __m256i lowInverse = _mm256_sub_epi16(full, spreadAlphax8(_mm256_unpacklo_epi8(s, zero)));
        __m256i highInverse = _mm256_sub_epi16(full, spreadAlphax8(_mm256_unpackhi_epi8(s, zero)));
        __m256i low = div255x8(_mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), lowInverse));
        __m256i high = div255x8(_mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), highInverse));
        __m256i result = _mm256_adds_epu8(_mm256_packus_epi16(low, high), s);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + i), result);
    }
    // Leaving the wide registers' upper halves dirty would slow every
    // 128-bit instruction after this, here and in the caller.
    _mm256_zeroupper();
    // At most seven pixels are left: a row of 15 goes as eight here, four in the SSE2 loop and
    // three one by one.
    premultipliedRowSse2(destination + i, source + i, count - i, constant);
}

__attribute__((target("avx2"))) void constantRowAvx2(
    uint32_t* destination, const uint32_t* source, size_t count, uint32_t constant)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i factor = _mm256_set1_epi16(static_cast<short>(constant));
    const __m256i inverse = _mm256_set1_epi16(static_cast<short>(255 - constant));
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + i));
        __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(destination + i));
        __m256i low = _mm256_add_epi16(div255x8(_mm256_mullo_epi16(_mm256_unpacklo_epi8(s, zero), factor)),
            div255x8(_mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), inverse)));
        __m256i high = _mm256_add_epi16(div255x8(_mm256_mullo_epi16(_mm256_unpackhi_epi8(s, zero), factor)),
            div255x8(_mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), inverse)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + i), _mm256_packus_epi16(low, high));
    }
    // Leaving the wide registers' upper halves dirty would slow every
    // 128-bit instruction after this, here and in the caller.
    _mm256_zeroupper();
    // The narrower routine takes the same constant and continues at pixel i, so the seam between
    // the two widths does not show.
    constantRowSse2(destination + i, source + i, count - i, constant);
}

// Asked once, while static objects are set up. The AVX2 routines are compiled for that instruction
// set whatever the build targets, so calling one without this test would stop an older processor
// with an illegal instruction. A call made before this is set reads false and takes the SSE2 path,
// with the same result.
const bool kHasAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();

#endif

} // namespace

void blendPremultipliedRow(uint32_t* destination, const uint32_t* source, size_t count, uint32_t constant)
{
#if VX_ALPHA_ROWS_AVX2
    if (kHasAvx2)
        return premultipliedRowAvx2(destination, source, count, constant);
#endif
    premultipliedRowSse2(destination, source, count, constant);
}

void blendConstantRow(uint32_t* destination, const uint32_t* source, size_t count, uint32_t constant)
{
#if VX_ALPHA_ROWS_AVX2
    if (kHasAvx2)
        return constantRowAvx2(destination, source, count, constant);
#endif
    constantRowSse2(destination, source, count, constant);
}

#else

// Builds without SSE2 run the reference functions directly.
void blendPremultipliedRow(uint32_t* destination, const uint32_t* source, size_t count, uint32_t constant)
{
    for (size_t i = 0; i < count; ++i)
        destination[i] = blendPremultipliedPixel(destination[i], source[i], constant);
}

void blendConstantRow(uint32_t* destination, const uint32_t* source, size_t count, uint32_t constant)
{
    for (size_t i = 0; i < count; ++i)
        destination[i] = blendConstantPixel(destination[i], source[i], constant);
}

#endif

} // namespace vx::gdi
