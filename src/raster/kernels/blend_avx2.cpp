// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The blend kernels eight and sixteen pixels at a time with AVX2.
#include "raster/kernels/blend.hpp"

#include <immintrin.h>

#include <algorithm>

namespace dw::kernels {
namespace {

// round(x / 255) for 16-bit lanes x <= 255·255: (x + 128)·257 >> 16 equals the scalar
// ((x + 128) + ((x + 128) >> 8)) >> 8 for every such x.
__attribute__((target("avx2"))) inline __m256i div255_16x(__m256i x) {
    return _mm256_mulhi_epu16(_mm256_add_epi16(x, _mm256_set1_epi16(128)), _mm256_set1_epi16(257));
}

}  // namespace

// Eight pixels at a time without unpacking: as 16-bit lanes a pixel is (B, R) after masking
// and (G, A) after a shift, so each channel is blended in place and the two halves are put
// back together with one shift; only the alpha broadcast needs a shuffle.
__attribute__((target("avx2"))) void row_over_opaque_avx2(uint32_t* d, const uint32_t* s, int n, uint32_t A) {
    const __m256i alpha = _mm256_set1_epi32(int(0xff000000u)), low = _mm256_set1_epi16(0x00ff), full = _mm256_set1_epi16(255);
    const __m256i spread = _mm256_setr_epi8(3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1,  //
                                            3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1);
    const __m256i a16 = _mm256_set1_epi16(short(A));
    const bool wide = A != 255;
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i sp = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        if (_mm256_testz_si256(sp, alpha)) continue;
        __m256i a = _mm256_shuffle_epi8(sp, spread);
        if (wide) {
            a = div255_16x(_mm256_mullo_epi16(a, a16));
            // A faint sprite leaves many pixels with nothing to add.
            if (_mm256_testz_si256(a, a)) continue;
        }
        const __m256i na = _mm256_sub_epi16(full, a);
        const __m256i dp = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
        const __m256i rb = div255_16x(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_and_si256(sp, low), a),
                                                       _mm256_mullo_epi16(_mm256_and_si256(dp, low), na)));
        const __m256i ga = div255_16x(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_srli_epi16(sp, 8), a),
                                                       _mm256_mullo_epi16(_mm256_srli_epi16(dp, 8), na)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), _mm256_or_si256(_mm256_or_si256(rb, _mm256_slli_epi16(ga, 8)), alpha));
    }
    // Clean upper halves before SSE code runs again: left dirty, every later SSE instruction
    // (the tail below, the scalers) pays for merging them.
    _mm256_zeroupper();
    row_over_opaque_sse2(d + i, s + i, n - i, A);
}

namespace {

// As the sprite kernel, (B, R) and (G, A) in 16-bit lanes, but rewritten around the colour:
// c·a + d·(255 − a) + 128 = (d − c)·(255 − a) + (255·c + 128), whose second term is fixed for
// the call. The sum lies in [128, 65153], so 16-bit lanes that wrap in between still end on it
// exactly: one multiply a channel instead of two. na holds each pixel's 255 − alpha in both of
// its lanes; the alpha lane's result is garbage and set afterwards.
struct MaskInk {
    __m256i crb, cga, krb, kga;
};

__attribute__((target("avx2"))) inline MaskInk mask_ink(uint32_t color) {
    const uint32_t rb = color & 0x00ff00ffu, ga = (color >> 8) & 0xffu;
    return {_mm256_set1_epi32(int(rb)), _mm256_set1_epi32(int(ga)), _mm256_set1_epi32(int(rb * 255 + 0x00800080u)),
            _mm256_set1_epi32(int(ga * 255 + 0x00800080u))};
}

__attribute__((target("avx2"))) inline __m256i mask_over_8(__m256i na, __m256i dp, const MaskInk& ink) {
    const __m256i low = _mm256_set1_epi16(0x00ff), m257 = _mm256_set1_epi16(257);
    const __m256i rb = _mm256_mulhi_epu16(
        _mm256_add_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(_mm256_and_si256(dp, low), ink.crb), na), ink.krb), m257);
    const __m256i ga = _mm256_mulhi_epu16(
        _mm256_add_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(_mm256_srli_epi16(dp, 8), ink.cga), na), ink.kga), m257);
    return _mm256_or_si256(_mm256_or_si256(rb, _mm256_slli_epi16(ga, 8)), _mm256_set1_epi32(int(0xff000000u)));
}

// The sprite-wide alpha's test taken out of the loops: a glow's rows are short, and the test
// and its branch were a tenth of the work on every sixteen pixels. One row, with the constants
// made by the caller, once for all the rows it blends.
template <bool wide>
__attribute__((target("avx2"), always_inline)) inline void mask_row_avx2(uint32_t* d, const uint32_t* under, const uint8_t* m, int n,
                                                                          const MaskInk& ink, __m256i a16) {
    const __m256i full = _mm256_set1_epi16(255);
    int i = 0;
    // Sixteen alphas at a time in one vector of 16-bit lanes, so the sprite-wide alpha costs one
    // multiply for sixteen pixels; the quarters are put in the order that lets the two unpacks
    // give pixels 0 to 7 and 8 to 15, each in both lanes of its pixel.
    for (; i + 16 <= n; i += 16) {
        const __m128i m16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + i));
        if (_mm_testz_si128(m16, m16)) {
            copy_pixels(d + i, under + i, 16);
            continue;
        }
        __m256i a = _mm256_cvtepu8_epi16(m16);
        if constexpr (wide) {
            a = div255_16x(_mm256_mullo_epi16(a, a16));
            if (_mm256_testz_si256(a, a)) {
                copy_pixels(d + i, under + i, 16);
                continue;
            }
        }
        const __m256i na = _mm256_permute4x64_epi64(_mm256_sub_epi16(full, a), 0xd8);
        const __m256i dp0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(under + i));
        const __m256i dp1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(under + i + 8));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), mask_over_8(_mm256_unpacklo_epi16(na, na), dp0, ink));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i + 8), mask_over_8(_mm256_unpackhi_epi16(na, na), dp1, ink));
    }
    for (; i + 8 <= n; i += 8) {
        const __m128i m8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(m + i));
        __m256i a = _mm256_cvtepu8_epi32(m8);
        a = _mm256_or_si256(a, _mm256_slli_epi32(a, 16));
        if (wide && _mm_cvtsi128_si64(m8) != 0) a = div255_16x(_mm256_mullo_epi16(a, a16));
        if (_mm256_testz_si256(a, a)) {
            copy_pixels(d + i, under + i, 8);
            continue;
        }
        const __m256i dp = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(under + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), mask_over_8(_mm256_sub_epi16(full, a), dp, ink));
    }
    if (i < n) {
        // The last one to seven pixels through masked loads and stores, not narrower code: the
        // formula leaves a pixel of no alpha exactly as it was, so every lane may go through it.
        const int k = n - i;
        const uint8_t* t = m + i;
        uint64_t bytes = 0;
        // A few loads in place of a call to memcpy, which cost more than the pixels.
        if (k & 4) {
            uint32_t four;
            std::memcpy(&four, t, 4);
            bytes = four;
            t += 4;
        }
        if (k & 2) {
            uint16_t two;
            std::memcpy(&two, t, 2);
            bytes |= uint64_t(two) << ((k & 4) * 8);
            t += 2;
        }
        if (k & 1) bytes |= uint64_t(*t) << ((k & 6) * 8);
        const __m256i in_row = _mm256_cmpgt_epi32(_mm256_set1_epi32(k), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        __m256i a = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(int64_t(bytes)));
        a = _mm256_or_si256(a, _mm256_slli_epi32(a, 16));
        if (wide && bytes != 0) a = div255_16x(_mm256_mullo_epi16(a, a16));
        if (under != d || !_mm256_testz_si256(a, a)) {
            const __m256i dp = _mm256_maskload_epi32(reinterpret_cast<const int*>(under + i), in_row);
            _mm256_maskstore_epi32(reinterpret_cast<int*>(d + i), in_row, mask_over_8(_mm256_sub_epi16(full, a), dp, ink));
        }
    }
}

template <bool wide>
__attribute__((target("avx2"))) void mask_over_opaque_avx2_as(uint32_t* d, const uint32_t* under, const uint8_t* m, uint32_t color, int n,
                                                              uint32_t A) {
    mask_row_avx2<wide>(d, under, m, n, mask_ink(color), _mm256_set1_epi16(short(A)));
    _mm256_zeroupper();
}

// The AVX2 blit makes the colour's and the alpha's vectors once, not on each run of each row:
// a small flame's rows are a few dozen pixels, where making them cost a third of the row.
template <bool wide>
__attribute__((target("avx2"))) void mask_blit_avx2(const MaskBlit& b) {
    const MaskInk ink = mask_ink(b.color);
    const __m256i a16 = _mm256_set1_epi16(short(b.A));
    uint32_t* d = b.d;
    const uint8_t* a = b.a;
    if (!b.runs) {
        for (int j = 0; j < b.h; ++j, d += b.d_step, a += b.a_step) mask_row_avx2<wide>(d, d, a, b.w, ink, a16);
    } else {
        for (int j = 0; j < b.h; ++j, d += b.d_step, a += b.a_step)
            for (int r = b.first[j], end = b.first[j + 1]; r < end; ++r) {
                const int x0 = std::max(b.runs[r].x0 - b.sx, 0), x1 = std::min(b.runs[r].x1 - b.sx, b.w);
                if (x0 < x1) mask_row_avx2<wide>(d + x0, d + x0, a + x0, x1 - x0, ink, a16);
            }
    }
    _mm256_zeroupper();
}

}  // namespace

__attribute__((target("avx2"))) void mask_over_opaque_avx2(uint32_t* d, const uint32_t* under, const uint8_t* m, uint32_t color, int n, uint32_t A) {
    if (A != 255) mask_over_opaque_avx2_as<true>(d, under, m, color, n, A);
    else mask_over_opaque_avx2_as<false>(d, under, m, color, n, A);
}

__attribute__((target("avx2"))) void mask_over_opaque_avx2_faint(uint32_t* d, const uint32_t* under, const uint8_t* m, uint32_t color, int n, uint32_t A) {
    mask_over_opaque_avx2_as<true>(d, under, m, color, n, A);
}

__attribute__((target("avx2"))) void mask_over_opaque_avx2_full(uint32_t* d, const uint32_t* under, const uint8_t* m, uint32_t color, int n, uint32_t A) {
    mask_over_opaque_avx2_as<false>(d, under, m, color, n, A);
}

__attribute__((target("avx2"))) void mask_blit_avx2_faint(const MaskBlit& b) { mask_blit_avx2<true>(b); }
__attribute__((target("avx2"))) void mask_blit_avx2_full(const MaskBlit& b) { mask_blit_avx2<false>(b); }

}  // namespace dw::kernels
