// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
#include "layers/soft_disc.hpp"

#include "raster/raster.hpp"

#include <algorithm>
#include <cmath>

namespace dw {

Image soft_disc(const ImageFiles&, double radius, Rgb color, int peak_alpha) {
    constexpr int N = 28;
    const int R = std::max(2, int(std::clamp(radius, -1e9, 1e9)));
    Image disc(2 * R, 2 * R);
    // Outermost first; each smaller circle replaces the middle of the one before.
    for (int i = N; i >= 1; --i) {
        const int r = std::max(1, int(double(R) * i / N));
        const int a = std::min(255, int(peak_alpha * std::pow(1.0 - double(i) / N, 1.6)) + 2);
        fill_circle(disc, R, R, r, Rgba(color, uint8_t(a)));
    }
    return disc;
}

}  // namespace dw
