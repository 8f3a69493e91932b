// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The filtered turn's row kernels: scalar (rotate_scalar.cpp) and AVX2 (rotate_avx2.cpp), the
// vector one giving the scalar bytes; raster_rotate.cpp places the turn and chooses.
#pragma once

#include "raster/image.hpp"

#include <cstdint>

namespace dw::kernels {

// A sprite sampled bilinearly, its size and pixels held apart from the Image: the output rows
// written between samples could otherwise be taken to change them.
struct Sampler {
    const uint32_t* px;
    std::ptrdiff_t stride;
    int64_t w, h;
    bool opaque;

    explicit Sampler(const Image& src)
        : px(src.empty() ? nullptr : src.row(0)), stride(src.stride()), w(src.width()), h(src.height()), opaque(src.opaque()) {}
};

// n output pixels along a row from the 16.16 point (u, v) of the sprite, stepping by (C, S)
// each pixel. The AVX2 kernel returns how many it made (a multiple of eight, or none where the
// row's coordinates do not fit its 32-bit lanes).
void turn_row_scalar(uint32_t* d, const Sampler& sample, int64_t u, int64_t v, int64_t C, int64_t S, int n);
__attribute__((target("avx2"))) int turn_row_avx2(uint32_t* d, const Sampler& sample, int64_t u, int64_t v, int64_t C, int64_t S, int n);

}  // namespace dw::kernels
