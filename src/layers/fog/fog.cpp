// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
#include "layers/fog/fog.hpp"

#include "layers/fog/build_fog.hpp"

namespace dw {
namespace {

constexpr Rgb MIST{168, 172, 184};

}  // namespace

// Every speed scales with the width, so a band takes the same time to roll across any screen.
Fog::Fog(const ImageFiles& pg, int w, int h)
    : banks{FogBank(build_fog(pg, w, int(0.26 * h), 36, 11, 0.02 * h, 0.055 * h, 19, MIST), w, int(0.54 * h), 0.02 * w),
            FogBank(build_fog(pg, w, int(0.36 * h), 52, 53, 0.035 * h, 0.1 * h, 26, MIST), w, int(0.66 * h), 0.008 * w),
            FogBank(build_fog(pg, w, int(0.32 * h), 60, 109, 0.04 * h, 0.11 * h, 32, MIST), w, int(0.78 * h), -0.005 * w)} {}

void Fog::step(Image& screen, double t) {
    for (size_t k = 0; k < banks.size(); ++k) placed_[k] = banks[k].offset(t);
    draw_band(screen);
}

void Fog::place(double t, const Plate&) {
    for (size_t k = 0; k < banks.size(); ++k) placed_[k] = banks[k].offset(t);
}

void Fog::draw_band(Image& screen) const {
    for (size_t k = 0; k < banks.size(); ++k) banks[k].draw_at(screen, placed_[k]);
}

}  // namespace dw
