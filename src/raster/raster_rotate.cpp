// Turning an image by any angle, nearest pixel or bilinear, in 16.16 fixed point.
#include "raster/raster.hpp"

#include <immintrin.h>

#include <algorithm>
#include <cmath>

namespace dw {
namespace {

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

}  // namespace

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

namespace {

// Where a sprite placed at (ox, oy) lies on a cw x ch canvas (clipped; empty when off it), and
// the part of the turned canvas its pixels there can reach: their corners turned forward (the
// sampling maps output to canvas by the inverse turn), spare pixels more on every side.
struct Reach {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    Rect part{0, 0, 0, 0};
    bool empty() const { return x0 >= x1 || y0 >= y1; }
};

Reach turned_reach(const Turn& tn, int cw, int ch, const Image& src, int ox, int oy, int spare) {
    Reach r;
    r.x0 = std::max(ox, 0), r.y0 = std::max(oy, 0);
    r.x1 = int(std::min<int64_t>(int64_t(ox) + src.width(), cw));
    r.y1 = int(std::min<int64_t>(int64_t(oy) + src.height(), ch));
    if (r.empty() || tn.nw == 0 || tn.nh == 0) {
        r.x1 = r.x0;
        return r;
    }
    double umin = 1e300, umax = -1e300, vmin = 1e300, vmax = -1e300;
    for (const int sx : {r.x0, r.x1})
        for (const int sy : {r.y0, r.y1}) {
            const double a = sx - cw / 2.0, b = sy - ch / 2.0;
            const double u = a * tn.c + b * tn.s, v = -a * tn.s + b * tn.c;
            umin = std::min(umin, u), umax = std::max(umax, u);
            vmin = std::min(vmin, v), vmax = std::max(vmax, v);
        }
    const int i0 = std::max(0, int(std::floor(umin + tn.nw / 2.0)) - spare);
    const int i1 = std::min(tn.nw, int(std::ceil(umax + tn.nw / 2.0)) + spare);
    const int j0 = std::max(0, int(std::floor(vmin + tn.nh / 2.0)) - spare);
    const int j1 = std::min(tn.nh, int(std::ceil(vmax + tn.nh / 2.0)) + spare);
    r.part = {i0, j0, std::max(i1 - i0, 0), std::max(j1 - j0, 0)};
    return r;
}

}  // namespace

Turned rotate_placed_into(Image& out, const Image& src, int cw, int ch, int ox, int oy, double deg) {
    const Turn tn = turn_for(cw, ch, deg);
    // Two pixels to spare for the fixed-point rounding.
    const Reach reach = turned_reach(tn, cw, ch, src, ox, oy, 2);
    Turned r{tn.nw, tn.nh, reach.part};
    if (reach.empty()) {
        out.reset(0, 0, false);
        return r;
    }
    const int x0 = reach.x0, y0 = reach.y0, x1 = reach.x1, y1 = reach.y1;
    const int i0 = r.part.x, j0 = r.part.y, i1 = i0 + r.part.w, j1 = j0 + r.part.h;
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

namespace {

// The alpha-weighted mean of up to four pixels with weights w[k]·a[k] summing to sa > 0:
// colour (Σ w·a·c + sa/2) / sa per channel. Every sum fits 32 bits (Σ w <= 65536, a, c <= 255)
// and sa < 2^24, so the quotient's floor is taken from a double reciprocal: off by at most a few
// units in 2^-43 of the true quotient, while a quotient short of the next whole number is short
// by at least 1/sa > 2^-24, so adding 2^-30 floors every case as the division does.
inline uint32_t weighted_colour(const uint32_t* p, const uint32_t* wa, uint32_t sa) {
    uint32_t sr = sa / 2, sg = sa / 2, sb = sa / 2;
    for (int k = 0; k < 4; ++k) {
        sr += wa[k] * ((p[k] >> 16) & 255u);
        sg += wa[k] * ((p[k] >> 8) & 255u);
        sb += wa[k] * (p[k] & 255u);
    }
    const double r = 1.0 / double(sa), nudge = 1.0 / (1 << 30);
    const auto q = [&](uint32_t s) { return uint32_t(double(s) * r + nudge); };
    return q(sr) << 16 | q(sg) << 8 | q(sb);
}

// A sprite sampled bilinearly, its size and pixels held apart from the Image: the output rows
// written between samples could otherwise be taken to change them.
struct Sampler {
    const uint32_t* px;
    std::ptrdiff_t stride;
    int64_t w, h;
    bool opaque;

    explicit Sampler(const Image& src)
        : px(src.empty() ? nullptr : src.row(0)), stride(src.stride()), w(src.width()), h(src.height()), opaque(src.opaque()) {}

    // At the point whose 16.16 coordinates from the first pixel's centre are (u, v).
    uint32_t operator()(int64_t u, int64_t v) const {
        const int64_t x0 = u >> 16, y0 = v >> 16;
        const uint32_t fx = uint32_t(u >> 8) & 255u, fy = uint32_t(v >> 8) & 255u;
        const uint32_t wx0 = 256 - fx, wy0 = 256 - fy;
        uint32_t p[4] = {0, 0, 0, 0};
        uint32_t wa[4] = {0, 0, 0, 0};
        if (uint64_t(x0) < uint64_t(w - 1) && uint64_t(y0) < uint64_t(h - 1)) {
            const uint32_t* r0 = px + y0 * stride + x0;
            const uint32_t p00 = r0[0], p10 = r0[1], p01 = r0[stride], p11 = r0[stride + 1];
            // Four neighbours of one alpha (most of a sprite: its inside, the clear canvas
            // around it, each ring of a feathered edge): sa = a·65536, so the alpha is a and the
            // colour the plain weighted mean, (Σ w·c + 32768) >> 16, as the division gives.
            if (opaque || ((p00 ^ p10) | (p00 ^ p01) | (p00 ^ p11)) >> 24 == 0) {
                const uint32_t a = opaque ? 255u : p00 >> 24;
                if (a == 0) return 0;
                // Red and blue side by side in one word, green alone: no product overflows its field.
                constexpr uint32_t RB = 0x00ff00ffu, G = 0x0000ff00u;
                const uint32_t rb_top = (p00 & RB) * wx0 + (p10 & RB) * fx, rb_bottom = (p01 & RB) * wx0 + (p11 & RB) * fx;
                const uint32_t g_top = ((p00 & G) >> 8) * wx0 + ((p10 & G) >> 8) * fx;
                const uint32_t g_bottom = ((p01 & G) >> 8) * wx0 + ((p11 & G) >> 8) * fx;
                const auto mean = [&](uint32_t top, uint32_t bottom) { return (top * wy0 + bottom * fy + 32768) >> 16; };
                return a << 24 | mean(rb_top >> 16, rb_bottom >> 16) << 16 | mean(g_top, g_bottom) << 8 |
                       mean(rb_top & 0xffffu, rb_bottom & 0xffffu);
            }
            p[0] = p00, p[1] = p10, p[2] = p01, p[3] = p11;
            wa[0] = wx0 * wy0 * (p00 >> 24), wa[1] = fx * wy0 * (p10 >> 24);
            wa[2] = wx0 * fy * (p01 >> 24), wa[3] = fx * fy * (p11 >> 24);
        } else {
            // At the sprite's rim: neighbours outside it count as transparent.
            for (int k = 0; k < 4; ++k) {
                const int64_t x = x0 + (k & 1), y = y0 + (k >> 1);
                if (x < 0 || y < 0 || x >= w || y >= h) continue;
                p[k] = px[y * stride + x];
                wa[k] = (k & 1 ? fx : wx0) * (k >> 1 ? fy : wy0) * (opaque ? 255u : p[k] >> 24);
            }
        }
        const uint32_t sa = wa[0] + wa[1] + wa[2] + wa[3];
        const uint32_t a = (sa + 32768) >> 16;
        if (a == 0) return 0;
        return a << 24 | weighted_colour(p, wa, sa);
    }
};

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

// Output pixels (i, j) of the part [i0, i1) x [j0, j1) of the canvas turned by tn.
void turn_smooth(BlendPath path, Image& out, const Image& src, const Turn& tn, int cw, int ch, int ox, int oy, int i0, int j0, int i1,
                 int j1) {
    const Sampler sample(src);
    // Canvas coordinates measured from the sprite's first pixel centre.
    const int64_t cx = int64_t(cw) * 32768 - 32768 - (int64_t(ox) << 16), cy = int64_t(ch) * 32768 - 32768 - (int64_t(oy) << 16);
    for (int j = j0; j < j1; ++j) {
        const int64_t yh = 2 * int64_t(j) + 1 - tn.nh;
        uint32_t* d = out.row(j - j0);
        // One pixel right adds 2·C and 2·S in half pixels, which the halving turns into exactly
        // C and S: the sample point steps without a multiplication.
        const int64_t xh = 2 * int64_t(i0) + 1 - tn.nw;
        int64_t u = ((xh * tn.C - yh * tn.S) >> 1) + cx, v = ((xh * tn.S + yh * tn.C) >> 1) + cy;
        int i = 0;
        if (path == BlendPath::Avx2 || path == BlendPath::Avx512) {
            i = turn_row_avx2(d, sample, u, v, tn.C, tn.S, i1 - i0);
            u += i * tn.C, v += i * tn.S;
        }
        for (; i < i1 - i0; ++i, u += tn.C, v += tn.S) d[i] = sample(u, v);
    }
}

}  // namespace

Image smooth_rotate_on(BlendPath path, const Image& src, double deg) {
    const Turn tn = turn_for(src.width(), src.height(), deg);
    Image out(tn.nw, tn.nh);
    if (!src.empty()) turn_smooth(path, out, src, tn, src.width(), src.height(), 0, 0, 0, 0, tn.nw, tn.nh);
    return out;
}

Image smooth_rotate(const Image& src, double deg) { return smooth_rotate_on(cpu_has_avx2() ? BlendPath::Avx2 : BlendPath::Scalar, src, deg); }

Turned smooth_rotate_placed_into(Image& out, const Image& src, int cw, int ch, int ox, int oy, double deg) {
    const Turn tn = turn_for(cw, ch, deg);
    // As for the nearest turn, with a pixel more on every side: a sample reaches one source
    // pixel beyond the one it falls in. Only the sprite's pixels on the canvas are read.
    const Reach reach = turned_reach(tn, cw, ch, src, ox, oy, 3);
    Turned r{tn.nw, tn.nh, reach.part};
    if (reach.empty()) {
        out.reset(0, 0, false);
        return r;
    }
    const int x0 = reach.x0, y0 = reach.y0, x1 = reach.x1, y1 = reach.y1;
    const int i0 = r.part.x, j0 = r.part.y, i1 = i0 + r.part.w, j1 = j0 + r.part.h;
    out.reset(r.part.w, r.part.h, false, false);
    const Image on_canvas = src.view({x0 - ox, y0 - oy, x1 - x0, y1 - y0});
    turn_smooth(cpu_has_avx2() ? BlendPath::Avx2 : BlendPath::Scalar, out, on_canvas, tn, cw, ch, x0, y0, i0, j0, i1, j1);
    return r;
}

}  // namespace dw
