// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The blend kernels sixteen pixels a vector with AVX-512BW, the row's last pixels through masks.
#include "raster/kernels/blend.hpp"

#include <immintrin.h>

#include <algorithm>

namespace dw::kernels {
namespace {

// Sixteen pixels at a time where the processor has AVX-512BW: the AVX2 kernel's arithmetic and
// skips, with the row's last pixels through masks instead of narrower code.
__attribute__((target("avx512f,avx512bw"))) inline __m512i div255_32x(__m512i x) {
    return _mm512_mulhi_epu16(_mm512_add_epi16(x, _mm512_set1_epi16(128)), _mm512_set1_epi16(257));
}

__attribute__((target("avx512f,avx512bw"))) inline __m512i over_16(__m512i sp, __m512i dp, __m512i a) {
    const __m512i low = _mm512_set1_epi16(0x00ff), na = _mm512_sub_epi16(_mm512_set1_epi16(255), a);
    const __m512i rb = div255_32x(_mm512_add_epi16(_mm512_mullo_epi16(_mm512_and_si512(sp, low), a),
                                                   _mm512_mullo_epi16(_mm512_and_si512(dp, low), na)));
    const __m512i ga = div255_32x(_mm512_add_epi16(_mm512_mullo_epi16(_mm512_srli_epi16(sp, 8), a),
                                                   _mm512_mullo_epi16(_mm512_srli_epi16(dp, 8), na)));
    // rb | ga << 8 | opaque alpha in one instruction.
    return _mm512_ternarylogic_epi32(rb, _mm512_slli_epi16(ga, 8), _mm512_set1_epi32(int(0xff000000u)), 0xfe);
}

}  // namespace

__attribute__((target("avx512f,avx512bw"))) void row_over_opaque_avx512(uint32_t* d, const uint32_t* s, int n, uint32_t A) {
    // Bytes 3, -1, 3, -1, 7, -1, 7, -1, ... in every 128-bit lane: each pixel's alpha twice.
    const __m512i spread = _mm512_set4_epi32(int(0xff0fff0fu), int(0xff0bff0bu), int(0xff07ff07u), int(0xff03ff03u));
    const __m512i alpha = _mm512_set1_epi32(int(0xff000000u)), a16 = _mm512_set1_epi16(short(A));
    const bool wide = A != 255;
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m512i sp = _mm512_loadu_si512(s + i);
        if (!_mm512_test_epi32_mask(sp, alpha)) continue;
        __m512i a = _mm512_shuffle_epi8(sp, spread);
        if (wide) {
            a = div255_32x(_mm512_mullo_epi16(a, a16));
            if (!_mm512_test_epi32_mask(a, a)) continue;
        }
        _mm512_storeu_si512(d + i, over_16(sp, _mm512_loadu_si512(d + i), a));
    }
    if (i < n) {
        // Pixels of no alpha are left untouched here, as the scalar tail of the other paths does.
        const __mmask16 in_row = __mmask16((1u << (n - i)) - 1);
        const __m512i sp = _mm512_maskz_loadu_epi32(in_row, s + i);
        __m512i a = _mm512_shuffle_epi8(sp, spread);
        if (wide) a = div255_32x(_mm512_mullo_epi16(a, a16));
        const __mmask16 keep = _mm512_test_epi32_mask(a, a);
        if (keep) _mm512_mask_storeu_epi32(d + i, keep, over_16(sp, _mm512_maskz_loadu_epi32(keep, d + i), a));
    }
}

namespace {

// The AVX2 mask kernel's arithmetic (one multiply a channel, around the colour) on sixteen
// pixels a vector.
struct MaskInk512 {
    __m512i crb, cga, krb, kga;
};

__attribute__((target("avx512f,avx512bw"))) inline MaskInk512 mask_ink512(uint32_t color) {
    const uint32_t rb = color & 0x00ff00ffu, ga = (color >> 8) & 0xffu;
    return {_mm512_set1_epi32(int(rb)), _mm512_set1_epi32(int(ga)), _mm512_set1_epi32(int(rb * 255 + 0x00800080u)),
            _mm512_set1_epi32(int(ga * 255 + 0x00800080u))};
}

__attribute__((target("avx512f,avx512bw"))) inline __m512i mask_over_16(__m512i na, __m512i dp, const MaskInk512& ink) {
    const __m512i low = _mm512_set1_epi16(0x00ff), m257 = _mm512_set1_epi16(257);
    const __m512i rb = _mm512_mulhi_epu16(
        _mm512_add_epi16(_mm512_mullo_epi16(_mm512_sub_epi16(_mm512_and_si512(dp, low), ink.crb), na), ink.krb), m257);
    const __m512i ga = _mm512_mulhi_epu16(
        _mm512_add_epi16(_mm512_mullo_epi16(_mm512_sub_epi16(_mm512_srli_epi16(dp, 8), ink.cga), na), ink.kga), m257);
    // rb | ga << 8 | opaque alpha in one instruction.
    return _mm512_ternarylogic_epi32(rb, _mm512_slli_epi16(ga, 8), _mm512_set1_epi32(int(0xff000000u)), 0xfe);
}

// Sixteen alpha bytes, each in both 16-bit lanes of its pixel.
__attribute__((target("avx512f,avx512bw"))) inline __m512i spread(__m128i m16) {
    // The zero-masked forms: GCC 12 warns of the plain ones' undefined upper operand.
    const __m512i a = _mm512_maskz_cvtepu8_epi32(0xffff, m16);
    return _mm512_or_si512(a, _mm512_maskz_slli_epi32(0xffff, a, 16));
}

template <bool wide>
__attribute__((target("avx512f,avx512bw"), always_inline)) inline void mask_row_avx512(uint32_t* d, const uint32_t* under, const uint8_t* m,
                                                                                      int n, const MaskInk512& ink, __m512i a16) {
    const __m512i full = _mm512_set1_epi16(255);
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i m16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + i));
        if (_mm_testz_si128(m16, m16)) {
            if (under != d) _mm512_storeu_si512(d + i, _mm512_loadu_si512(under + i));
            continue;
        }
        __m512i a = spread(m16);
        if constexpr (wide) {
            a = div255_32x(_mm512_mullo_epi16(a, a16));
            if (!_mm512_test_epi32_mask(a, a)) {
                if (under != d) _mm512_storeu_si512(d + i, _mm512_loadu_si512(under + i));
                continue;
            }
        }
        _mm512_storeu_si512(d + i, mask_over_16(_mm512_sub_epi16(full, a), _mm512_loadu_si512(under + i), ink));
    }
    if (i < n) {
        // The last pixels through masks: the formula leaves a pixel of no alpha exactly as it
        // was, so every lane in the row may go through it.
        const __mmask16 in_row = __mmask16((1u << (n - i)) - 1);
        __m512i a = spread(_mm512_maskz_extracti32x4_epi32(0xf, _mm512_maskz_loadu_epi8(__mmask64(in_row), m + i), 0));
        if constexpr (wide) a = div255_32x(_mm512_mullo_epi16(a, a16));
        if (under != d || _mm512_test_epi32_mask(a, a)) {
            const __m512i dp = _mm512_maskz_loadu_epi32(in_row, under + i);
            _mm512_mask_storeu_epi32(d + i, in_row, mask_over_16(_mm512_sub_epi16(full, a), dp, ink));
        }
    }
}

template <bool wide>
__attribute__((target("avx512f,avx512bw"))) void mask_over_opaque_avx512_as(uint32_t* d, const uint32_t* under, const uint8_t* m,
                                                                            uint32_t color, int n, uint32_t A) {
    mask_row_avx512<wide>(d, under, m, n, mask_ink512(color), _mm512_set1_epi16(short(A)));
    _mm256_zeroupper();
}

// The same with sixteen pixels a vector.
template <bool wide>
__attribute__((target("avx512f,avx512bw"))) void mask_blit_avx512(const MaskBlit& b) {
    const MaskInk512 ink = mask_ink512(b.color);
    const __m512i a16 = _mm512_set1_epi16(short(b.A));
    uint32_t* d = b.d;
    const uint8_t* a = b.a;
    if (!b.runs) {
        for (int j = 0; j < b.h; ++j, d += b.d_step, a += b.a_step) mask_row_avx512<wide>(d, d, a, b.w, ink, a16);
    } else {
        for (int j = 0; j < b.h; ++j, d += b.d_step, a += b.a_step)
            for (int r = b.first[j], end = b.first[j + 1]; r < end; ++r) {
                const int x0 = std::max(b.runs[r].x0 - b.sx, 0), x1 = std::min(b.runs[r].x1 - b.sx, b.w);
                if (x0 < x1) mask_row_avx512<wide>(d + x0, d + x0, a + x0, x1 - x0, ink, a16);
            }
    }
    _mm256_zeroupper();
}

}  // namespace

__attribute__((target("avx512f,avx512bw"))) void mask_over_opaque_avx512(uint32_t* d, const uint32_t* under, const uint8_t* m, uint32_t color, int n, uint32_t A) {
    if (A != 255) mask_over_opaque_avx512_as<true>(d, under, m, color, n, A);
    else mask_over_opaque_avx512_as<false>(d, under, m, color, n, A);
}

__attribute__((target("avx512f,avx512bw"))) void mask_over_opaque_avx512_faint(uint32_t* d, const uint32_t* under, const uint8_t* m, uint32_t color, int n, uint32_t A) {
    mask_over_opaque_avx512_as<true>(d, under, m, color, n, A);
}

__attribute__((target("avx512f,avx512bw"))) void mask_over_opaque_avx512_full(uint32_t* d, const uint32_t* under, const uint8_t* m, uint32_t color, int n, uint32_t A) {
    mask_over_opaque_avx512_as<false>(d, under, m, color, n, A);
}

__attribute__((target("avx512f,avx512bw"))) void mask_blit_avx512_faint(const MaskBlit& b) { mask_blit_avx512<true>(b); }
__attribute__((target("avx512f,avx512bw"))) void mask_blit_avx512_full(const MaskBlit& b) { mask_blit_avx512<false>(b); }

}  // namespace dw::kernels
