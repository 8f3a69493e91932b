// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The blend kernels four pixels at a time in SSE2's 16-bit lanes.
#include "raster/kernels/blend.hpp"

#include <immintrin.h>

namespace dw::kernels {
namespace {

// The same arithmetic on 4 (SSE2) or 8 (AVX2) pixels at once, in 16-bit lanes: every
// intermediate fits (s·a + d·(255 − a) <= 255·255), so the bytes equal the scalar path's.
inline __m128i div255_16(__m128i x) {
    // The largest input, 65025, becomes 65153 here and 65407 after the next addition, so unsigned
    // lanes never wrap. The shifts must be logical, because such values have the sign bit set.
    x = _mm_add_epi16(x, _mm_set1_epi16(128));
    return _mm_srli_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), 8);
}

// Blends two pixels widened to 16-bit lanes, four lanes each. The alpha lane goes through the same
// formula, and its result is overwritten by the caller.
inline __m128i over_half(__m128i s16, __m128i d16, __m128i a16, bool wide_alpha) {
    // Selector 0xff picks lane 3 four times in each half, turning (b, g, r, a) into (a, a, a, a)
    // for both pixels.
    __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s16, 0xff), 0xff);
    if (wide_alpha) a = div255_16(_mm_mullo_epi16(a, a16));
    const __m128i na = _mm_sub_epi16(_mm_set1_epi16(255), a);
    return div255_16(_mm_add_epi16(_mm_mullo_epi16(s16, a), _mm_mullo_epi16(d16, na)));
}

}  // namespace

void row_over_opaque_sse2(uint32_t* d, const uint32_t* s, int n, uint32_t A) {
    const __m128i zero = _mm_setzero_si128(), alpha = _mm_set1_epi32(int(0xff000000u)), a16 = _mm_set1_epi16(short(A));
    const bool wide = A != 255;
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i sp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        // Skips only when all four alphas are zero. In a mixed group a transparent pixel goes
        // through the formula with na = 255, which returns its colour unchanged.
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(sp, alpha), zero)) == 0xffff) continue;
        const __m128i dp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        const __m128i lo = over_half(_mm_unpacklo_epi8(sp, zero), _mm_unpacklo_epi8(dp, zero), a16, wide);
        const __m128i hi = over_half(_mm_unpackhi_epi8(sp, zero), _mm_unpackhi_epi8(dp, zero), a16, wide);
        // Every lane is already within 0 to 255, so the saturating pack only narrows; the OR then
        // makes all four pixels opaque.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_or_si128(_mm_packus_epi16(lo, hi), alpha));
    }
    // Takes the zero to three pixels left over, or the whole row when it is shorter than four.
    row_over_opaque_scalar(d + i, s + i, n - i, A);
}

void mask_over_opaque_sse2(uint32_t* d, const uint32_t* under, const uint8_t* m, uint32_t color, int n, uint32_t A) {
    const __m128i zero = _mm_setzero_si128(), alpha = _mm_set1_epi32(int(0xff000000u)), a16 = _mm_set1_epi16(short(A));
    const __m128i c16 = _mm_unpacklo_epi8(_mm_set1_epi32(int(color)), zero);  // two pixels' channels
    const __m128i full = _mm_set1_epi16(255);
    const bool wide = A != 255;
    // Works like over_half, but takes alphas already spread over their lanes and a fixed colour as
    // the source.
    auto half = [&](__m128i a, __m128i d16) {
        if (wide) a = div255_16(_mm_mullo_epi16(a, a16));
        const __m128i na = _mm_sub_epi16(full, a);
        return div255_16(_mm_add_epi16(_mm_mullo_epi16(c16, a), _mm_mullo_epi16(d16, na)));
    };
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        uint32_t four;
        // Four mask bytes go into one integer, whatever their alignment, so a single comparison
        // finds a group with nothing to blend.
        std::memcpy(&four, m + i, 4);
        if (four == 0) {
            copy_pixels(d + i, under + i, 4);
            continue;
        }
        // Each pixel's alpha in all four of its 16-bit lanes.
        const __m128i a8 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(four)), zero);
        // Doubling twice spreads the alphas: (m0, m1, m2, m3) becomes (m0, m0, m1, m1, ...) here,
        // and the 32-bit unpacks below make m0 four times, then m1 four times.
        const __m128i a32 = _mm_unpacklo_epi16(a8, a8);
        const __m128i dp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(under + i));
        const __m128i lo = half(_mm_unpacklo_epi32(a32, a32), _mm_unpacklo_epi8(dp, zero));
        const __m128i hi = half(_mm_unpackhi_epi32(a32, a32), _mm_unpackhi_epi8(dp, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_or_si128(_mm_packus_epi16(lo, hi), alpha));
    }
    mask_over_opaque_scalar(d + i, under + i, m + i, color, n - i, A);
}

}  // namespace dw::kernels
