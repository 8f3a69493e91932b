// One bat silhouette in near-black ink: two beating wings, an oval body, a round head and two
// pointed ears, drawn from design coordinates (x right, y down, body centre at the origin) at
// k screen pixels per design unit. The head leads in the direction d.
#pragma once

#include "platform/image.hpp"

namespace dw {

inline constexpr Rgb INK{6, 5, 10};

// Design point (px, py) lands at (cx + d·px·k, cy + py·k); flap in [−1, 1] lifts (+) or drops
// (−) the wing tips and mid points. d mirrors the head and ears; the wings are symmetric.
void draw_bat(Image& screen, double cx, double cy, double k, int d, double flap);

}  // namespace dw
