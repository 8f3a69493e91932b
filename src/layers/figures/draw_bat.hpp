// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// One bat silhouette in near-black ink: two beating wings, an oval body, a round head and two
// pointed ears, drawn from design coordinates (x right, y down, body centre at the origin) at
// k screen pixels per design unit. The head leads in the direction d. The shapes are filled
// four times finer and averaged down, so the silhouette's edges carry their coverage.
#pragma once

#include "raster/raster.hpp"

namespace dw {

inline constexpr Rgb INK{6, 5, 10};

// The buffers one bat is drawn in, kept by the caller so a steady frame allocates nothing.
struct BatInk {
    Mask fine;    // the bat's coverage in its box, four samples to the pixel each way
    Mask coarse;  // the same averaged down to screen pixels, in the ink's colour
};

// Design point (px, py) lands at (cx + d·px·k, cy + py·k); flap in [−1, 1] lifts (+) or drops
// (−) the wing tips and mid points. d mirrors the head and ears; the wings are symmetric.
void draw_bat(Image& screen, double cx, double cy, double k, int d, double flap, BatInk& ink);
// The same with buffers of its own.
void draw_bat(Image& screen, double cx, double cy, double k, int d, double flap);

}  // namespace dw
