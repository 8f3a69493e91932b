// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// How much fine detail two captured frames of the same moment keep over the same parts of the
// painting: the RMS of a 3 x 3 high-pass of luminance per screen pixel over four regions, given
// as fractions of the frame, and the ratio of the first frame's to the second's.
//   build/detail BIG.png SMALL.png      (cmake --build build --target detail; e.g. frames at 5.0 s
//                                       from 3840x2160 and 1920x1080)
#include "raster/image_files.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

struct Region {
    const char* name;
    double x0, y0, x1, y1;
};

// At t = 5 s on a 16:9 screen: the scarecrow, the face of the large lantern left of the middle,
// the middle of the moon, and the near hills with the tree line.
constexpr Region REGIONS[] = {{"scarecrow", 0.165, 0.45, 0.245, 0.58},
                              {"lantern", 0.30, 0.82, 0.39, 0.95},
                              {"moon", 0.44, 0.03, 0.55, 0.20},
                              {"horizon", 0.55, 0.50, 0.95, 0.58}};

double luma(const dw::Image& img, int x, int y) {
    const dw::Rgba p = img.at(x, y);
    return 0.299 * p.r + 0.587 * p.g + 0.114 * p.b;
}

double detail(const dw::Image& img, const Region& r) {
    const int x0 = int(r.x0 * img.width()), x1 = int(r.x1 * img.width());
    const int y0 = int(r.y0 * img.height()), y1 = int(r.y1 * img.height());
    double sum = 0;
    long n = 0;
    for (int y = std::max(1, y0); y < std::min(img.height() - 1, y1); ++y)
        for (int x = std::max(1, x0); x < std::min(img.width() - 1, x1); ++x) {
            double around = 0;
            for (int j = -1; j <= 1; ++j)
                for (int i = -1; i <= 1; ++i) around += luma(img, x + i, y + j);
            const double high = luma(img, x, y) - around / 9;
            sum += high * high, ++n;
        }
    return n ? std::sqrt(sum / double(n)) : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: detail BIG.png SMALL.png\n");
        return 2;
    }
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    const dw::ImageFiles pg;
    const dw::Image big = pg.load_opaque(argv[1]), small = pg.load_opaque(argv[2]);
    for (const Region& r : REGIONS) {
        const double a = detail(big, r), b = detail(small, r);
        std::printf("%-10s %6.2f %6.2f  ratio %.2f\n", r.name, a, b, b > 0 ? a / b : 0.0);
    }
    return 0;
}
