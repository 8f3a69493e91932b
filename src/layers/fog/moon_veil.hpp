// The faint cloud band drifting across the sky and the moon.
#pragma once

#include "scene/plate.hpp"

namespace dw {

class MoonVeil {
public:
    MoonVeil(const Graphics& pg, int w, int h);
    void step(Image& screen, double t);
};

}  // namespace dw
