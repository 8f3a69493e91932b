// The painted scarecrow, redrawn turned by under a degree about the foot of its pole.
#pragma once

#include "scene/plate.hpp"

namespace dw {

// Around the painted scarecrow (x0, y0, x1, y1) and the foot of its pole, as fractions of the painting.
inline constexpr FracRect CROW_RECT{0.16, 0.44, 0.253, 0.575};
inline constexpr PointF CROW_PIVOT{0.206, 0.575};

class ScarecrowSway {
public:
    ScarecrowSway(const Graphics& pg, const Plate& plate);
    void step(Image& screen, double t, const Plate& plate);
};

}  // namespace dw
