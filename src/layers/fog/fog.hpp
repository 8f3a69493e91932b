// The three banks of ground mist over the lantern rows, denser and slower down the screen;
// the lowest rolls the other way.
#pragma once

#include "layers/fog/fog_bank.hpp"
#include "raster/image_files.hpp"

#include <array>

namespace dw {

class Fog {
public:
    Fog(const ImageFiles& pg, int w, int h);
    void step(Image& screen, double t);

    // Wisp band, row band, front band: the drawing order.
    std::array<FogBank, 3> banks;
};

}  // namespace dw
