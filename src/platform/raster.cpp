#include "platform/raster.hpp"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace dw {
namespace {

// round(x / 255) for 0 <= x <= 255·255, without a division.
inline uint32_t div255(uint32_t x) {
    x += 128;
    return (x + (x >> 8)) >> 8;
}

inline uint32_t ch(uint32_t p, int shift) { return (p >> shift) & 0xffu; }

// The span of a horizontal run [x0, x1) on row y after clipping, or false.
inline bool clip_span(const Image& dst, int y, int& x0, int& x1) {
    const Rect c = dst.clip();
    if (y < c.y || y >= c.y + c.h) return false;
    x0 = std::max(x0, c.x);
    x1 = std::min(x1, c.x + c.w);
    return x0 < x1;
}

inline void fill_span(Image& dst, int y, int x0, int x1, uint32_t p) {
    if (!clip_span(dst, y, x0, x1)) return;
    dst.note_drawn({x0, y, x1 - x0, 1});
    std::fill(dst.row(y) + x0, dst.row(y) + x1, p);
}

// The rows [y0, y1) a fill may touch, within the clip.
inline int clip_top(const Image& dst, int64_t y0) { return int(std::max<int64_t>(y0, dst.clip().y)); }
inline int clip_bottom(const Image& dst, int64_t y1) { return int(std::min<int64_t>(y1, int64_t(dst.clip().y) + dst.clip().h)); }

// Squares of the largest circles and ellipses pass 64 bits: their arithmetic is done in 128.
using wide = unsigned __int128;

// floor(sqrt(v)) for any v below 2^64.
int64_t isqrt(wide v) {
    if (v == 0) return 0;
    wide r = wide(std::sqrt(double(v)));
    while (r * r > v) --r;
    while ((r + 1) * (r + 1) <= v) ++r;
    return int64_t(r);
}

// Blit kernels over one row of n pixels; a is the sprite-wide alpha.
void row_copy(uint32_t* d, const uint32_t* s, int n) { std::memcpy(d, s, size_t(n) * 4); }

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

using RowKernel = void (*)(uint32_t*, const uint32_t*, int, uint32_t);

RowKernel kernel_for(BlendPath path) {
    switch (path) {
        case BlendPath::Scalar: return row_over_opaque_scalar;
        case BlendPath::Sse2: return row_over_opaque_sse2;
        case BlendPath::Avx2: return row_over_opaque_avx2;
        case BlendPath::Avx512: return row_over_opaque_avx512;
    }
    return row_over_opaque_scalar;
}

// A mask row through a row kernel: a short stretch at a time is turned back into sprite pixels
// in a buffer that stays in the first-level cache, so the kernel's arithmetic (and its bytes)
// are the sprite's own while the mask is read from memory at one byte a pixel.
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

// One axis of a smooth scale: for each output index, a run of source taps and their 14-bit
// weights, summing to exactly 1 << 14.
constexpr int WBITS = 14, WONE = 1 << WBITS;

struct Axis {
    std::vector<int> start, count, offset;
    std::vector<int32_t> weight;
    // The same taps as pairs of neighbours (start, start + 1), for axes where no output reads
    // more than two: one pair start per output and its two weights packed for madd, four times
    // over so two outputs' weights load as one AVX2 vector. Empty when some output needs more.
    std::vector<int> pair_start;
    std::vector<int32_t> pair_weight;
};

void build_pairs(Axis& ax, int src) {
    ax.pair_start.clear();
    ax.pair_weight.clear();
    const size_t n = ax.start.size();
    if (src < 2) return;
    for (size_t i = 0; i < n; ++i)
        if (ax.count[i] > 2) return;
    ax.pair_start.resize(n);
    ax.pair_weight.resize(4 * n);
    for (size_t i = 0; i < n; ++i) {
        const int32_t* wt = &ax.weight[size_t(ax.offset[i])];
        int first = ax.start[i];
        int32_t w0 = wt[0], w1 = ax.count[i] == 2 ? wt[1] : 0;
        if (first + 1 >= src) {  // a lone last pixel: paired with the one before it, at weight 0
            --first;
            w1 = w0;
            w0 = 0;
        }
        ax.pair_start[i] = first;
        const int32_t packed = int32_t((uint32_t(w1) << 16) | uint32_t(w0));
        for (int k = 0; k < 4; ++k) ax.pair_weight[4 * i + size_t(k)] = packed;
    }
}

void build_axis(Axis& ax, int src, int dst) {
    ax.start.assign(size_t(dst), 0);
    ax.count.assign(size_t(dst), 0);
    ax.offset.assign(size_t(dst), 0);
    ax.weight.clear();
    for (int i = 0; i < dst; ++i) {
        ax.offset[size_t(i)] = int(ax.weight.size());
        if (dst > src) {
            // Centre aligned: position (i + 0.5)·src/dst − 0.5, in units of 1 / (2·dst).
            const int64_t num = (2 * int64_t(i) + 1) * src - dst, den = 2 * int64_t(dst);
            int64_t i0 = 0, w1 = 0;
            if (num > 0) {
                i0 = num / den;
                w1 = ((num % den) * WONE + den / 2) / den;
            }
            if (i0 >= src - 1) {
                i0 = src - 1;
                w1 = 0;
            }
            ax.start[size_t(i)] = int(i0);
            if (w1 == 0) {
                ax.count[size_t(i)] = 1;
                ax.weight.push_back(WONE);
            } else {
                ax.count[size_t(i)] = 2;
                ax.weight.push_back(int32_t(WONE - w1));
                ax.weight.push_back(int32_t(w1));
            }
        } else {
            // Area average of [i·src/dst, (i+1)·src/dst), in units of 1 / dst.
            const int64_t a = int64_t(i) * src, b = a + src;
            const int64_t j0 = a / dst, j1 = (b + dst - 1) / dst;
            auto cum = [&](int64_t p) { return (p * WONE + src / 2) / src; };
            ax.start[size_t(i)] = int(j0);
            ax.count[size_t(i)] = int(j1 - j0);
            for (int64_t j = j0; j < j1; ++j) {
                const int64_t lo = std::max(a, j * dst) - a, hi = std::min(b, (j + 1) * dst) - a;
                ax.weight.push_back(int32_t(cum(hi) - cum(lo)));
            }
        }
    }
}

// Both passes pair taps up for _mm_madd_epi16: channel values (<= 255) and weights (<= 2^14)
// fit signed 16-bit lanes, and the 32-bit sums are the exact integers of the plain formula.
inline __m128i tap_weights(int32_t w0, int32_t w1) { return _mm_set1_epi32(int((uint32_t(w1) << 16) | uint32_t(w0))); }

inline uint32_t pack_result(__m128i acc) {
    const __m128i v = _mm_srli_epi32(acc, WBITS);
    return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(v, v), v)));
}

// The plain formula, one channel at a time: what the vector paths must give.
void scale_row_horizontal_scalar(const uint32_t* s, uint32_t* d, int w, const Axis& ax) {
    for (int x = 0; x < w; ++x) {
        const int32_t* wt = &ax.weight[size_t(ax.offset[size_t(x)])];
        const uint32_t* sp = s + ax.start[size_t(x)];
        uint32_t out = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            uint32_t acc = WONE / 2;
            for (int k = 0; k < ax.count[size_t(x)]; ++k) acc += ((sp[k] >> shift) & 0xffu) * uint32_t(wt[k]);
            out |= std::min<uint32_t>(acc >> WBITS, 255) << shift;
        }
        d[x] = out;
    }
}

void scale_row_vertical_scalar(const uint8_t* const* rows, const int32_t* wt, int cnt, uint8_t* d, int n) {
    for (int i = 0; i < n; ++i) {
        uint32_t acc = WONE / 2;
        for (int k = 0; k < cnt; ++k) acc += uint32_t(rows[k][i]) * uint32_t(wt[k]);
        d[i] = uint8_t(std::min<uint32_t>(acc >> WBITS, 255));
    }
}

// One source row resampled across: output pixels [x0, w) from the row's taps.
void scale_row_horizontal(const uint32_t* s, uint32_t* d, int w, const Axis& ax, int x0 = 0) {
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

__attribute__((target("avx2"))) int scale_row_pairs_avx2(const uint32_t* s, uint32_t* d, int w, const Axis& ax) {
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const int* start = ax.pair_start.data();
    const int32_t* weight = ax.pair_weight.data();
    int x = 0;
    for (; x + 8 <= w; x += 8) {
        // Each vector holds two outputs (one per 128-bit half); packing keeps halves apart.
        const __m256i lo = _mm256_packs_epi32(two_outputs(s, start, weight, x), two_outputs(s, start, weight, x + 2));
        const __m256i hi = _mm256_packs_epi32(two_outputs(s, start, weight, x + 4), two_outputs(s, start, weight, x + 6));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x), _mm256_permutevar8x32_epi32(_mm256_packus_epi16(lo, hi), order));
    }
    return x;
}

// One output row as the weighted sum of cnt rows of n bytes each, from byte i on.
void scale_row_vertical(const uint8_t* const* rows, const int32_t* wt, int cnt, uint8_t* d, int n, int i = 0) {
    const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi32(WONE / 2);
    if (cnt == 1) {
        std::memcpy(d + i, rows[0] + i, size_t(n - i));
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

// The SSE2 row above, 32 bytes at a time; returns how far it got.
__attribute__((target("avx2"))) int scale_row_vertical_avx2(const uint8_t* const* rows, const int32_t* wt, int cnt, uint8_t* d, int n) {
    if (cnt == 1) return 0;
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

void scale_across(BlendPath path, const uint32_t* s, uint32_t* d, int w, const Axis& ax) {
    if (path == BlendPath::Scalar) return scale_row_horizontal_scalar(s, d, w, ax);
    const int done = path == BlendPath::Avx2 && !ax.pair_start.empty() ? scale_row_pairs_avx2(s, d, w, ax) : 0;
    scale_row_horizontal(s, d, w, ax, done);
}

void scale_down(BlendPath path, const uint8_t* const* rows, const int32_t* wt, int cnt, uint8_t* d, int n) {
    if (path == BlendPath::Scalar) return scale_row_vertical_scalar(rows, wt, cnt, d, n);
    const int done = path == BlendPath::Avx2 ? scale_row_vertical_avx2(rows, wt, cnt, d, n) : 0;
    scale_row_vertical(rows, wt, cnt, d, n, done);
}

void smooth_scale_on(BlendPath path, Image& dst, const Image& src, int w, int h);

}  // namespace

bool cpu_has_avx2() { return avx2(); }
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
    mask_row(kernel_for(path), d, m, pack(Rgba(c, 0)), n, uint32_t(std::clamp(alpha, 0, 255)));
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
    return m;
}

void blit_mask(Image& dst, const Mask& m, int x, int y, int alpha) {
    Overlap o;
    if (alpha <= 0 || !overlap(dst, m.w, m.h, x, y, o)) return;
    dst.note_drawn({o.dx, o.dy, o.w, o.h});
    const uint32_t A = uint32_t(std::min(alpha, 255)), color = pack(Rgba(m.color, 0));
    for (int j = 0; j < o.h; ++j) {
        uint32_t* d = dst.row(o.dy + j) + o.dx;
        const uint8_t* a = m.row(o.sy + j) + o.sx;
        if (dst.opaque()) mask_row(row_over_opaque, d, a, color, o.w, A);
        else mask_row(row_over_sprite, d, a, color, o.w, A);
    }
}

void fill_rect(Image& dst, Rect r, Rgba c) {
    const uint32_t p = pack(c);
    const int y0 = clip_top(dst, r.y), y1 = clip_bottom(dst, int64_t(r.y) + std::max(r.h, 0));
    for (int y = y0; y < y1; ++y) fill_span(dst, y, r.x, int(std::min<int64_t>(int64_t(r.x) + std::max(r.w, 0), INT32_MAX)), p);
}

void fill_pixel(Image& dst, int x, int y, Rgba c) {
    int x1 = x + 1;
    if (x < INT32_MAX && clip_span(dst, y, x, x1)) {
        dst.note_drawn({x, y, 1, 1});
        dst.row(y)[x] = pack(c);
    }
}

void fill_circle(Image& dst, int cx, int cy, int r, Rgba c) {
    if (r <= 0) return;
    const uint32_t p = pack(c);
    const wide rr4 = 4 * wide(r) * wide(r);
    const int y0 = clip_top(dst, int64_t(cy) - r), y1 = clip_bottom(dst, int64_t(cy) + r);
    for (int y = y0; y < y1; ++y) {
        const int64_t dy = 2 * int64_t(y) + 1 - 2 * int64_t(cy);  // |dy| < 2r on these rows
        const wide ady = wide(dy < 0 ? -dy : dy);
        const int64_t m = isqrt(rr4 - ady * ady);
        // |2x + 1 − 2cx| <= m
        const int64_t lo = 2 * int64_t(cx) - 1 - m, hi = 2 * int64_t(cx) - 1 + m;
        const int64_t x0 = lo >= 0 ? (lo + 1) / 2 : -((-lo) / 2);  // ceil(lo / 2)
        const int64_t x1 = (hi >= 0 ? hi / 2 : -((-hi + 1) / 2)) + 1;  // floor(hi / 2) + 1
        fill_span(dst, y, int(std::max<int64_t>(x0, INT32_MIN)), int(std::min<int64_t>(x1, INT32_MAX)), p);
    }
}

void fill_ellipse(Image& dst, Rect r, Rgba c) {
    if (r.w <= 0 || r.h <= 0) return;
    const uint32_t p = pack(c);
    const int64_t w = r.w, h = r.h;
    const wide ww = wide(w * w), hh = wide(h * h);
    const int y0 = clip_top(dst, r.y), y1 = clip_bottom(dst, int64_t(r.y) + h);
    for (int y = y0; y < y1; ++y) {
        const int64_t dy = 2 * int64_t(y) + 1 - 2 * int64_t(r.y) - h;  // |dy| < h on these rows
        const int64_t m = isqrt(ww * (hh - wide(dy * dy)) / hh);  // |2x + 1 − 2r.x − w| <= m
        const int64_t lo = 2 * int64_t(r.x) + w - 1 - m, hi = 2 * int64_t(r.x) + w - 1 + m;
        const int64_t x0 = lo >= 0 ? (lo + 1) / 2 : -((-lo) / 2);
        const int64_t x1 = (hi >= 0 ? hi / 2 : -((-hi + 1) / 2)) + 1;
        fill_span(dst, y, int(std::max<int64_t>(x0, INT32_MIN)), int(std::min<int64_t>(x1, INT32_MAX)), p);
    }
}

void fill_polygon(Image& dst, std::span<const PointF> pts, Rgba c) {
    const size_t n = pts.size();
    if (n < 3) return;
    double ymin = pts[0].y, ymax = pts[0].y;
    for (const auto& q : pts) {
        if (!std::isfinite(q.x) || !std::isfinite(q.y)) return;
        ymin = std::min(ymin, q.y);
        ymax = std::max(ymax, q.y);
    }
    const uint32_t p = pack(c);
    const Rect clip = dst.clip();
    // Rows clamped to the clip while still real numbers: a vertex 10^10 rows away costs nothing.
    const double top = clip.y, bottom = double(clip.y) + clip.h;
    const int y0 = int(std::clamp(std::ceil(ymin - 0.5), top, bottom));
    const int y1 = int(std::clamp(std::ceil(ymax - 0.5), top, bottom));
    // Kept between calls, like the scaler's tables: figures filled every frame allocate nothing.
    thread_local std::vector<double> xs;
    xs.reserve(n);
    for (int y = y0; y < y1; ++y) {
        const double yc = y + 0.5;
        xs.clear();
        for (size_t i = 0; i < n; ++i) {
            const PointF& a = pts[i];
            const PointF& b = pts[(i + 1) % n];
            if (!((a.y <= yc && yc < b.y) || (b.y <= yc && yc < a.y))) continue;
            double x = a.x + (yc - a.y) * (b.x - a.x) / (b.y - a.y);
            // An edge spanning more than a double holds: again with the wider exponent.
            if (!std::isfinite(x)) x = double(a.x + (yc - a.y) * ((long double)b.x - a.x) / ((long double)b.y - a.y));
            xs.push_back(x);
        }
        std::sort(xs.begin(), xs.end());
        for (size_t k = 0; k + 1 < xs.size(); k += 2) {
            // Pixels whose centres x + 0.5 lie in [xs[k], xs[k+1]).
            const double a = std::clamp(std::ceil(xs[k] - 0.5), -1.0, double(dst.width()));
            const double b = std::clamp(std::ceil(xs[k + 1] - 0.5), -1.0, double(dst.width()));
            fill_span(dst, y, int(a), int(b), p);
        }
    }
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

// The size of a w x h image turned by deg, and the 16.16 cosine and sine the turn samples with.
struct Turn {
    double c, s;
    int nw, nh;
    int64_t C, S;
};

Turn turn_for(int w, int h, double deg) {
    const double rad = deg * (M_PI / 180.0);
    const double c = std::cos(rad), s = std::sin(rad);
    const int nw = int(std::ceil(std::abs(w * c) + std::abs(h * s) - 1e-6));
    const int nh = int(std::ceil(std::abs(w * s) + std::abs(h * c) - 1e-6));
    return {c, s, std::max(nw, 0), std::max(nh, 0), std::llround(c * 65536.0), std::llround(s * 65536.0)};
}

void rotate_into(Image& out, const Image& src, double deg) {
    const int w = src.width(), h = src.height();
    const Turn tn = turn_for(w, h, deg);
    out.reset(tn.nw, tn.nh, false);
    if (src.empty()) return;
    // 16.16 fixed point; coordinates in half pixels so pixel centres are whole numbers.
    const int64_t C = tn.C, S = tn.S;
    const int64_t cx = int64_t(w) * 32768, cy = int64_t(h) * 32768;
    for (int j = 0; j < out.height(); ++j) {
        const int64_t yh = 2 * int64_t(j) + 1 - out.height();
        uint32_t* d = out.row(j);
        for (int i = 0; i < out.width(); ++i) {
            const int64_t xh = 2 * int64_t(i) + 1 - out.width();
            const int64_t sx = ((xh * C - yh * S) >> 1) + cx, sy = ((xh * S + yh * C) >> 1) + cy;
            const int64_t px = sx >> 16, py = sy >> 16;
            if (px >= 0 && py >= 0 && px < w && py < h) d[i] = src.row(int(py))[px];
        }
    }
}

Turned rotate_placed_into(Image& out, const Image& src, int cw, int ch, int ox, int oy, double deg) {
    const Turn tn = turn_for(cw, ch, deg);
    Turned r{tn.nw, tn.nh, {}};
    // The sprite's pixels that lie on the canvas, in canvas coordinates.
    const int x0 = std::max(ox, 0), y0 = std::max(oy, 0);
    const int x1 = int(std::min<int64_t>(int64_t(ox) + src.width(), cw));
    const int y1 = int(std::min<int64_t>(int64_t(oy) + src.height(), ch));
    if (x0 >= x1 || y0 >= y1 || tn.nw == 0 || tn.nh == 0) {
        out.reset(0, 0, false);
        r.part = {0, 0, 0, 0};
        return r;
    }
    // Bound the part by turning the sprite's corners forward (the sampling maps output to canvas
    // by the inverse turn), with two pixels to spare for the fixed-point rounding.
    double umin = 1e300, umax = -1e300, vmin = 1e300, vmax = -1e300;
    for (const int sx : {x0, x1})
        for (const int sy : {y0, y1}) {
            const double a = sx - cw / 2.0, b = sy - ch / 2.0;
            const double u = a * tn.c + b * tn.s, v = -a * tn.s + b * tn.c;
            umin = std::min(umin, u), umax = std::max(umax, u);
            vmin = std::min(vmin, v), vmax = std::max(vmax, v);
        }
    const int i0 = std::max(0, int(std::floor(umin + tn.nw / 2.0)) - 2);
    const int i1 = std::min(tn.nw, int(std::ceil(umax + tn.nw / 2.0)) + 2);
    const int j0 = std::max(0, int(std::floor(vmin + tn.nh / 2.0)) - 2);
    const int j1 = std::min(tn.nh, int(std::ceil(vmax + tn.nh / 2.0)) + 2);
    r.part = {i0, j0, std::max(i1 - i0, 0), std::max(j1 - j0, 0)};
    out.reset(r.part.w, r.part.h, false);
    // The same sampling as rotate_into over the canvas; a sprite pixel lands on a transparent
    // canvas unchanged unless it is fully transparent, which leaves the canvas's (0, 0, 0, 0).
    const int64_t cx = int64_t(cw) * 32768, cy = int64_t(ch) * 32768;
    for (int j = j0; j < j1; ++j) {
        const int64_t yh = 2 * int64_t(j) + 1 - tn.nh;
        uint32_t* d = out.row(j - j0);
        for (int i = i0; i < i1; ++i) {
            const int64_t xh = 2 * int64_t(i) + 1 - tn.nw;
            const int64_t sx = ((xh * tn.C - yh * tn.S) >> 1) + cx, sy = ((xh * tn.S + yh * tn.C) >> 1) + cy;
            const int64_t px = sx >> 16, py = sy >> 16;
            if (px < x0 || py < y0 || px >= x1 || py >= y1) continue;
            const uint32_t p = src.row(int(py - oy))[px - ox];
            if (src.opaque() || (p >> 24) != 0) d[i - i0] = p;
        }
    }
    return r;
}

Image rotate(const Image& src, double deg) {
    Image out;
    rotate_into(out, src, deg);
    return out;
}

void smooth_scale_into(Image& dst, const Image& src, int w, int h) {
    smooth_scale_on(avx2() ? BlendPath::Avx2 : BlendPath::Sse2, dst, src, w, h);
}

Image smooth_scale_on(BlendPath path, const Image& src, int w, int h) {
    Image out;
    smooth_scale_on(path, out, src, w, h);
    return out;
}

namespace {

void smooth_scale_on(BlendPath path, Image& dst, const Image& src, int w, int h) {
    w = std::max(w, 0);
    h = std::max(h, 0);
    dst.reset(w, h, src.opaque(), src.empty());
    if (src.empty() || w == 0 || h == 0) return;
    thread_local Axis across, down;
    thread_local Image ring;  // source rows already resampled across, by source row modulo its height
    thread_local std::vector<int> ring_row;
    thread_local std::vector<const uint8_t*> taps;
    const bool widen = w != src.width(), heighten = h != src.height();
    if (widen) {
        build_axis(across, src.width(), w);
        build_pairs(across, src.width());
    }
    if (!heighten) {
        for (int y = 0; y < h; ++y) {
            if (widen) scale_across(path, src.row(y), dst.row(y), w, across);
            else std::memcpy(dst.row(y), src.row(y), size_t(w) * 4);
        }
        return;
    }
    build_axis(down, src.height(), h);
    // Row by row, so the rows resampled across stay in cache until the rows below use them;
    // each source row is still resampled across exactly once, as a whole pass would.
    int slots = 1;
    for (int c : down.count) slots = std::max(slots, c);
    if (widen) {
        ring.reset(w, slots, src.opaque(), false);
        ring_row.assign(size_t(slots), -1);
    }
    const int* start = down.start.data();
    const int* count = down.count.data();
    for (int y = 0; y < h; ++y) {
        taps.clear();
        for (int k = 0; k < count[y]; ++k) {
            const int r = start[y] + k;
            if (!widen) {
                taps.push_back(reinterpret_cast<const uint8_t*>(src.row(r)));
                continue;
            }
            const int slot = r % slots;
            if (ring_row[size_t(slot)] != r) {
                scale_across(path, src.row(r), ring.row(slot), w, across);
                ring_row[size_t(slot)] = r;
            }
            taps.push_back(reinterpret_cast<const uint8_t*>(ring.row(slot)));
        }
        scale_down(path, taps.data(), &down.weight[size_t(down.offset[size_t(y)])], count[y], reinterpret_cast<uint8_t*>(dst.row(y)), w * 4);
    }
}

}  // namespace

Image smooth_scale(const Image& src, int w, int h) {
    Image out;
    smooth_scale_into(out, src, w, h);
    return out;
}

Image scale(const Image& src, int w, int h) {
    Image out(std::max(w, 0), std::max(h, 0), src.opaque());
    if (src.empty()) return out;
    for (int y = 0; y < out.height(); ++y) {
        const uint32_t* s = src.row(int(int64_t(y) * src.height() / h));
        uint32_t* d = out.row(y);
        for (int x = 0; x < out.width(); ++x) d[x] = s[int64_t(x) * src.width() / w];
    }
    return out;
}

}  // namespace dw
