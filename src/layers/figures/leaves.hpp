// Sixteen leaves drifting down and rocking as they fall.
#pragma once

#include "scene/plate.hpp"

namespace dw {

class Leaves {
public:
    Leaves(const Graphics& pg, int w, int h);
    void step(Image& screen, double t, double dt);
};

}  // namespace dw
