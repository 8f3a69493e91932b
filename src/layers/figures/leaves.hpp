// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// Sixteen leaves drifting down, swaying sideways and rocking through ±55°, in screen pixels
// (no zoom; sizes, speeds and margins as designed up to 1080 lines, grown with the height
// above); a leaf that falls off the bottom starts again above the top at a new x from the
// generator that laid the leaves out.
#pragma once

#include "raster/rng.hpp"
#include "scene/plate.hpp"

#include <vector>

namespace dw {

struct Leaf {
    double x, y;  // pixels
    double vy;    // fall speed, pixels per second
    double ph;    // sway phase, radians
    double sf;    // sway frequency, radians per second
    double sp;    // spin phase, radians
};

class Leaves {
public:
    Leaves(const ImageFiles& pg, int w, int h);
    void step(Image& screen, double t, double dt);

    // The 9 x 6 leaf (grown on screens of more than 1080 lines): a darker rim round a lighter
    // middle, slightly translucent.
    static Image make_sprite(int h = 1080);

    int w, h;
    double growth;  // screen pixels per design pixel
    Image sprite;
    std::vector<Leaf> leaves;
    Rng rng{808};

private:
    Image turned_;  // the sprite turned for one leaf, reused
};

}  // namespace dw
