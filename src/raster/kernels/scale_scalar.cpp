// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The smooth scaler's plain formula, one channel at a time: what the vector kernels must give.
#include "raster/kernels/scale.hpp"

#include <algorithm>

namespace dw::kernels {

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

}  // namespace dw::kernels
