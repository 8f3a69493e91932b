// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The three banks of ground mist over the lantern rows, denser and slower down the screen;
// the lowest rolls the other way.
#pragma once

#include "layers/fog/fog_bank.hpp"
#include "raster/image_files.hpp"
#include "scene/plate.hpp"

#include <array>

namespace dw {

class Fog {
public:
    Fog(const ImageFiles& pg, int w, int h);
    void step(Image& screen, double t);
    // The step in two, for drawing the screen a band at a time: every bank's offset at t, once;
    // then the banks drawn there within the screen's clip. The plate plays no part.
    void place(double t, const Plate& plate);
    void draw_band(Image& screen) const;
    int placed_offset(size_t k) const { return placed_[k]; }

    // Wisp band, row band, front band: the drawing order.
    std::array<FogBank, 3> banks;

private:
    std::array<int, 3> placed_{};
};

}  // namespace dw
