// The moon's halo and face glow, swelling and fading together over 19 s.
#pragma once

#include "scene/plate.hpp"

namespace dw {

class MoonGlow {
public:
    MoonGlow(const Graphics& pg, int w);
    void step(Image& screen, double t, const Plate& plate);
};

}  // namespace dw
