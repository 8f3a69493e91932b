// Bats crossing the screen at the moon's height.
#pragma once

#include "scene/plate.hpp"

namespace dw {

class Bats {
public:
    Bats(int w, int h);
    void step(Image& screen, double dt, double t, const Plate& plate);
};

}  // namespace dw
