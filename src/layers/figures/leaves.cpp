// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
#include "layers/figures/leaves.hpp"

#include "layers/screen_size.hpp"

#include <cmath>

namespace dw {

Image Leaves::make_sprite(int h) {
    const auto g = [h](int n) { return grown(n, h); };
    Image leaf(g(9), g(6));
    fill_ellipse(leaf, {0, 0, g(9), g(6)}, Rgba(94, 56, 24, 235));
    fill_ellipse(leaf, {g(2), g(1), g(5), g(4)}, Rgba(122, 78, 36, 235));
    return leaf;
}

Leaves::Leaves(const ImageFiles&, int w_, int h_) : w(w_), h(h_), growth(growth_above_1080(h_)), sprite(make_sprite(h_)) {
    // Spread over the whole screen, already in mid-fall.
    for (int i = 0; i < 16; ++i) {
        Leaf f{};
        f.x = rng.uniform(0, w);
        f.y = rng.uniform(0, h);
        f.vy = rng.uniform(11, 24) * growth;
        f.ph = rng.uniform(0, 6.28);
        f.sf = rng.uniform(0.5, 1.1);
        f.sp = rng.uniform(0, 6.28);
        leaves.push_back(f);
    }
}

void Leaves::step(Image& screen, double t, double dt) {
    for (Leaf& f : leaves) {
        f.y += f.vy * dt;
        f.x += std::sin(t * f.sf + f.ph) * 14 * growth * dt;
        if (f.y > h + 8 * growth) {
            f.y = -8 * growth;
            f.x = rng.uniform(0, w);
        }
        // Placed by its corner, not its centre: the leaf wobbles a little as it turns.
        rotate_into(turned_, sprite, std::sin(t * 2.2 + f.sp) * 55);
        blit(screen, turned_, int(f.x), int(f.y));
    }
}

}  // namespace dw
