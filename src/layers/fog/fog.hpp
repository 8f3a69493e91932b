// The three banks of ground mist over the lantern rows.
#pragma once

#include "scene/plate.hpp"

namespace dw {

class Fog {
public:
    Fog(const Graphics& pg, int w, int h);
    void step(Image& screen, double t);
};

}  // namespace dw
