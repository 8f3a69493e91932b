// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The filtered turn eight pixels at a time with AVX2.
#include "raster/kernels/rotate.hpp"

#include <immintrin.h>

#include <climits>
#include <cstdlib>

namespace dw::kernels {
namespace {

// Weighted sums of two neighbours across (weights summing to 256) and down, rounded.
__attribute__((target("avx2"))) inline __m256i lerp_x(__m256i wl, __m256i wr, __m256i l, __m256i r) {
    return _mm256_add_epi32(_mm256_mullo_epi32(l, wl), _mm256_mullo_epi32(r, wr));
}
__attribute__((target("avx2"))) inline __m256i lerp_y(__m256i wt, __m256i wb, __m256i top, __m256i bottom) {
    return _mm256_srli_epi32(_mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(top, wt), _mm256_mullo_epi32(bottom, wb)), _mm256_set1_epi32(32768)), 16);
}

// floor(n / sa) for eight unsigned 32-bit n, given 1 / sa in two halves, as weighted_colour()
// takes it.
__attribute__((target("avx2"))) inline __m256i quotient(__m256i n, __m256d r_lo, __m256d r_hi) {
    const __m256d bias = _mm256_set1_pd(2147483648.0), nudge = _mm256_set1_pd(1.0 / (1 << 30));
    const __m256i s = _mm256_xor_si256(n, _mm256_set1_epi32(INT32_MIN));  // unsigned, as signed less 2^31
    const __m256d lo = _mm256_add_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(s)), bias);
    const __m256d hi = _mm256_add_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(s, 1)), bias);
    return _mm256_set_m128i(_mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(hi, r_hi), nudge)),
                            _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(lo, r_lo), nudge)));
}

// Lanes where 0 <= c < end, and c brought into [0, end).
__attribute__((target("avx2"))) inline __m256i inside(__m256i c, __m256i end) {
    return _mm256_and_si256(_mm256_cmpgt_epi32(c, _mm256_set1_epi32(-1)), _mm256_cmpgt_epi32(end, c));
}
__attribute__((target("avx2"))) inline __m256i clamp(__m256i c, __m256i end) {
    return _mm256_max_epi32(_mm256_min_epi32(c, _mm256_sub_epi32(end, _mm256_set1_epi32(1))), _mm256_setzero_si256());
}

// Eight samples by the whole formula from their four neighbours' pixels and alphas (0 for a
// neighbour outside the sprite), fx and fy the samples' fractions in 1/256.
__attribute__((target("avx2"))) inline __m256i whole8(const __m256i (&p)[4], const __m256i (&a)[4], __m256i fx, __m256i fy) {
    const __m256i byte = _mm256_set1_epi32(255), zero = _mm256_setzero_si256();
    const __m256i wx[2] = {_mm256_sub_epi32(_mm256_set1_epi32(256), fx), fx};
    const __m256i wy[2] = {_mm256_sub_epi32(_mm256_set1_epi32(256), fy), fy};
    __m256i wa[4], sa = zero;
    for (int k = 0; k < 4; ++k) {
        wa[k] = _mm256_mullo_epi32(_mm256_mullo_epi32(wx[k & 1], wy[k >> 1]), a[k]);
        sa = _mm256_add_epi32(sa, wa[k]);
    }
    const __m256i alpha = _mm256_srli_epi32(_mm256_add_epi32(sa, _mm256_set1_epi32(32768)), 16);
    const __m256d r_lo = _mm256_div_pd(_mm256_set1_pd(1.0), _mm256_cvtepi32_pd(_mm256_castsi256_si128(sa)));
    const __m256d r_hi = _mm256_div_pd(_mm256_set1_pd(1.0), _mm256_cvtepi32_pd(_mm256_extracti128_si256(sa, 1)));
    __m256i out = _mm256_slli_epi32(alpha, 24);
    for (const int shift : {16, 8, 0}) {
        __m256i n = _mm256_srli_epi32(sa, 1);
        for (int k = 0; k < 4; ++k) n = _mm256_add_epi32(n, _mm256_mullo_epi32(wa[k], _mm256_and_si256(_mm256_srli_epi32(p[k], shift), byte)));
        out = _mm256_or_si256(out, _mm256_slli_epi32(quotient(n, r_lo, r_hi), shift));
    }
    // No alpha: (0, 0, 0, 0), as the scalar path returns.
    return _mm256_andnot_si256(_mm256_cmpeq_epi32(alpha, zero), out);
}

// Eight samples by the whole formula, neighbours outside the sprite counting as transparent
// (their reads kept inside it, their weights 0).
__attribute__((target("avx2"))) __m256i sample8(const Sampler& sample, __m256i U, __m256i V) {
    const __m256i byte = _mm256_set1_epi32(255), one = _mm256_set1_epi32(1);
    const __m256i w = _mm256_set1_epi32(int(sample.w)), h = _mm256_set1_epi32(int(sample.h));
    const __m256i x0 = _mm256_srai_epi32(U, 16), y0 = _mm256_srai_epi32(V, 16);
    const __m256i x1 = _mm256_add_epi32(x0, one), y1 = _mm256_add_epi32(y0, one);
    const __m256i fx = _mm256_and_si256(_mm256_srai_epi32(U, 8), byte), fy = _mm256_and_si256(_mm256_srai_epi32(V, 8), byte);
    const __m256i in_x[2] = {inside(x0, w), inside(x1, w)}, in_y[2] = {inside(y0, h), inside(y1, h)};
    const __m256i cx[2] = {clamp(x0, w), clamp(x1, w)};
    const __m256i stride = _mm256_set1_epi32(int(sample.stride));
    const __m256i row[2] = {_mm256_mullo_epi32(clamp(y0, h), stride), _mm256_mullo_epi32(clamp(y1, h), stride)};
    __m256i p[4], a[4];
    for (int k = 0; k < 4; ++k) {
        const int i = k & 1, j = k >> 1;
        p[k] = _mm256_i32gather_epi32(reinterpret_cast<const int*>(sample.px), _mm256_add_epi32(row[j], cx[i]), 4);
        a[k] = _mm256_and_si256(sample.opaque ? byte : _mm256_srli_epi32(p[k], 24), _mm256_and_si256(in_x[i], in_y[j]));
    }
    return whole8(p, a, fx, fy);
}

}  // namespace

// Eight samples at a time along a row (AVX2): the four neighbours gathered; where all four of
// every pixel lie in the sprite and share their alpha, the one-alpha formula above in 32-bit
// lanes, else the whole formula, so the bytes are the scalar path's. n outputs from the point
// (u, v), stepping by (C, S); returns how many were made.
__attribute__((target("avx2"))) int turn_row_avx2(uint32_t* d, const Sampler& sample, int64_t u, int64_t v, int64_t C, int64_t S, int n) {
    // In 32-bit lanes only while every coordinate and pixel index of the row fits them.
    const int64_t lim = int64_t(1) << 30;
    const auto fits = [&](int64_t a, int64_t step) { return std::abs(a) < lim && std::abs(a + step * n) < lim; };
    if (!fits(u, C) || !fits(v, S) || std::abs(C) >= lim / 8 || std::abs(S) >= lim / 8 || sample.h * sample.stride >= lim) return 0;
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i U = _mm256_add_epi32(_mm256_set1_epi32(int(u)), _mm256_mullo_epi32(lane, _mm256_set1_epi32(int(C))));
    __m256i V = _mm256_add_epi32(_mm256_set1_epi32(int(v)), _mm256_mullo_epi32(lane, _mm256_set1_epi32(int(S))));
    const __m256i stepU = _mm256_set1_epi32(int(8 * C)), stepV = _mm256_set1_epi32(int(8 * S));
    const __m256i byte = _mm256_set1_epi32(255), full = _mm256_set1_epi32(256);
    const __m256i rbm = _mm256_set1_epi32(0x00ff00ff), low16 = _mm256_set1_epi32(0xffff);
    const __m256i last_x = _mm256_set1_epi32(int(sample.w - 2)), last_y = _mm256_set1_epi32(int(sample.h - 2)), zero = _mm256_setzero_si256();
    const __m256i stride = _mm256_set1_epi32(int(sample.stride));
    const int* px = reinterpret_cast<const int*>(sample.px);
    const int* below = reinterpret_cast<const int*>(sample.px + sample.stride);
    int i = 0;
    for (; i + 8 <= n; i += 8, U = _mm256_add_epi32(U, stepU), V = _mm256_add_epi32(V, stepV)) {
        const __m256i x0 = _mm256_srai_epi32(U, 16), y0 = _mm256_srai_epi32(V, 16);
        // 0 <= x0 < w - 1 and 0 <= y0 < h - 1 in every lane, else the whole formula.
        const __m256i out = _mm256_or_si256(_mm256_or_si256(_mm256_cmpgt_epi32(zero, x0), _mm256_cmpgt_epi32(x0, last_x)),
                                            _mm256_or_si256(_mm256_cmpgt_epi32(zero, y0), _mm256_cmpgt_epi32(y0, last_y)));
        if (!_mm256_testz_si256(out, out)) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), sample8(sample, U, V));
            continue;
        }
        // A turn of a few degrees reads, for most groups of eight, eight neighbouring pixels of
        // one row and of the row below: plain loads then, not gathers, which cost this
        // processor's kind several times as much.
        const int bx = _mm256_cvtsi256_si32(x0), by = _mm256_cvtsi256_si32(y0);
        const __m256i along = _mm256_and_si256(_mm256_cmpeq_epi32(x0, _mm256_add_epi32(_mm256_set1_epi32(bx), lane)),
                                               _mm256_cmpeq_epi32(y0, _mm256_set1_epi32(by)));
        __m256i p00, p10, p01, p11;
        if (_mm256_movemask_epi8(along) == -1) {
            const int* r0 = px + std::ptrdiff_t(by) * sample.stride + bx;
            const int* r1 = below + std::ptrdiff_t(by) * sample.stride + bx;
            p00 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r0));
            p10 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r0 + 1));
            p01 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r1));
            p11 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r1 + 1));
        } else {
            const __m256i idx = _mm256_add_epi32(_mm256_mullo_epi32(y0, stride), x0);
            p00 = _mm256_i32gather_epi32(px, idx, 4), p10 = _mm256_i32gather_epi32(px + 1, idx, 4);
            p01 = _mm256_i32gather_epi32(below, idx, 4), p11 = _mm256_i32gather_epi32(below + 1, idx, 4);
        }
        const __m256i fx = _mm256_and_si256(_mm256_srai_epi32(U, 8), byte), fy = _mm256_and_si256(_mm256_srai_epi32(V, 8), byte);
        __m256i a = byte;
        if (!sample.opaque) {
            const __m256i diff = _mm256_or_si256(_mm256_or_si256(_mm256_xor_si256(p00, p10), _mm256_xor_si256(p00, p01)), _mm256_xor_si256(p00, p11));
            if (!_mm256_testz_si256(diff, _mm256_set1_epi32(int(0xff000000u)))) {
                // Alphas that differ: the whole formula, from the pixels already read (every
                // neighbour lies inside the sprite here).
                const __m256i p[4] = {p00, p10, p01, p11};
                const __m256i al[4] = {_mm256_srli_epi32(p00, 24), _mm256_srli_epi32(p10, 24), _mm256_srli_epi32(p01, 24), _mm256_srli_epi32(p11, 24)};
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), whole8(p, al, fx, fy));
                continue;
            }
            a = _mm256_srli_epi32(p00, 24);
        }
        const __m256i wx0 = _mm256_sub_epi32(full, fx), wy0 = _mm256_sub_epi32(full, fy);
        const __m256i rb_top = lerp_x(wx0, fx, _mm256_and_si256(p00, rbm), _mm256_and_si256(p10, rbm));
        const __m256i rb_bottom = lerp_x(wx0, fx, _mm256_and_si256(p01, rbm), _mm256_and_si256(p11, rbm));
        const __m256i g_top = lerp_x(wx0, fx, _mm256_and_si256(_mm256_srli_epi32(p00, 8), byte), _mm256_and_si256(_mm256_srli_epi32(p10, 8), byte));
        const __m256i g_bottom = lerp_x(wx0, fx, _mm256_and_si256(_mm256_srli_epi32(p01, 8), byte), _mm256_and_si256(_mm256_srli_epi32(p11, 8), byte));
        const __m256i r = lerp_y(wy0, fy, _mm256_srli_epi32(rb_top, 16), _mm256_srli_epi32(rb_bottom, 16));
        const __m256i b = lerp_y(wy0, fy, _mm256_and_si256(rb_top, low16), _mm256_and_si256(rb_bottom, low16));
        const __m256i g = lerp_y(wy0, fy, g_top, g_bottom);
        const __m256i px8 = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(a, 24), _mm256_slli_epi32(r, 16)), _mm256_or_si256(_mm256_slli_epi32(g, 8), b));
        // Transparent everywhere around: (0, 0, 0, 0), as the scalar path returns.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), _mm256_andnot_si256(_mm256_cmpeq_epi32(a, zero), px8));
    }
    _mm256_zeroupper();
    return i;
}

}  // namespace dw::kernels
