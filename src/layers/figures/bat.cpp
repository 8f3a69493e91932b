// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
#include "layers/figures/bat.hpp"

#include "layers/figures/draw_bat.hpp"

#include <cmath>

namespace dw {

Bat::Bat(double x_, double frac_, double speed_, double phase_) : x(x_), frac(frac_), speed(speed_), phase(phase_) {}

double Bat::height(double t, const Plate& plate) const {
    const MoonPos moon = plate.moon_screen();
    // The bob is in plain pixels: it is the same few pixels on every screen.
    return moon.my + frac * moon.r + std::sin(1.6 * t + phase) * 4;
}

bool Bat::step(Image& screen, double dt, double t, const Plate& plate, int w, BatInk* ink) {
    const double u = w / 1280.0;
    x += speed * dt;
    const int d = speed >= 0 ? 1 : -1;
    if (ink) draw_bat(screen, x, height(t, plate), u * 1.05, d, std::sin(9 * t + phase), *ink);
    else draw_bat(screen, x, height(t, plate), u * 1.05, d, std::sin(9 * t + phase));
    return -160 * u < x && x < w + 160 * u;
}

}  // namespace dw
