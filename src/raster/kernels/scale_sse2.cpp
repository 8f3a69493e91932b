// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The smooth scaler's rows with SSE2.
#include "raster/kernels/scale.hpp"
#include "raster/raster.hpp"

#include <immintrin.h>

#include <cstring>

namespace dw::kernels {
namespace {

// Both passes pair taps up for _mm_madd_epi16: channel values (<= 255) and weights (<= 2^14)
// fit signed 16-bit lanes, and the 32-bit sums are the exact integers of the plain formula.
inline __m128i tap_weights(int32_t w0, int32_t w1) { return _mm_set1_epi32(int((uint32_t(w1) << 16) | uint32_t(w0))); }

inline uint32_t pack_result(__m128i acc) {
    const __m128i v = _mm_srli_epi32(acc, WBITS);
    return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(v, v), v)));
}

}  // namespace

// One source row resampled across: output pixels [x0, w) from the row's taps.
void scale_row_horizontal_sse2(const uint32_t* s, uint32_t* d, int w, const Axis& ax, int x0) {
    const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi32(WONE / 2);
    const int* start = ax.start.data();
    const int* count = ax.count.data();
    const int* offset = ax.offset.data();
    const int32_t* weight = ax.weight.data();
    for (int x = x0; x < w; ++x) {
        const int32_t* wt = weight + offset[x];
        const uint32_t* sp = s + start[x];
        const int cnt = count[x];
        __m128i acc = half;
        int k = 0;
        for (; k + 2 <= cnt; k += 2) {
            // Two neighbouring pixels in one load, their bytes interleaved channel by channel.
            const __m128i two = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(sp + k));
            const __m128i p = _mm_unpacklo_epi8(_mm_unpacklo_epi8(two, _mm_srli_si128(two, 4)), zero);
            acc = _mm_add_epi32(acc, _mm_madd_epi16(p, tap_weights(wt[k], wt[k + 1])));
        }
        if (k < cnt) {
            const __m128i p = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(sp[k])), zero), zero);
            acc = _mm_add_epi32(acc, _mm_madd_epi16(p, tap_weights(wt[k], 0)));
        }
        d[x] = pack_result(acc);
    }
}

// One output row as the weighted sum of cnt rows of n bytes each, from byte i on.
void scale_row_vertical_sse2(const uint8_t* const* rows, const int32_t* wt, int cnt, uint8_t* d, int n, int i) {
    const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi32(WONE / 2);
    if (cnt == 1) {
        if ((i | n) % 4 == 0) copy_row(reinterpret_cast<uint32_t*>(d + i), reinterpret_cast<const uint32_t*>(rows[0] + i), (n - i) / 4);
        else std::memcpy(d + i, rows[0] + i, size_t(n - i));
        return;
    }
    for (; i + 16 <= n; i += 16) {
        __m128i acc[4] = {half, half, half, half};
        // Taps in pairs; an odd one out is paired with itself at weight 0.
        for (int k = 0; k < cnt; k += 2) {
            const bool pair = k + 1 < cnt;
            const __m128i wp = tap_weights(wt[k], pair ? wt[k + 1] : 0);
            const __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + i));
            const __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[pair ? k + 1 : k] + i));
            const __m128i lo = _mm_unpacklo_epi8(r0, r1), hi = _mm_unpackhi_epi8(r0, r1);
            acc[0] = _mm_add_epi32(acc[0], _mm_madd_epi16(_mm_unpacklo_epi8(lo, zero), wp));
            acc[1] = _mm_add_epi32(acc[1], _mm_madd_epi16(_mm_unpackhi_epi8(lo, zero), wp));
            acc[2] = _mm_add_epi32(acc[2], _mm_madd_epi16(_mm_unpacklo_epi8(hi, zero), wp));
            acc[3] = _mm_add_epi32(acc[3], _mm_madd_epi16(_mm_unpackhi_epi8(hi, zero), wp));
        }
        const __m128i w01 = _mm_packs_epi32(_mm_srli_epi32(acc[0], WBITS), _mm_srli_epi32(acc[1], WBITS));
        const __m128i w23 = _mm_packs_epi32(_mm_srli_epi32(acc[2], WBITS), _mm_srli_epi32(acc[3], WBITS));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_packus_epi16(w01, w23));
    }
    for (; i < n; ++i) {
        uint32_t acc = WONE / 2;
        for (int k = 0; k < cnt; ++k) acc += uint32_t(rows[k][i]) * uint32_t(wt[k]);
        d[i] = uint8_t(acc >> WBITS);
    }
}

}  // namespace dw::kernels
