// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
#include "layers/sky/moon_glow.hpp"

#include "layers/soft_disc.hpp"

#include <algorithm>
#include <cmath>

namespace dw {
namespace {

// 0 to 1 over a 19 s cycle; both glows follow the same swell so they breathe together.
double swell(double t) { return 0.5 + 0.5 * std::sin(2.0 * M_PI * t / 19.0 - 1.2); }

// Centred on the truncated moon position, so sub-pixel zoom drift never jitters the halo.
Rect centred(int side, double mx, double my) { return {int(mx) - side / 2, int(my) - side / 2, side, side}; }

void blit_centred(Image& screen, const Image& disc, const std::optional<Mask>& mask, int side, double mx, double my, int alpha) {
    const Rect r = centred(side, mx, my);
    if (mask) blit_mask(screen, *mask, r.x, r.y, alpha);
    else blit(screen, disc, r.x, r.y, alpha);
}

// The disc's mask, or the disc itself when it has none.
void keep(Image disc, Image& img, std::optional<Mask>& mask, int& side) {
    side = disc.width();
    mask = mask_of(disc);
    if (!mask) img = std::move(disc);
}

}  // namespace

MoonGlow::MoonGlow(const ImageFiles& pg, int w) {
    keep(soft_disc(pg, int(w * MOON_R_W * 1.5), {255, 243, 208}, 100), halo_, halo_mask_, halo_side_);
    keep(soft_disc(pg, int(w * MOON_R_W * 1.02), {255, 248, 220}, 100), face_, face_mask_, face_side_);
}

int MoonGlow::halo_alpha(double t) { return int(12 + 18 * swell(t)); }
int MoonGlow::face_alpha(double t) { return int(8 + 9 * swell(t)); }

Rect MoonGlow::bounds(const Plate& plate) const {
    const MoonPos moon = plate.moon_screen();
    const Rect a = centred(halo_side_, moon.mx, moon.my), b = centred(face_side_, moon.mx, moon.my);
    const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    return {x0, y0, std::max(a.x + a.w, b.x + b.w) - x0, std::max(a.y + a.h, b.y + b.h) - y0};
}

void MoonGlow::step(Image& screen, double t, const Plate& plate) {
    const MoonPos moon = plate.moon_screen();
    blit_centred(screen, halo_, halo_mask_, halo_side_, moon.mx, moon.my, halo_alpha(t));
    blit_centred(screen, face_, face_mask_, face_side_, moon.mx, moon.my, face_alpha(t));
}

}  // namespace dw
