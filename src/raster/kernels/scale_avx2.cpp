// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The smooth scaler's rows eight pixels (32 bytes) at a time with AVX2.
#include "raster/kernels/scale.hpp"

#include <immintrin.h>

namespace dw::kernels {
namespace {

// Two taps weighted w0 + w1 = 2^14 in 16-bit lanes: the sum r0·2^14 + (r1 − r0)·w1 + 2^13, so
// the result is r0 + ((r1 − r0)·w1 + 2^13) >> 14, and that shift is exactly mulhrs(r1 − r0,
// 2·w1) (its (a·b + 2^14) >> 15): the plain formula's bytes. w2 holds 2·w1, which fits a signed
// lane (w1 < 2^14), so the doubling is done once per axis or row, not per pixel.
__attribute__((target("avx2"))) inline __m256i two_tap_mix(__m128i a8, __m128i b8, __m256i w2) {
    const __m256i a = _mm256_cvtepu8_epi16(a8), diff = _mm256_sub_epi16(_mm256_cvtepu8_epi16(b8), a);
    return _mm256_add_epi16(a, _mm256_mulhrs_epi16(diff, w2));
}

// Eight outputs at a time from an axis of pairs: each pair's 8 bytes interleaved channel by
// channel and widened to 16 bits, one madd per two outputs, then packed and put back in order.
__attribute__((target("avx2"))) inline __m256i two_outputs(const uint32_t* s, const int* start, const int32_t* weight, int i) {
    const __m128i interleave = _mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
    const __m128i pairs = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + start[i])),
                                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + start[i + 1])));
    const __m256i p = _mm256_cvtepu8_epi16(_mm_shuffle_epi8(pairs, interleave));
    const __m256i wt = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weight + 4 * i));
    return _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(p, wt), _mm256_set1_epi32(WONE / 2)), WBITS);
}

}  // namespace

__attribute__((target("avx2"))) int scale_row_pairs_avx2(const uint32_t* s, uint32_t* d, int w, const Axis& ax) {
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const int* start = ax.pair_start.data();
    const int32_t* weight = ax.pair_weight.data();
    int x = 0;
    for (; x + 8 <= w; x += 8) {
        if (ax.pair_run[size_t(x / 8)]) {
            // Eight pairs on neighbouring pixels: loaded as they lie, mixed channel by channel.
            const uint32_t* p = s + start[x];
            const __m256i w_lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ax.pair_w1.data() + 4 * x));
            const __m256i w_hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ax.pair_w1.data() + 4 * x + 16));
            const auto four = [&](int k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k)); };
            const __m256i packed = _mm256_packus_epi16(two_tap_mix(four(0), four(1), w_lo), two_tap_mix(four(4), four(5), w_hi));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x), _mm256_permute4x64_epi64(packed, 0xd8));
            continue;
        }
        // Each vector holds two outputs (one per 128-bit half); packing keeps halves apart.
        const __m256i lo = _mm256_packs_epi32(two_outputs(s, start, weight, x), two_outputs(s, start, weight, x + 2));
        const __m256i hi = _mm256_packs_epi32(two_outputs(s, start, weight, x + 4), two_outputs(s, start, weight, x + 6));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x), _mm256_permutevar8x32_epi32(_mm256_packus_epi16(lo, hi), order));
    }
    return x;
}

namespace {

// The same eight at a time from an axis of quads: each output's 16 bytes interleaved channel by
// channel, its first two taps and its last two in separate vectors, two madds per two outputs.
__attribute__((target("avx2"))) inline __m256i two_quad_outputs(const uint32_t* s, const Axis& ax, int i) {
    const __m128i interleave = _mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
    const __m128i q0 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + ax.quad_start[size_t(i)])), interleave);
    const __m128i q1 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + ax.quad_start[size_t(i) + 1])), interleave);
    const __m256i lo = _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(q0, q1)), hi = _mm256_cvtepu8_epi16(_mm_unpackhi_epi64(q0, q1));
    const __m256i wlo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ax.quad_weight_lo.data() + 4 * i));
    const __m256i whi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ax.quad_weight_hi.data() + 4 * i));
    const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(lo, wlo), _mm256_madd_epi16(hi, whi));
    return _mm256_srli_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(WONE / 2)), WBITS);
}

// Rows of two taps, as every row of a plate grown for its crop has, through two_tap_mix().
__attribute__((target("avx2"))) int scale_row_two_taps_avx2(const uint8_t* r0, const uint8_t* r1, int32_t w1, uint8_t* d, int n) {
    const __m256i w = _mm256_set1_epi16(short(2 * w1));
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + i)), a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + i + 16));
        const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + i)), b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + i + 16));
        // packus works within 128-bit halves: the quarters come back in order 0, 2, 1, 3.
        const __m256i packed = _mm256_packus_epi16(two_tap_mix(a0, b0, w), two_tap_mix(a1, b1, w));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), _mm256_permute4x64_epi64(packed, 0xd8));
    }
    return i;
}

}  // namespace

__attribute__((target("avx2"))) int scale_row_quads_avx2(const uint32_t* s, uint32_t* d, int w, const Axis& ax) {
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    int x = 0;
    for (; x + 8 <= w; x += 8) {
        const __m256i lo = _mm256_packs_epi32(two_quad_outputs(s, ax, x), two_quad_outputs(s, ax, x + 2));
        const __m256i hi = _mm256_packs_epi32(two_quad_outputs(s, ax, x + 4), two_quad_outputs(s, ax, x + 6));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x), _mm256_permutevar8x32_epi32(_mm256_packus_epi16(lo, hi), order));
    }
    return x;
}

// The SSE2 row above, 32 bytes at a time; returns how far it got.
__attribute__((target("avx2"))) int scale_row_vertical_avx2(const uint8_t* const* rows, const int32_t* wt, int cnt, uint8_t* d, int n) {
    if (cnt == 1) return 0;
    if (cnt == 2 && wt[0] + wt[1] == WONE && wt[1] < WONE) return scale_row_two_taps_avx2(rows[0], rows[1], wt[1], d, n);
    const __m256i zero = _mm256_setzero_si256(), half = _mm256_set1_epi32(WONE / 2);
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256i acc[4] = {half, half, half, half};
        for (int k = 0; k < cnt; k += 2) {
            const bool pair = k + 1 < cnt;
            const __m256i wp = _mm256_set1_epi32(int((uint32_t(pair ? wt[k + 1] : 0) << 16) | uint32_t(wt[k])));
            const __m256i r0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k] + i));
            const __m256i r1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[pair ? k + 1 : k] + i));
            // Every step works within 128-bit halves, so bytes come back where they started.
            const __m256i lo = _mm256_unpacklo_epi8(r0, r1), hi = _mm256_unpackhi_epi8(r0, r1);
            acc[0] = _mm256_add_epi32(acc[0], _mm256_madd_epi16(_mm256_unpacklo_epi8(lo, zero), wp));
            acc[1] = _mm256_add_epi32(acc[1], _mm256_madd_epi16(_mm256_unpackhi_epi8(lo, zero), wp));
            acc[2] = _mm256_add_epi32(acc[2], _mm256_madd_epi16(_mm256_unpacklo_epi8(hi, zero), wp));
            acc[3] = _mm256_add_epi32(acc[3], _mm256_madd_epi16(_mm256_unpackhi_epi8(hi, zero), wp));
        }
        const __m256i w01 = _mm256_packs_epi32(_mm256_srli_epi32(acc[0], WBITS), _mm256_srli_epi32(acc[1], WBITS));
        const __m256i w23 = _mm256_packs_epi32(_mm256_srli_epi32(acc[2], WBITS), _mm256_srli_epi32(acc[3], WBITS));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), _mm256_packus_epi16(w01, w23));
    }
    return i;
}

}  // namespace dw::kernels
