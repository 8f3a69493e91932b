// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// One bat crossing the screen at the moon's height: its x is in screen pixels, its height in
// moon radii from the moon's centre, looked up every frame so it follows the zoom.
#pragma once

#include "layers/figures/draw_bat.hpp"
#include "scene/plate.hpp"

namespace dw {

class Bat {
public:
    Bat(double x, double frac, double speed, double phase);

    // Moves and draws the bat; false once it has flown 160 width units beyond either edge.
    // ink: buffers to draw in, kept by the caller (null: the bat's own, made for this call).
    bool step(Image& screen, double dt, double t, const Plate& plate, int w, BatInk* ink = nullptr);

    // Where the bat's centre is drawn at time t (after its x has moved).
    double height(double t, const Plate& plate) const;

    double x;      // centre, screen pixels
    double frac;   // moon radii below the moon's centre (negative: above)
    double speed;  // pixels per second, signed by the direction of flight
    double phase;  // of the bobbing and the wing beat, radians
};

}  // namespace dw
