#include "layers/figures/draw_bat.hpp"

#include "platform/raster.hpp"

#include <algorithm>
#include <array>

namespace dw {

void draw_bat(Image& screen, double cx, double cy, double k, int d, double flap) {
    const Rgba ink(INK, 255);
    auto at = [&](double px, double py) { return PointF{cx + d * px * k, cy + py * k}; };
    const double wy = -14 * flap;

    for (const int sgn : {1, -1}) {
        const std::array<PointF, 4> wing{at(4 * sgn, -2), at(26 * sgn, -6 + 0.5 * wy), at(52 * sgn, 2 + wy),
                                         at(24 * sgn, 8)};
        fill_polygon(screen, wing, ink);
    }
    // Never smaller than 2 x 2 and a head of radius 1, so a tiny bat is still a dot.
    fill_ellipse(screen, {int(cx - 7 * k), int(cy - 5 * k), std::max(2, int(14 * k)), std::max(2, int(11 * k))}, ink);
    fill_circle(screen, int(cx + d * 8 * k), int(cy - 6 * k), std::max(1, int(4.5 * k)), ink);
    for (const int e : {-1, 1}) {
        const std::array<PointF, 3> ear{PointF{cx + d * (8 + 3 * e) * k, cy - 9 * k},
                                        PointF{cx + d * (8 + 4 * e) * k, cy - 14 * k},
                                        PointF{cx + d * (8 + 5 * e) * k, cy - 9 * k}};
        fill_polygon(screen, ear, ink);
    }
}

}  // namespace dw
