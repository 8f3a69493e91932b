// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
#include "layers/figures/embers.hpp"

#include "layers/screen_size.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace dw {

Embers::Embers(const ImageFiles& pg, int w_, int h_) : Embers(pg, w_, h_, FLAMES) {}

Embers::Embers(const ImageFiles&, int w_, int h_, std::span<const FlameEntry> table)
    : w(w_), h(h_), side(grown(2, h_)), spark_(side, side) {
    // The 14 largest openings (table order among equal sizes) that lie in the near rows; the
    // first 8 of them if none does.
    std::vector<size_t> order(table.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return flame_size(table[a]) > flame_size(table[b]); });
    order.resize(std::min<size_t>(order.size(), 14));
    for (size_t i : order)
        if (table[i].cy >= 0.7) sources.push_back({table[i].cx, table[i].cy});
    if (sources.empty())
        for (size_t k = 0; k < std::min<size_t>(order.size(), 8); ++k)
            sources.push_back({table[order[k]].cx, table[order[k]].cy});
    // Lives of at most 5.2 s at one release per 0.22 s or more: never more than 24 at once.
    dots.reserve(32);
    marks_.reserve(32);
}

void Embers::step(Image& screen, double, const Plate& plate, double dt) {
    acc += dt;
    if (acc >= interval && !sources.empty()) {
        acc = 0;  // the excess is dropped, so releases fall on whole frames
        const PointF src = rng.choice(std::span<const PointF>(sources));
        const double offset = rng.uniform(-0.008, 0.008);
        const double life = rng.uniform(3.0, 5.2);
        const double phase = rng.uniform(0, 6.28);
        dots.push_back({src.x + offset, src.y, 0, life, phase});
    }

    const double u = w / 1280.0;
    marks_.clear();
    size_t kept = 0;
    for (Spark s : dots) {
        s.age += dt;
        if (s.age >= s.life) continue;
        const double frac = s.age / s.life;
        const PointF p = plate.to_screen(s.nx, s.ny);
        const double y = p.y - s.age * 16 * u;
        const double x = p.x + std::sin(s.age * 1.7 + s.ph) * 7 * u;
        marks_.push_back({int(x), int(y), int(120 * std::sin(M_PI * frac))});
        dots[kept++] = s;
    }
    dots.resize(kept);

    // The same pixels as filling every spark into one transparent w x h overlay (a later spark
    // replacing an earlier one where they overlap) and blitting it, without the full-screen
    // overlay: each spark is blitted alone, minus the pixels a later spark takes over.
    Image overlay_area = screen.view({0, 0, w, h});
    for (size_t i = 0; i < marks_.size(); ++i) {
        const Mark& m = marks_[i];
        if (m.alpha <= 0) continue;
        fill_rect(spark_, {0, 0, side, side}, Rgba(COLOR, uint8_t(m.alpha)));
        for (size_t j = i + 1; j < marks_.size(); ++j) {
            const Mark& later = marks_[j];
            if (std::abs(later.x - m.x) < side && std::abs(later.y - m.y) < side)
                fill_rect(spark_, {later.x - m.x, later.y - m.y, side, side}, Rgba());
        }
        blit(overlay_area, spark_, m.x, m.y);
    }
}

}  // namespace dw
