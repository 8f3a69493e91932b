// Blits: the blend kernels onto an opaque target (scalar, SSE2, AVX2, AVX-512BW, chosen by
// processor, all giving the scalar bytes), sprite onto sprite, multiply, and masks.
#include "raster/raster.hpp"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

namespace dw {
namespace {

// round(x / 255) for 0 <= x <= 255·255, without a division.
inline uint32_t div255(uint32_t x) {
    x += 128;
    return (x + (x >> 8)) >> 8;
}

inline uint32_t ch(uint32_t p, int shift) { return (p >> shift) & 0xffu; }

// Blit kernels over one row of n pixels; a is the sprite-wide alpha.
void row_copy(uint32_t* d, const uint32_t* s, int n) { copy_row(d, s, n); }

void row_over_opaque_scalar(uint32_t* d, const uint32_t* s, int n, uint32_t A) {
    for (int i = 0; i < n; ++i) {
        const uint32_t sp = s[i];
        uint32_t a = sp >> 24;
        if (A != 255) a = div255(a * A);
        if (a == 0) continue;
        const uint32_t dp = d[i], na = 255 - a;
        const uint32_t r = div255(ch(sp, 16) * a + ch(dp, 16) * na);
        const uint32_t g = div255(ch(sp, 8) * a + ch(dp, 8) * na);
        const uint32_t b = div255(ch(sp, 0) * a + ch(dp, 0) * na);
        d[i] = 0xff000000u | (r << 16) | (g << 8) | b;
    }
}

// The same arithmetic on 4 (SSE2) or 8 (AVX2) pixels at once, in 16-bit lanes: every
// intermediate fits (s·a + d·(255 − a) <= 255·255), so the bytes equal the scalar path's.
inline __m128i div255_16(__m128i x) {
    x = _mm_add_epi16(x, _mm_set1_epi16(128));
    return _mm_srli_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), 8);
}

inline __m128i over_half(__m128i s16, __m128i d16, __m128i a16, bool wide_alpha) {
    __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s16, 0xff), 0xff);
    if (wide_alpha) a = div255_16(_mm_mullo_epi16(a, a16));
    const __m128i na = _mm_sub_epi16(_mm_set1_epi16(255), a);
    return div255_16(_mm_add_epi16(_mm_mullo_epi16(s16, a), _mm_mullo_epi16(d16, na)));
}

void row_over_opaque_sse2(uint32_t* d, const uint32_t* s, int n, uint32_t A) {
    const __m128i zero = _mm_setzero_si128(), alpha = _mm_set1_epi32(int(0xff000000u)), a16 = _mm_set1_epi16(short(A));
    const bool wide = A != 255;
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i sp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(sp, alpha), zero)) == 0xffff) continue;
        const __m128i dp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        const __m128i lo = over_half(_mm_unpacklo_epi8(sp, zero), _mm_unpacklo_epi8(dp, zero), a16, wide);
        const __m128i hi = over_half(_mm_unpackhi_epi8(sp, zero), _mm_unpackhi_epi8(dp, zero), a16, wide);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_or_si128(_mm_packus_epi16(lo, hi), alpha));
    }
    row_over_opaque_scalar(d + i, s + i, n - i, A);
}

// round(x / 255) for 16-bit lanes x <= 255·255: (x + 128)·257 >> 16 equals the scalar
// ((x + 128) + ((x + 128) >> 8)) >> 8 for every such x.
__attribute__((target("avx2"))) inline __m256i div255_16x(__m256i x) {
    return _mm256_mulhi_epu16(_mm256_add_epi16(x, _mm256_set1_epi16(128)), _mm256_set1_epi16(257));
}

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

bool avx2() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

bool avx512() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0;
    }();
    return has;
}

void row_over_opaque(uint32_t* d, const uint32_t* s, int n, uint32_t A) {
    if (avx512()) row_over_opaque_avx512(d, s, n, A);
    else if (avx2()) row_over_opaque_avx2(d, s, n, A);
    else row_over_opaque_sse2(d, s, n, A);
}

// A mask row through a sprite kernel (targets with alpha): a short stretch at a time is turned
// back into sprite pixels in a buffer that stays in the first-level cache.
template <typename Kernel>
void mask_row(Kernel kernel, uint32_t* d, const uint8_t* m, uint32_t color, int n, uint32_t A) {
    constexpr int CHUNK = 256;
    alignas(64) uint32_t buf[CHUNK];
    for (int i = 0; i < n; i += CHUNK) {
        const int k = std::min(CHUNK, n - i);
        for (int j = 0; j < k; ++j) buf[j] = (uint32_t(m[i + j]) << 24) | color;
        kernel(d + i, buf, k, A);
    }
}

// Mask rows onto an opaque target, straight from the alpha bytes: the sprite kernels'
// arithmetic with the colour held in registers, so the bytes are the sprite's own blit while
// nothing but the mask and the target is read. color is 0x00RRGGBB. The target's pixels are
// read from `under` (d itself, or the pixels d is to be restored from: restoring and blending
// in one pass, so d is written once and never read).
inline void copy_pixels(uint32_t* d, const uint32_t* under, int n) {
    if (under != d) std::memcpy(d, under, size_t(n) * 4);
}

void mask_over_opaque_scalar(uint32_t* d, const uint32_t* under, const uint8_t* m, uint32_t color, int n, uint32_t A) {
    const uint32_t cr = ch(color, 16), cg = ch(color, 8), cb = ch(color, 0);
    for (int i = 0; i < n; ++i) {
        uint32_t a = m[i];
        if (A != 255) a = div255(a * A);
        const uint32_t dp = under[i];
        if (a == 0) {
            d[i] = dp;
            continue;
        }
        const uint32_t na = 255 - a;
        const uint32_t r = div255(cr * a + ch(dp, 16) * na);
        const uint32_t g = div255(cg * a + ch(dp, 8) * na);
        const uint32_t b = div255(cb * a + ch(dp, 0) * na);
        d[i] = 0xff000000u | (r << 16) | (g << 8) | b;
    }
}

void mask_over_opaque_sse2(uint32_t* d, const uint32_t* under, const uint8_t* m, uint32_t color, int n, uint32_t A) {
    const __m128i zero = _mm_setzero_si128(), alpha = _mm_set1_epi32(int(0xff000000u)), a16 = _mm_set1_epi16(short(A));
    const __m128i c16 = _mm_unpacklo_epi8(_mm_set1_epi32(int(color)), zero);  // two pixels' channels
    const __m128i full = _mm_set1_epi16(255);
    const bool wide = A != 255;
    auto half = [&](__m128i a, __m128i d16) {
        if (wide) a = div255_16(_mm_mullo_epi16(a, a16));
        const __m128i na = _mm_sub_epi16(full, a);
        return div255_16(_mm_add_epi16(_mm_mullo_epi16(c16, a), _mm_mullo_epi16(d16, na)));
    };
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        uint32_t four;
        std::memcpy(&four, m + i, 4);
        if (four == 0) {
            copy_pixels(d + i, under + i, 4);
            continue;
        }
        // Each pixel's alpha in all four of its 16-bit lanes.
        const __m128i a8 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(four)), zero);
        const __m128i a32 = _mm_unpacklo_epi16(a8, a8);
        const __m128i dp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(under + i));
        const __m128i lo = half(_mm_unpacklo_epi32(a32, a32), _mm_unpacklo_epi8(dp, zero));
        const __m128i hi = half(_mm_unpackhi_epi32(a32, a32), _mm_unpackhi_epi8(dp, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_or_si128(_mm_packus_epi16(lo, hi), alpha));
    }
    mask_over_opaque_scalar(d + i, under + i, m + i, color, n - i, A);
}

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

void mask_over_opaque_avx2(uint32_t* d, const uint32_t* under, const uint8_t* m, uint32_t color, int n, uint32_t A) {
    if (A != 255) mask_over_opaque_avx2_as<true>(d, under, m, color, n, A);
    else mask_over_opaque_avx2_as<false>(d, under, m, color, n, A);
}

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

void mask_over_opaque_avx512(uint32_t* d, const uint32_t* under, const uint8_t* m, uint32_t color, int n, uint32_t A) {
    if (A != 255) mask_over_opaque_avx512_as<true>(d, under, m, color, n, A);
    else mask_over_opaque_avx512_as<false>(d, under, m, color, n, A);
}

using MaskKernel = void (*)(uint32_t*, const uint32_t*, const uint8_t*, uint32_t, int, uint32_t);

// Chosen once: a glow is a few dozen rows of a few runs each, and asking the processor's
// features on every run cost more than a short run's pixels.
MaskKernel mask_kernel(uint32_t A) {
    static const MaskKernel faint = avx512() ? mask_over_opaque_avx512_as<true> : avx2() ? mask_over_opaque_avx2_as<true> : mask_over_opaque_sse2;
    static const MaskKernel full = avx512() ? mask_over_opaque_avx512_as<false> : avx2() ? mask_over_opaque_avx2_as<false> : mask_over_opaque_sse2;
    return A != 255 ? faint : full;
}

void mask_over_opaque(uint32_t* d, const uint32_t* under, const uint8_t* m, uint32_t color, int n, uint32_t A) {
    mask_kernel(A)(d, under, m, color, n, A);
}

// A mask's overlap with an opaque target, blended in place: h rows of w pixels from d and a, each
// row only in its runs (all of it when runs is null; runs in mask columns, sx its first column).
struct MaskBlit {
    uint32_t* d;
    std::ptrdiff_t d_step;
    const uint8_t* a;
    int a_step, w, h, sx;
    const Mask::Run* runs;
    const int* first;
    uint32_t color, A;
};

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

void mask_blit_by_row(const MaskBlit& b) {
    const MaskKernel kernel = mask_kernel(b.A);
    uint32_t* d = b.d;
    const uint8_t* a = b.a;
    if (!b.runs) {
        for (int j = 0; j < b.h; ++j, d += b.d_step, a += b.a_step) kernel(d, d, a, b.color, b.w, b.A);
        return;
    }
    for (int j = 0; j < b.h; ++j, d += b.d_step, a += b.a_step)
        for (int r = b.first[j], end = b.first[j + 1]; r < end; ++r) {
            const int x0 = std::max(b.runs[r].x0 - b.sx, 0), x1 = std::min(b.runs[r].x1 - b.sx, b.w);
            if (x0 < x1) kernel(d + x0, d + x0, a + x0, b.color, x1 - x0, b.A);
        }
}

using MaskBlitKernel = void (*)(const MaskBlit&);

MaskBlitKernel mask_blit_kernel(uint32_t A) {
    if (avx512()) return A != 255 ? mask_blit_avx512<true> : mask_blit_avx512<false>;
    if (avx2()) return A != 255 ? mask_blit_avx2<true> : mask_blit_avx2<false>;
    return mask_blit_by_row;
}

void row_over_sprite(uint32_t* d, const uint32_t* s, int n, uint32_t A) {
    for (int i = 0; i < n; ++i) {
        const uint32_t sp = s[i];
        uint32_t a = sp >> 24;
        if (A != 255) a = div255(a * A);
        if (a == 0) continue;
        const uint32_t dp = d[i], da = dp >> 24;
        if (da == 0) {
            d[i] = (a << 24) | (sp & 0xffffffu);
            continue;
        }
        // Porter–Duff over with exact integer weights: equal colours stay equal.
        const uint32_t ws = a * 255, wd = da * (255 - a), den = ws + wd;
        const uint32_t oa = (den + 127) / 255;
        if ((sp & 0xffffffu) == (dp & 0xffffffu)) {
            d[i] = (oa << 24) | (sp & 0xffffffu);
            continue;
        }
        const uint32_t half = den / 2;
        const uint32_t r = (ch(sp, 16) * ws + ch(dp, 16) * wd + half) / den;
        const uint32_t g = (ch(sp, 8) * ws + ch(dp, 8) * wd + half) / den;
        const uint32_t b = (ch(sp, 0) * ws + ch(dp, 0) * wd + half) / den;
        d[i] = (oa << 24) | (r << 16) | (g << 8) | b;
    }
}

void row_multiply(uint32_t* d, const uint32_t* s, int n) {
    for (int i = 0; i < n; ++i) {
        const uint32_t sp = s[i], dp = d[i];
        d[i] = (div255(ch(dp, 24) * ch(sp, 24)) << 24) | (div255(ch(dp, 16) * ch(sp, 16)) << 16) |
               (div255(ch(dp, 8) * ch(sp, 8)) << 8) | div255(ch(dp, 0) * ch(sp, 0));
    }
}

// The overlap of src placed at (x, y) with dst, in both images' coordinates.
struct Overlap {
    int dx, dy, sx, sy, w, h;
};

bool overlap(const Image& dst, int src_w, int src_h, int x, int y, Overlap& o) {
    const Rect c = dst.clip();
    o.dx = std::max(x, c.x);
    o.dy = std::max(y, c.y);
    const int x1 = int(std::min<int64_t>(int64_t(x) + src_w, int64_t(c.x) + c.w));
    const int y1 = int(std::min<int64_t>(int64_t(y) + src_h, int64_t(c.y) + c.h));
    o.w = x1 - o.dx;
    o.h = y1 - o.dy;
    if (o.w <= 0 || o.h <= 0) return false;
    // Only now: a sprite that meets the target starts less than its own size before the clip.
    o.sx = o.dx - x;
    o.sy = o.dy - y;
    return true;
}

}  // namespace

bool cpu_has_avx2() { return avx2(); }

void copy_row(uint32_t* d, const uint32_t* s, int n) {
    if (n > 0) std::memcpy(d, s, size_t(n) * 4);
}
bool cpu_has_avx512() { return avx512(); }

void blend_row_over_opaque(BlendPath path, uint32_t* d, const uint32_t* s, int n, int alpha) {
    const uint32_t A = uint32_t(std::clamp(alpha, 0, 255));
    switch (path) {
        case BlendPath::Scalar: row_over_opaque_scalar(d, s, n, A); break;
        case BlendPath::Sse2: row_over_opaque_sse2(d, s, n, A); break;
        case BlendPath::Avx2: row_over_opaque_avx2(d, s, n, A); break;
        case BlendPath::Avx512: row_over_opaque_avx512(d, s, n, A); break;
    }
}

void blend_mask_row_over_opaque(BlendPath path, uint32_t* d, const uint8_t* m, Rgb c, int n, int alpha) {
    blend_mask_row_from(path, d, d, m, c, n, alpha);
}

void blend_mask_row_from(BlendPath path, uint32_t* d, const uint32_t* under, const uint8_t* m, Rgb c, int n, int alpha) {
    const uint32_t A = uint32_t(std::clamp(alpha, 0, 255)), color = pack(Rgba(c, 0));
    switch (path) {
        case BlendPath::Scalar: mask_over_opaque_scalar(d, under, m, color, n, A); break;
        case BlendPath::Sse2: mask_over_opaque_sse2(d, under, m, color, n, A); break;
        case BlendPath::Avx2: mask_over_opaque_avx2(d, under, m, color, n, A); break;
        case BlendPath::Avx512: mask_over_opaque_avx512(d, under, m, color, n, A); break;
    }
}

void blend_mask_row_from(uint32_t* d, const uint32_t* under, const uint8_t* m, Rgb c, int n, int alpha) {
    if (n > 0) mask_over_opaque(d, under, m, pack(Rgba(c, 0)), n, uint32_t(std::clamp(alpha, 0, 255)));
}

std::optional<Mask> mask_of(const Image& sprite) {
    if (sprite.opaque()) return std::nullopt;
    Mask m;
    m.w = sprite.width();
    m.h = sprite.height();
    m.alpha.resize(size_t(m.w) * size_t(m.h));
    bool seen = false;
    uint32_t color = 0;
    for (int y = 0; y < m.h; ++y) {
        const uint32_t* s = sprite.row(y);
        uint8_t* a = m.alpha.data() + size_t(y) * size_t(m.w);
        for (int x = 0; x < m.w; ++x) {
            a[x] = uint8_t(s[x] >> 24);
            if (a[x] == 0) continue;  // a transparent pixel's colour is never seen
            if (!seen) color = s[x] & 0xffffffu, seen = true;
            else if ((s[x] & 0xffffffu) != color) return std::nullopt;
        }
    }
    const Rgba c = unpack(color);
    m.color = {c.r, c.g, c.b};
    // A gap shorter than this costs less to blend through (nothing is added there) than to
    // step over. Runs start and end on multiples of 16 pixels, so the kernels, sixteen or eight
    // pixels at a time, rarely meet a ragged tail.
    constexpr int BRIDGE = 48, ALIGN = 16;
    m.first_run.reserve(size_t(m.h) + 1);
    for (int y = 0; y < m.h; ++y) {
        m.first_run.push_back(int(m.runs.size()));
        const uint8_t* a = m.row(y);
        for (int x = 0; x < m.w;) {
            while (x < m.w && a[x] == 0) ++x;
            if (x == m.w) break;
            int end = x;
            while (end < m.w && a[end] != 0) ++end;
            const int x0 = x / ALIGN * ALIGN, x1 = std::min(m.w, (end + ALIGN - 1) / ALIGN * ALIGN);
            if (int(m.runs.size()) > m.first_run.back() && x0 - m.runs.back().x1 < BRIDGE) m.runs.back().x1 = x1;
            else m.runs.push_back({x0, x1});
            x = x1;
        }
    }
    m.first_run.push_back(int(m.runs.size()));
    // Stepping from run to run costs a little on every row: worth it only where a good part of
    // the mask is clear (a bank of mist, not a glow's round corners).
    int64_t covered = 0;
    for (const Mask::Run& r : m.runs) covered += r.x1 - r.x0;
    if (covered * 8 > int64_t(m.w) * m.h * 7) {
        m.runs.clear();
        m.first_run.clear();
    }
    return m;
}

void blit_mask(Image& dst, const Mask& m, int x, int y, int alpha) {
    Overlap o;
    if (alpha <= 0 || !overlap(dst, m.w, m.h, x, y, o)) return;
    dst.note_drawn({o.dx, o.dy, o.w, o.h});
    const uint32_t A = uint32_t(std::min(alpha, 255)), color = pack(Rgba(m.color, 0));
    if (!dst.opaque()) {
        for (int j = 0; j < o.h; ++j) mask_row(row_over_sprite, dst.row(o.dy + j) + o.dx, m.row(o.sy + j) + o.sx, color, o.w, A);
        return;
    }
    // Only the runs with alpha, where the mask has them: a pixel of none keeps the target's.
    const bool by_runs = !m.first_run.empty();
    const MaskBlit b{dst.row(o.dy) + o.dx, dst.stride(), m.row(o.sy) + o.sx, m.w, o.w, o.h, o.sx,
                     by_runs ? m.runs.data() : nullptr, by_runs ? m.first_run.data() + o.sy : nullptr, color, A};
    mask_blit_kernel(A)(b);
}

void blit(Image& dst, const Image& src, int x, int y, int alpha) {
    Overlap o;
    if (alpha <= 0 || !overlap(dst, src.width(), src.height(), x, y, o)) return;
    dst.note_drawn({o.dx, o.dy, o.w, o.h});
    const uint32_t A = uint32_t(std::min(alpha, 255));
    for (int j = 0; j < o.h; ++j) {
        uint32_t* d = dst.row(o.dy + j) + o.dx;
        const uint32_t* s = src.row(o.sy + j) + o.sx;
        if (src.opaque() && A == 255)
            row_copy(d, s, o.w);
        else if (src.opaque())
            dst.opaque() ? row_over_opaque(d, s, o.w, A) : row_over_sprite(d, s, o.w, A);
        else if (dst.opaque())
            row_over_opaque(d, s, o.w, A);
        else
            row_over_sprite(d, s, o.w, A);
    }
}

void blit_multiply(Image& dst, const Image& src, int x, int y) {
    Overlap o;
    if (!overlap(dst, src.width(), src.height(), x, y, o)) return;
    dst.note_drawn({o.dx, o.dy, o.w, o.h});
    for (int j = 0; j < o.h; ++j) row_multiply(dst.row(o.dy + j) + o.dx, src.row(o.sy + j) + o.sx, o.w);
}

}  // namespace dw
