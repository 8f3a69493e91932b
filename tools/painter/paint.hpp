// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The painter of the plate: a moonlit field of carved lanterns with a scarecrow, painted from
// the flame table and the painting's anchors on a 1920 x 1280 grid of painting units, at one or
// two output pixels to the unit (plate.png, plate@2x.png). Every pixel comes from integer
// or fixed-point arithmetic and the project's seeded generator, so the output is the same on
// every run and every machine.
#pragma once

#include "raster/image.hpp"

namespace painter {

inline constexpr int PW = 1920;
inline constexpr int PH = 1280;

struct PaintOptions {
    bool scarecrow = true;  // off only to compare what lies behind the figure
    int scale = 1;          // output pixels to a painting unit: 1 (1920 x 1280) or 2 (3840 x 2560)
};

dw::Image paint_plate(const PaintOptions& opt = {});

}  // namespace painter
