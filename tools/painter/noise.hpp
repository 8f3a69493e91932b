// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The painter's small arithmetic: colours as integer triples, hashing, value and gradient noise,
// an integer square root. Everything is integer, so the painting is the same on every machine.
#pragma once

#include "raster/image.hpp"

#include <algorithm>
#include <cstdint>

namespace painter {

struct C3 {
    int r, g, b;
};

inline int clamp8(int v) { return std::clamp(v, 0, 255); }

uint32_t hash2(int x, int y, uint32_t seed);

// Smooth value noise in [0, 255], cells of `cell` pixels, fixed-point bilinear with a
// smoothstep fade. Cheap, and its grid shows: for long horizontal strokes only.
int vnoise(int x, int y, int cell, uint32_t seed);
int fbm(int x, int y, int cell, uint32_t seed);

// Gradient noise in about [-256, 256] with a quintic fade, cells of `cell` units: no flat
// cells and no creases along the grid.
int gnoise(int x, int y, int cell, uint32_t seed);
// Octaves of gradient noise, each half the size of the one before and turned against it by
// the 3-4-5 angle so no grid direction adds up; x, y and cell in the same units (sixteenths of
// a pixel keep the turned coordinates smooth). Result in about [-256, 256].
int gfbm(int x, int y, int cell, int octaves, uint32_t seed);

int isqrt(int64_t v);

inline C3 mix(C3 a, C3 b, int t) {  // t in [0, 256]
    return {a.r + (b.r - a.r) * t / 256, a.g + (b.g - a.g) * t / 256, a.b + (b.b - a.b) * t / 256};
}

inline void put(dw::Image& img, int x, int y, C3 c) {
    img.row(y)[x] = dw::pack(dw::Rgba(uint8_t(clamp8(c.r)), uint8_t(clamp8(c.g)), uint8_t(clamp8(c.b)), 255));
}

inline C3 get(const dw::Image& img, int x, int y) {
    const dw::Rgba p = img.at(x, y);
    return {p.r, p.g, p.b};
}

// Blend c over the pixel with weight a of 256.
inline void blend(dw::Image& img, int x, int y, C3 c, int a) {
    if (x < 0 || y < 0 || x >= img.width() || y >= img.height() || a <= 0) return;
    put(img, x, y, mix(get(img, x, y), c, std::min(a, 256)));
}

inline dw::Rgba rgba(C3 c, int a = 255) {
    return dw::Rgba(uint8_t(clamp8(c.r)), uint8_t(clamp8(c.g)), uint8_t(clamp8(c.b)), uint8_t(clamp8(a)));
}

}  // namespace painter
