// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The blend kernels, one file per instruction set (blend_scalar.cpp, blend_sse2.cpp,
// blend_avx2.cpp, blend_avx512.cpp), every one giving the scalar kernel's bytes; raster_blend.cpp
// chooses among them once a process. n pixels a row; A is the sprite-wide alpha (0 to 255),
// color a mask's colour as 0x00RRGGBB.
#pragma once

#include "raster/raster.hpp"

#include <cstdint>
#include <cstring>

namespace dw::kernels {

// round(x / 255) for 0 <= x <= 255·255, without a division.
inline uint32_t div255(uint32_t x) {
    x += 128;
    return (x + (x >> 8)) >> 8;
}

inline uint32_t ch(uint32_t p, int shift) { return (p >> shift) & 0xffu; }

// Mask rows onto an opaque target, straight from the alpha bytes: the sprite kernels'
// arithmetic with the colour held in registers, so the bytes are the sprite's own blit while
// nothing but the mask and the target is read. The target's pixels are read from `under` (d
// itself, or the pixels d is to be restored from: restoring and blending in one pass, so d is
// written once and never read).
inline void copy_pixels(uint32_t* d, const uint32_t* under, int n) {
    if (under != d) std::memcpy(d, under, size_t(n) * 4);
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

// Scalar: the formula itself, and the targets with alpha.
void row_over_opaque_scalar(uint32_t* d, const uint32_t* s, int n, uint32_t A);
void mask_over_opaque_scalar(uint32_t* d, const uint32_t* under, const uint8_t* m, uint32_t color, int n, uint32_t A);
void row_over_sprite(uint32_t* d, const uint32_t* s, int n, uint32_t A);
void row_multiply(uint32_t* d, const uint32_t* s, int n);

// SSE2, which every x86-64 processor has.
void row_over_opaque_sse2(uint32_t* d, const uint32_t* s, int n, uint32_t A);
void mask_over_opaque_sse2(uint32_t* d, const uint32_t* under, const uint8_t* m, uint32_t color, int n, uint32_t A);

// AVX2. The faint kernels take A < 255, the full ones A = 255 (the test taken out of the loops).
__attribute__((target("avx2"))) void row_over_opaque_avx2(uint32_t* d, const uint32_t* s, int n, uint32_t A);
__attribute__((target("avx2"))) void mask_over_opaque_avx2(uint32_t* d, const uint32_t* under, const uint8_t* m, uint32_t color, int n, uint32_t A);
__attribute__((target("avx2"))) void mask_over_opaque_avx2_faint(uint32_t* d, const uint32_t* under, const uint8_t* m, uint32_t color, int n, uint32_t A);
__attribute__((target("avx2"))) void mask_over_opaque_avx2_full(uint32_t* d, const uint32_t* under, const uint8_t* m, uint32_t color, int n, uint32_t A);
__attribute__((target("avx2"))) void mask_blit_avx2_faint(const MaskBlit& b);
__attribute__((target("avx2"))) void mask_blit_avx2_full(const MaskBlit& b);

// AVX-512 (F and BW).
__attribute__((target("avx512f,avx512bw"))) void row_over_opaque_avx512(uint32_t* d, const uint32_t* s, int n, uint32_t A);
__attribute__((target("avx512f,avx512bw"))) void mask_over_opaque_avx512(uint32_t* d, const uint32_t* under, const uint8_t* m, uint32_t color, int n, uint32_t A);
__attribute__((target("avx512f,avx512bw"))) void mask_over_opaque_avx512_faint(uint32_t* d, const uint32_t* under, const uint8_t* m, uint32_t color, int n, uint32_t A);
__attribute__((target("avx512f,avx512bw"))) void mask_over_opaque_avx512_full(uint32_t* d, const uint32_t* under, const uint8_t* m, uint32_t color, int n, uint32_t A);
__attribute__((target("avx512f,avx512bw"))) void mask_blit_avx512_faint(const MaskBlit& b);
__attribute__((target("avx512f,avx512bw"))) void mask_blit_avx512_full(const MaskBlit& b);

}  // namespace dw::kernels
