// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
#include "noise.hpp"

namespace painter {

// Makes repeatable noise from integer coordinates and a seed, without tables of random state.
// hash2 scrambles a grid corner into bits; vnoise blends corner values and gnoise blends corner
// slopes, and fbm and gfbm add finer layers of each under neighbouring seeds. isqrt stands apart,
// for callers that need distances.
uint32_t hash2(int x, int y, uint32_t seed) {
    uint32_t h = uint32_t(x) * 0x8da6b343u ^ uint32_t(y) * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return h;
}

int vnoise(int x, int y, int cell, uint32_t seed) {
    // Division truncates toward zero, so x and y must not be negative here; gnoise takes negative
    // ones.
    const int cx = x / cell, cy = y / cell;
    const int fx = (x % cell) * 256 / cell, fy = (y % cell) * 256 / cell;
    // Smoothstep 3t² − 2t³ in 256ths: 128 gives 16384 * 512 >> 16 = 128.
    const int sx = fx * fx * (768 - 2 * fx) >> 16, sy = fy * fy * (768 - 2 * fy) >> 16;
    const int a = int(hash2(cx, cy, seed) & 255), b = int(hash2(cx + 1, cy, seed) & 255);
    const int c = int(hash2(cx, cy + 1, seed) & 255), d = int(hash2(cx + 1, cy + 1, seed) & 255);
    const int top = a * 256 + (b - a) * sx, bot = c * 256 + (d - c) * sx;
    return (top * 256 + (bot - top) * sy) >> 16;
}

// The weights 4, 2 and 1 sum to 7, which keeps the result in [0, 255]. A cell below 4 would make
// cell / 4 zero and divide by it.
int fbm(int x, int y, int cell, uint32_t seed) {
    return (vnoise(x, y, cell, seed) * 4 + vnoise(x, y, cell / 2, seed + 1) * 2 + vnoise(x, y, cell / 4, seed + 2)) / 7;
}

namespace {

// Sixteen directions, 256 long.
constexpr int GRAD[16][2] = {{256, 0},   {237, 98},   {181, 181},  {98, 237},   {0, 256},    {-98, 237},
                             {-181, 181}, {-237, 98}, {-256, 0},   {-237, -98}, {-181, -181}, {-98, -237},
                             {0, -256},  {98, -237},  {181, -181}, {237, -98}};

// Rounds down for positive b: -1 / 4 gives -1 where plain division gives 0, so cells left of the
// origin keep their full width.
int64_t floor_div(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// 6t⁵ − 15t⁴ + 10t³ for t in [0, 256], result in [0, 256].
int64_t fade(int64_t t) { return (t * t * t * (6 * t * t - 15 * 256 * t + 10 * 65536)) >> 32; }

}  // namespace

int gnoise(int x, int y, int cell, uint32_t seed) {
    const int64_t cx = floor_div(x, cell), cy = floor_div(y, cell);
    const int64_t fx = (x - cx * cell) * 256 / cell, fy = (y - cy * cell) * 256 / cell;
    // Dot product of the corner's direction with the offset from that corner, so the noise is zero
    // at the grid points themselves.
    const auto corner = [&](int i, int j) {
        const int* g = GRAD[hash2(int(cx) + i, int(cy) + j, seed) & 15];
        return g[0] * (fx - 256 * i) + g[1] * (fy - 256 * j);
    };
    const int64_t sx = fade(fx), sy = fade(fy);
    const int64_t n00 = corner(0, 0), n10 = corner(1, 0), n01 = corner(0, 1), n11 = corner(1, 1);
    const int64_t top = n00 * 256 + (n10 - n00) * sx, bot = n01 * 256 + (n11 - n01) * sx;
    const int64_t v = (top * 256 + (bot - top) * sy) >> 16;  // about ±181·256
    // Stretches 181·256 to about 256, since 46336 * 362 / 65536 is 255.
    return int(v * 362 / 65536);
}

int gfbm(int x, int y, int cell, int octaves, uint32_t seed) {
    int64_t sum = 0, norm = 0;
    int64_t X = x, Y = y;
    int amp = 256;
    // Stops early once the cell is under 2: from cell 5 only the octaves at 5 and 2 run, and norm
    // is 256 + 128 = 384.
    for (int o = 0; o < octaves && cell >= 2; ++o) {
        sum += int64_t(gnoise(int(X), int(Y), cell, seed + uint32_t(o))) * amp;
        norm += amp;
        const int64_t nx = (4 * X - 3 * Y) / 5 + 7919, ny = (3 * X + 4 * Y) / 5 + 3571;
        X = nx, Y = ny;
        cell /= 2;
        amp /= 2;
    }
    return norm ? int(sum / norm) : 0;
}

int isqrt(int64_t v) {
    // A negative v would keep the first loop below running forever once bit reached 0.
    if (v <= 0) return 0;
    int64_t r = 0, bit = int64_t(1) << 62;
    while (bit > v) bit >>= 2;
    while (bit) {
        // Settles one binary digit of the root per turn, rounding down: v = 10 starts at bit 4,
        // leaves 6 with r = 4, then leaves 1 with r = 3.
        if (v >= r + bit) {
            v -= r + bit;
            r = (r >> 1) + bit;
        } else {
            r >>= 1;
        }
        bit >>= 2;
    }
    return int(r);
}

}  // namespace painter
