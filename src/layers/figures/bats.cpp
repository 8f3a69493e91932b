// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
#include "layers/figures/bats.hpp"

#include <algorithm>
#include <array>

namespace dw {

Bats::Bats(int w_, int h_) : w(w_), h(h_) {
    const double u = w / 1280.0;
    live.reserve(8);
    pending.reserve(8);
    live.emplace_back(0.02 * w, -0.05, 88 * u, 0.9);
    pending.push_back({11.0, -1, 0.3, 88 * u});
}

void Bats::step(Image& screen, double dt, double t, const Plate& plate) {
    const double u = w / 1280.0;
    // Start what is due: each bat enters 120 width units beyond its edge, wholly off screen.
    while (!pending.empty() && t >= pending.front().time) {
        const Crossing c = pending.front();
        pending.erase(pending.begin());
        const double x = c.d > 0 ? -120 * u : w + 120 * u;
        const double phase = rng.uniform(0, 6.28);
        live.emplace_back(x, c.frac, c.speed * c.d, phase);
    }
    // One crossing at a time once the sky is clear, never sooner than next_group.
    if (t >= next_group && live.empty() && pending.empty()) {
        next_group = t + rng.uniform(24, 38);
        const int d = rng.choice(std::array{1, -1});
        const double frac = rng.uniform(-0.5, 0.5);
        const double speed = rng.uniform(84, 110) * u;
        pending.push_back({t, d, frac, speed});
        std::sort(pending.begin(), pending.end());
    }
    size_t kept = 0;
    for (Bat& b : live)
        if (b.step(screen, dt, t, plate, w, &ink_)) live[kept++] = b;
    live.erase(live.begin() + std::ptrdiff_t(kept), live.end());
}

}  // namespace dw
