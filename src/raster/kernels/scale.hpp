// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The smooth scaler's row kernels, one file per instruction set (scale_scalar.cpp,
// scale_sse2.cpp, scale_avx2.cpp), every one giving the plain formula's bytes; raster_scale.cpp
// builds the axes and chooses among them.
#pragma once

#include <cstdint>
#include <vector>

namespace dw::kernels {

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

// Across: output pixels of one source row from the axis's taps. Down: one output row as the
// weighted sum of cnt rows of n bytes each. The vector kernels start at x0 or i, or return how
// far they got, so a narrower kernel finishes the row.
void scale_row_horizontal_scalar(const uint32_t* s, uint32_t* d, int w, const Axis& ax);
void scale_row_vertical_scalar(const uint8_t* const* rows, const int32_t* wt, int cnt, uint8_t* d, int n);
void scale_row_horizontal_sse2(const uint32_t* s, uint32_t* d, int w, const Axis& ax, int x0);
void scale_row_vertical_sse2(const uint8_t* const* rows, const int32_t* wt, int cnt, uint8_t* d, int n, int i);
__attribute__((target("avx2"))) int scale_row_pairs_avx2(const uint32_t* s, uint32_t* d, int w, const Axis& ax);
__attribute__((target("avx2"))) int scale_row_quads_avx2(const uint32_t* s, uint32_t* d, int w, const Axis& ax);
__attribute__((target("avx2"))) int scale_row_vertical_avx2(const uint8_t* const* rows, const int32_t* wt, int cnt, uint8_t* d, int n);

}  // namespace dw::kernels
