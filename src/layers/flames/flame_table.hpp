// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The lit openings carved into the painted lanterns: 159 entries measured on the painting,
// sorted by ascending cy (farthest first), which is also the flames' drawing order.
#pragma once

#include <algorithm>
#include <array>

namespace dw {

struct FlameEntry {
    double cx, cy;  // centre, fractions of the painting
    double wf, hf;  // width and height, fractions of the painting's width and height
};

extern const std::array<FlameEntry, 159> FLAMES;

// The measure both the flames and the embers use; 1.5 is the painting's aspect ratio, fixed.
constexpr double flame_size(const FlameEntry& e) { return std::max(e.wf, 1.5 * e.hf); }

}  // namespace dw
