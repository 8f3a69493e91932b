// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The faint cloud band drifting slowly across the upper 40 % of the sky and the moon.
#pragma once

#include "layers/fog/fog_bank.hpp"
#include "raster/image_files.hpp"

namespace dw {

class MoonVeil {
public:
    MoonVeil(const ImageFiles& pg, int w, int h);
    void step(Image& screen, double t);
    // The band step() draws in, whatever the offset.
    Rect bounds() const { return bank.bounds(); }

    FogBank bank;
};

}  // namespace dw
