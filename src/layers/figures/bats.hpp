// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// Bats crossing the moon: one already in flight to the right at the first frame, one leaving
// the right edge at 11 s, then from 30 s one crossing at a time, 24 to 38 s apart, at a random
// height, direction and speed from seed 1717. Distances and speeds are in width units, so a
// crossing takes the same time on every screen.
#pragma once

#include "layers/figures/bat.hpp"
#include "raster/rng.hpp"
#include "scene/plate.hpp"

#include <vector>

namespace dw {

// A crossing waiting to start.
struct Crossing {
    double time;   // scene seconds
    int d;         // +1 to the right, −1 to the left
    double frac;   // moon radii below the moon's centre
    double speed;  // pixels per second, unsigned
    auto operator<=>(const Crossing&) const = default;
};

class Bats {
public:
    Bats(int w, int h);
    void step(Image& screen, double dt, double t, const Plate& plate);

    int w, h;
    std::vector<Bat> live;           // in flight, in order of entry
    std::vector<Crossing> pending;   // sorted by time
    double next_group = 30.0;        // earliest time a new crossing may be scheduled
    Rng rng{1717};

private:
    BatInk ink_;  // every bat is drawn in these buffers, one after another
};

}  // namespace dw
