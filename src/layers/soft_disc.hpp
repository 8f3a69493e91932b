// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The glow disc: a round sprite whose alpha rises in 28 rings toward its centre, the soft
// light that the moon glow, every fog blob and every flame are made of.
#pragma once

#include "raster/image_files.hpp"
#include "raster/image.hpp"

namespace dw {

Image soft_disc(const ImageFiles& pg, double radius, Rgb color, int peak_alpha);

}  // namespace dw
