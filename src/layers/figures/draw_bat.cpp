// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
#include "layers/figures/draw_bat.hpp"

#include "raster/raster.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace dw {

void draw_bat(Image& screen, double cx, double cy, double k, int d, double flap, BatInk& ink) {
    constexpr int F = 4;  // samples per screen pixel, each way
    // The box every shape lies in: the wing tips 52 units out, the ears 14 up, the tips at most
    // 16 down, pixels to spare for rounding. Its size depends on k alone, so the buffers keep
    // theirs from frame to frame. Far off screen nothing is drawn.
    const int bx0 = int(std::floor(cx - 53 * k)) - 1, by0 = int(std::floor(cy - 15 * k)) - 2;
    const int bw = int(std::ceil(106 * k)) + 4, bh = int(std::ceil(32 * k)) + 6;
    const Rect box = intersect({bx0, by0, bw, bh}, screen.clip());
    if (box.w <= 0 || box.h <= 0) return;
    // Coverage alone: the ink is one colour, so only how much of each pixel it covers varies.
    ink.fine.reset(bw * F, bh * F);
    auto at = [&](double px, double py) { return PointF{(cx + d * px * k - bx0) * F, (cy + py * k - by0) * F}; };
    const double wy = -14 * flap;

    for (const int sgn : {1, -1}) {
        const std::array<PointF, 4> wing{at(4 * sgn, -2), at(26 * sgn, -6 + 0.5 * wy), at(52 * sgn, 2 + wy), at(24 * sgn, 8)};
        fill_polygon(ink.fine, wing);
    }
    // Body and head on whole screen pixels, never smaller than 2 x 2 and a head of radius 1, so a
    // tiny bat is still a solid dot.
    fill_ellipse(ink.fine, {(int(cx - 7 * k) - bx0) * F, (int(cy - 5 * k) - by0) * F, std::max(2, int(14 * k)) * F,
                            std::max(2, int(11 * k)) * F});
    fill_circle(ink.fine, (int(cx + d * 8 * k) - bx0) * F, (int(cy - 6 * k) - by0) * F, std::max(1, int(4.5 * k)) * F);
    for (const int e : {-1, 1}) {
        const std::array<PointF, 3> ear{at(8 + 3 * e, -9), at(8 + 4 * e, -14), at(8 + 5 * e, -9)};
        fill_polygon(ink.fine, ear);
    }
    shrink4(ink.coarse, ink.fine);
    ink.coarse.color = INK;
    blit_mask(screen, ink.coarse, bx0, by0);
}

void draw_bat(Image& screen, double cx, double cy, double k, int d, double flap) {
    BatInk ink;
    draw_bat(screen, cx, cy, k, d, flap, ink);
}

}  // namespace dw
