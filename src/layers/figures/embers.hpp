// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// Sparks rising from the largest lit openings: one 2 x 2 spark (grown with the height above
// 1080 lines) every 0.22 s or a little more,
// living 3 to 5.2 s, rising and swaying in width units and fading in and out along a half sine.
// Birth points are fractions of the painting, mapped every frame, so the sparks follow the zoom.
#pragma once

#include "layers/flames/flame_table.hpp"
#include "raster/rng.hpp"
#include "scene/plate.hpp"

#include <span>
#include <vector>

namespace dw {

struct Spark {
    double nx, ny;  // birth point, fractions of the painting
    double age;     // seconds
    double life;    // seconds
    double ph;      // sway phase, radians
};

class Embers {
public:
    static constexpr Rgb COLOR{255, 196, 110};

    Embers(const ImageFiles& pg, int w, int h);
    // Sparks from another painting's table.
    Embers(const ImageFiles& pg, int w, int h, std::span<const FlameEntry> table);

    void step(Image& screen, double t, const Plate& plate, double dt);

    int w, h;
    int side;                     // of a spark's square, pixels
    std::vector<PointF> sources;  // birth points
    std::vector<Spark> dots;      // live sparks, oldest first
    double acc = 0;               // seconds toward the next release
    double interval = 0.22;
    Rng rng{555};

private:
    // Where each kept spark was drawn this frame.
    struct Mark {
        int x, y, alpha;
    };
    std::vector<Mark> marks_;
    Image spark_;  // one spark's square, repainted for each
};

}  // namespace dw
