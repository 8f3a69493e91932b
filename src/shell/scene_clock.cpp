// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
#include "shell/scene_clock.hpp"

#include "shell/app.hpp"

#include <algorithm>

namespace dw {

double frame_step(long long elapsed_ms) { return std::clamp(double(elapsed_ms) / 1000.0, 0.0, 0.05); }

double SceneClock::advance(double gap) {
    // A gap of 2.0 s adds one frame period, a gap of -0.1 s adds nothing, so scene time never
    // decreases.
    t_ += gap > STALL ? 1.0 / FPS : std::max(0.0, gap);
    return t_;
}

}  // namespace dw
