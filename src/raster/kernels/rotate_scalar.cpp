// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The filtered turn in plain C++: what the vector kernel must give.
#include "raster/kernels/rotate.hpp"

namespace dw::kernels {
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

// At the point whose 16.16 coordinates from the first pixel's centre are (u, v).
inline uint32_t sample_at(const Sampler& sample, int64_t u, int64_t v) {
    const int64_t x0 = u >> 16, y0 = v >> 16;
    const uint32_t fx = uint32_t(u >> 8) & 255u, fy = uint32_t(v >> 8) & 255u;
    const uint32_t wx0 = 256 - fx, wy0 = 256 - fy;
    uint32_t p[4] = {0, 0, 0, 0};
    uint32_t wa[4] = {0, 0, 0, 0};
    if (uint64_t(x0) < uint64_t(sample.w - 1) && uint64_t(y0) < uint64_t(sample.h - 1)) {
        const uint32_t* r0 = sample.px + y0 * sample.stride + x0;
        const uint32_t p00 = r0[0], p10 = r0[1], p01 = r0[sample.stride], p11 = r0[sample.stride + 1];
        // Four neighbours of one alpha (most of a sprite: its inside, the clear canvas
        // around it, each ring of a feathered edge): sa = a·65536, so the alpha is a and the
        // colour the plain weighted mean, (Σ w·c + 32768) >> 16, as the division gives.
        if (sample.opaque || ((p00 ^ p10) | (p00 ^ p01) | (p00 ^ p11)) >> 24 == 0) {
            const uint32_t a = sample.opaque ? 255u : p00 >> 24;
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
            if (x < 0 || y < 0 || x >= sample.w || y >= sample.h) continue;
            p[k] = sample.px[y * sample.stride + x];
            wa[k] = (k & 1 ? fx : wx0) * (k >> 1 ? fy : wy0) * (sample.opaque ? 255u : p[k] >> 24);
        }
    }
    const uint32_t sa = wa[0] + wa[1] + wa[2] + wa[3];
    const uint32_t a = (sa + 32768) >> 16;
    if (a == 0) return 0;
    return a << 24 | weighted_colour(p, wa, sa);
}

}  // namespace

void turn_row_scalar(uint32_t* d, const Sampler& sample, int64_t u, int64_t v, int64_t C, int64_t S, int n) {
    for (int i = 0; i < n; ++i, u += C, v += S) d[i] = sample_at(sample, u, v);
}

}  // namespace dw::kernels
