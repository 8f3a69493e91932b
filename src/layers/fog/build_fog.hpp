// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The fog builder: paints, once, a band exactly as wide as the screen out of soft discs. Each
// disc is painted three times, a screen width apart, so the band tiles horizontally without a
// seam. The band's alpha fades to nothing at its top row (over the upper 80 %) and at its bottom
// row (over the lowest 15 %), so a band never ends in a hard edge.
#pragma once

#include "raster/image_files.hpp"
#include "raster/image.hpp"

namespace dw {

// A w x band_h sprite in the tint, its alpha the accumulated cover of `density` blobs of radius
// rmin to rmax and peak alpha `alpha`, laid out by a generator seeded with `seed`.
Image build_fog(const ImageFiles& pg, int w, int band_h, int density, uint32_t seed, double rmin, double rmax,
                int alpha, Rgb tint);

// The alpha (0–255) the band keeps at row k of band_h: the top and bottom fades.
int fog_fade(int k, int band_h);

}  // namespace dw
