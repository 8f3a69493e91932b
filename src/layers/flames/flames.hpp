// One flickering flame on every lit opening of the lanterns, in a back and a front pass.
#pragma once

#include "scene/plate.hpp"

namespace dw {

class Flames {
public:
    Flames(const Graphics& pg, int w, int h);
    void step_back(Image& screen, double t, const Plate& plate);
    void step_front(Image& screen, double t, const Plate& plate);
};

}  // namespace dw
