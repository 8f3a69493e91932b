// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
#include "layers/fog/moon_veil.hpp"

#include "layers/fog/build_fog.hpp"

namespace dw {

// The positive speed rolls the veil left, one screen width in about 286 seconds whatever the
// width.
MoonVeil::MoonVeil(const ImageFiles& pg, int w, int h)
    : bank(build_fog(pg, w, int(0.4 * h), 30, 313, 0.03 * h, 0.11 * h, 34, {208, 212, 222}), w, 0, 0.0035 * w) {}

void MoonVeil::step(Image& screen, double t) { bank.step(screen, t); }

}  // namespace dw
