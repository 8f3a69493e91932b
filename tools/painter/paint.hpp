// The painter of the plate: a moonlit field of carved lanterns with a scarecrow, painted at
// 1920 x 1280 from the flame table and the painting's anchors. Every pixel comes from integer
// or fixed-point arithmetic and the project's seeded generator, so the output is the same on
// every run and every machine.
#pragma once

#include "platform/image.hpp"

namespace painter {

inline constexpr int PW = 1920;
inline constexpr int PH = 1280;

struct PaintOptions {
    bool scarecrow = true;  // off only to compare what lies behind the figure
};

dw::Image paint_plate(const PaintOptions& opt = {});

}  // namespace painter
