// Sparks rising from the largest lit openings.
#pragma once

#include "scene/plate.hpp"

namespace dw {

class Embers {
public:
    Embers(const Graphics& pg, int w, int h);
    void step(Image& screen, double t, const Plate& plate, double dt);
};

}  // namespace dw
