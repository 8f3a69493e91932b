// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
#include "layers/fog/build_fog.hpp"

#include "layers/soft_disc.hpp"
#include "raster/raster.hpp"
#include "raster/rng.hpp"

#include <algorithm>
#include <cmath>

namespace dw {

// The smallest of the three terms wins. For 100 rows, row 20 gives 20 / 80 = 0.25 and so 63, while
// rows 0 and 99 both give 0.
int fog_fade(int k, int band_h) {
    const double top = k / (0.8 * band_h), bottom = (band_h - 1 - k) / (0.15 * band_h);
    return int(255 * std::min({1.0, top, bottom}));
}

Image build_fog(const ImageFiles& pg, int w, int band_h, int density, uint32_t seed, double rmin, double rmax,
                int alpha, Rgb tint) {
    Image band(w, band_h);
    Rng rng(seed);
    // Each blob draws its radius, then x, then y; changing that order lays out a different band
    // for the same seed.
    for (int i = 0; i < density; ++i) {
        const int r = int(rng.uniform(rmin, rmax));
        const Image disc = soft_disc(pg, r, tint, alpha);
        const double x = rng.uniform(-r, w);
        const double y = rng.uniform(0.3 * band_h, 0.98 * band_h);
        // Floored once, so the three copies sit exactly a band width apart and the wrap matches.
        const int left = int(std::floor(x - r)), top = int(std::floor(y - r));
        for (const int copy : {left - w, left, left + w}) blit(band, disc, copy, top);
    }
    // The fade varies by row only, so one column is built and stretched to the width. It is
    // applied after the last blob, to their accumulated cover.
    Image fade(1, band_h);
    for (int k = 0; k < band_h; ++k) fill_pixel(fade, 0, k, Rgba(255, 255, 255, uint8_t(fog_fade(k, band_h))));
    blit_multiply(band, scale(fade, w, band_h), 0, 0);
    return band;
}

}  // namespace dw
