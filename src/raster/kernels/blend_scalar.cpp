// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The blend kernels in plain C++: the formulas the vector kernels are held to.
#include "raster/kernels/blend.hpp"

namespace dw::kernels {

// Blends rows of 32-bit pixels one at a time in integer arithmetic, with the alpha in the top
// byte. The three blending kernels first scale the source or mask alpha by A, skipping that step
// at 255 where it would change nothing, then weigh source against target. Two of them take the
// target as opaque and force its alpha to 255, while the sprite one works out a new alpha. The
// multiply kernel uses no weights at all.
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

void mask_over_opaque_scalar(uint32_t* d, const uint32_t* under, const uint8_t* m, uint32_t color, int n, uint32_t A) {
    const uint32_t cr = ch(color, 16), cg = ch(color, 8), cb = ch(color, 0);
    for (int i = 0; i < n; ++i) {
        uint32_t a = m[i];
        if (A != 255) a = div255(a * A);
        const uint32_t dp = under[i];
        // The pixel is still written, since d may be a different row from under; its top byte is
        // carried over as it stands.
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

void row_over_sprite(uint32_t* d, const uint32_t* s, int n, uint32_t A) {
    for (int i = 0; i < n; ++i) {
        const uint32_t sp = s[i];
        uint32_t a = sp >> 24;
        if (A != 255) a = div255(a * A);
        if (a == 0) continue;
        const uint32_t dp = d[i], da = dp >> 24;
        // An empty target pixel has no colour to mix in, so the source colour is taken whole with
        // the scaled alpha.
        if (da == 0) {
            d[i] = (a << 24) | (sp & 0xffffffu);
            continue;
        }
        // Porter–Duff over with exact integer weights: equal colours stay equal.
        const uint32_t ws = a * 255, wd = da * (255 - a), den = ws + wd;
        // Rounds to nearest: a = 128 over da = 128 gives den = 32640 + 16256 = 48896, and oa =
        // 192. As a is at least 1 here, den is never zero in the divisions below.
        const uint32_t oa = (den + 127) / 255;
        if ((sp & 0xffffffu) == (dp & 0xffffffu)) {
            d[i] = (oa << 24) | (sp & 0xffffffu);
            continue;
        }
        // Adding half the divisor rounds each quotient to nearest; the weights sum to den, so no
        // channel can pass 255.
        const uint32_t half = den / 2;
        const uint32_t r = (ch(sp, 16) * ws + ch(dp, 16) * wd + half) / den;
        const uint32_t g = (ch(sp, 8) * ws + ch(dp, 8) * wd + half) / den;
        const uint32_t b = (ch(sp, 0) * ws + ch(dp, 0) * wd + half) / den;
        d[i] = (oa << 24) | (r << 16) | (g << 8) | b;
    }
}

// Alpha is multiplied like the colours: a source channel of 255 leaves the target's as it was, and
// 0 clears it.
void row_multiply(uint32_t* d, const uint32_t* s, int n) {
    for (int i = 0; i < n; ++i) {
        const uint32_t sp = s[i], dp = d[i];
        d[i] = (div255(ch(dp, 24) * ch(sp, 24)) << 24) | (div255(ch(dp, 16) * ch(sp, 16)) << 16) |
               (div255(ch(dp, 8) * ch(sp, 8)) << 8) | div255(ch(dp, 0) * ch(sp, 0));
    }
}

}  // namespace dw::kernels
