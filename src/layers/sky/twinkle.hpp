// 170 twinkling stars in the upper sky, never over the moon.
#pragma once

#include "scene/plate.hpp"

namespace dw {

class Twinkle {
public:
    Twinkle(int w, int h);
    void step(Image& screen, double t, const Plate& plate);
};

}  // namespace dw
