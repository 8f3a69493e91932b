// Smooth scaling (area averaging down, bilinear up, 14-bit weights; SSE2 and AVX2 paths give
// the plain formula's bytes) and plain scaling.
#include "raster/raster.hpp"

#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace dw {
namespace {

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
    // Each output's second weight, doubled (as two_tap_mix() takes it), in four 16-bit lanes, and
    // for each group of eight outputs from the first, whether their pairs start on eight
    // neighbouring pixels (most of a grown row).
    std::vector<int16_t> pair_w1;
    std::vector<uint8_t> pair_run;
    // For axes that shrink by up to about three, where no output reads more than four: each
    // output's taps as four neighbours from quad_start (weight 0 where a tap is not its own),
    // the first two weights and the last two packed for madd, four times over as above. Empty
    // where pairs serve or some output needs more.
    std::vector<int> quad_start;
    std::vector<int32_t> quad_weight_lo, quad_weight_hi;
};

void build_pairs(Axis& ax, int src) {
    ax.pair_start.clear();
    ax.pair_weight.clear();
    ax.pair_w1.clear();
    ax.pair_run.clear();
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
    ax.pair_w1.resize(4 * n);
    for (size_t i = 0; i < n; ++i)
        for (size_t k = 0; k < 4; ++k) ax.pair_w1[4 * i + k] = int16_t(2 * std::min(ax.pair_weight[4 * i] >> 16, WONE - 1));
    ax.pair_run.assign(n / 8, 0);
    for (size_t g = 0; g < n / 8; ++g) {
        bool run = true;
        // A whole second weight (a lone last pixel, or 2^14 rounded up) does not fit doubled.
        for (size_t k = 0; k < 8; ++k) run = run && (ax.pair_weight[4 * (8 * g + k)] >> 16) < WONE;
        for (size_t k = 1; k < 8; ++k) run = run && ax.pair_start[8 * g + k] == ax.pair_start[8 * g] + int(k);
        ax.pair_run[g] = run;
    }
}

void build_quads(Axis& ax, int src) {
    ax.quad_start.clear();
    ax.quad_weight_lo.clear();
    ax.quad_weight_hi.clear();
    const size_t n = ax.start.size();
    if (src < 4 || !ax.pair_start.empty()) return;
    for (size_t i = 0; i < n; ++i)
        if (ax.count[i] > 4) return;
    ax.quad_start.resize(n);
    ax.quad_weight_lo.resize(4 * n);
    ax.quad_weight_hi.resize(4 * n);
    for (size_t i = 0; i < n; ++i) {
        // Near the end the four start earlier, so no load reads past the row.
        const int first = std::min(ax.start[i], src - 4);
        uint32_t w[4] = {0, 0, 0, 0};
        for (int k = 0; k < ax.count[i]; ++k) w[ax.start[i] + k - first] = uint32_t(ax.weight[size_t(ax.offset[i] + k)]);
        ax.quad_start[i] = first;
        for (int k = 0; k < 4; ++k) {
            ax.quad_weight_lo[4 * i + size_t(k)] = int32_t((w[1] << 16) | w[0]);
            ax.quad_weight_hi[4 * i + size_t(k)] = int32_t((w[3] << 16) | w[2]);
        }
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

// One output row as the weighted sum of cnt rows of n bytes each, from byte i on.
void scale_row_vertical(const uint8_t* const* rows, const int32_t* wt, int cnt, uint8_t* d, int n, int i = 0) {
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

void scale_across(BlendPath path, const uint32_t* s, uint32_t* d, int w, const Axis& ax) {
    if (path == BlendPath::Scalar) return scale_row_horizontal_scalar(s, d, w, ax);
    int done = 0;
    if (path == BlendPath::Avx2 && !ax.pair_start.empty()) done = scale_row_pairs_avx2(s, d, w, ax);
    else if (path == BlendPath::Avx2 && !ax.quad_start.empty()) done = scale_row_quads_avx2(s, d, w, ax);
    scale_row_horizontal(s, d, w, ax, done);
}

void scale_down(BlendPath path, const uint8_t* const* rows, const int32_t* wt, int cnt, uint8_t* d, int n) {
    if (path == BlendPath::Scalar) return scale_row_vertical_scalar(rows, wt, cnt, d, n);
    const int done = path == BlendPath::Avx2 ? scale_row_vertical_avx2(rows, wt, cnt, d, n) : 0;
    scale_row_vertical(rows, wt, cnt, d, n, done);
}

}  // namespace

// A resampling under way: its axes and the source rows already resampled across, by source
// row modulo the ring's height.
struct SmoothScaleState {
    Image src;
    int w = 0, h = 0, slots = 1;
    bool widen = false, heighten = false;
    Axis across, down;
    Image ring;
    std::vector<int> ring_row;
    std::vector<const uint8_t*> taps;
};

namespace {

void scale_start(SmoothScaleState& st, const Image& src, int w, int h) {
    st.src = src;
    st.w = std::max(w, 0);
    st.h = std::max(h, 0);
    st.widen = st.w != src.width();
    st.heighten = st.h != src.height();
    st.slots = 1;
    if (src.empty() || st.w == 0 || st.h == 0) return;
    if (st.widen) {
        build_axis(st.across, src.width(), st.w);
        build_pairs(st.across, src.width());
        build_quads(st.across, src.width());
    }
    if (st.heighten) {
        build_axis(st.down, src.height(), st.h);
        for (int c : st.down.count) st.slots = std::max(st.slots, c);
    }
    if (st.widen) {
        st.ring.reset(st.w, st.slots, src.opaque(), false);
        st.ring_row.assign(size_t(st.slots), -1);
    }
}

// Source row r resampled across, from the ring (resampled now unless it is there).
const uint32_t* across_row(BlendPath path, SmoothScaleState& st, int r) {
    const int slot = r % st.slots;
    if (st.ring_row[size_t(slot)] != r) {
        scale_across(path, st.src.row(r), st.ring.row(slot), st.w, st.across);
        st.ring_row[size_t(slot)] = r;
    }
    return st.ring.row(slot);
}

// The part of the result (inside w x h) into dst, each pixel at its own place. Row by row, so
// the rows resampled across stay in cache until the rows below use them; each source row is
// resampled across once however the rows are asked for, as long as they come in order.
// twin (when not null) takes the rows' pixels in twin_part, which lies inside part.
void scale_rows(BlendPath path, SmoothScaleState& st, Image& dst, Rect part, Image* twin = nullptr, Rect twin_part = {}) {
    const Image& src = st.src;
    const size_t skip = size_t(part.x) * 4, bytes = size_t(part.w) * 4;
    for (int y = part.y; y < part.y + part.h; ++y) {
        uint8_t* d = reinterpret_cast<uint8_t*>(dst.row(y)) + skip;
        if (!st.heighten) {
            if (!st.widen) copy_row(dst.row(y) + part.x, src.row(y) + part.x, part.w);
            else if (part.x == 0 && part.w == st.w) scale_across(path, src.row(y), dst.row(y), st.w, st.across);
            else copy_row(dst.row(y) + part.x, across_row(path, st, y) + part.x, part.w);
        } else {
            const int first = st.down.start[size_t(y)], count = st.down.count[size_t(y)];
            st.taps.clear();
            for (int r = first; r < first + count; ++r)
                st.taps.push_back(reinterpret_cast<const uint8_t*>(st.widen ? across_row(path, st, r) : src.row(r)) + skip);
            scale_down(path, st.taps.data(), &st.down.weight[size_t(st.down.offset[size_t(y)])], count, d, int(bytes));
        }
        if (twin && y >= twin_part.y && y < twin_part.y + twin_part.h)
            copy_row(twin->row(y) + twin_part.x, dst.row(y) + twin_part.x, twin_part.w);
    }
}

void smooth_scale_on(BlendPath path, Image& dst, const Image& src, int w, int h) {
    w = std::max(w, 0);
    h = std::max(h, 0);
    dst.reset(w, h, src.opaque(), src.empty());
    if (src.empty() || w == 0 || h == 0) return;
    thread_local SmoothScaleState st;
    scale_start(st, src, w, h);
    scale_rows(path, st, dst, {0, 0, w, h});
    st.src = Image();  // the scratch state does not keep the source alive
}

BlendPath fastest_scale_path() { return cpu_has_avx2() ? BlendPath::Avx2 : BlendPath::Sse2; }

}  // namespace

void smooth_scale_into(Image& dst, const Image& src, int w, int h) { smooth_scale_on(fastest_scale_path(), dst, src, w, h); }

Image smooth_scale_on(BlendPath path, const Image& src, int w, int h) {
    Image out;
    smooth_scale_on(path, out, src, w, h);
    return out;
}

SmoothScaler::SmoothScaler() = default;
SmoothScaler::~SmoothScaler() = default;
SmoothScaler::SmoothScaler(SmoothScaler&&) noexcept = default;
SmoothScaler& SmoothScaler::operator=(SmoothScaler&&) noexcept = default;

void SmoothScaler::start(const Image& src, int w, int h) {
    if (!st_) st_ = std::make_unique<SmoothScaleState>();
    scale_start(*st_, src, w, h);
}

void SmoothScaler::rows_into(Image& dst, Rect part, Image* twin) {
    if (!st_ || st_->src.empty()) return;
    part = intersect(intersect(part, {0, 0, st_->w, st_->h}), dst.clip());
    if (part.w <= 0 || part.h <= 0) return;
    dst.note_drawn(part);
    Rect twin_part;
    if (twin) {
        twin_part = intersect(part, twin->clip());
        if (twin_part.w > 0 && twin_part.h > 0) twin->note_drawn(twin_part);
        else twin = nullptr;
    }
    scale_rows(fastest_scale_path(), *st_, dst, part, twin, twin_part);
}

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
