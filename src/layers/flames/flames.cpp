// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
#include "layers/flames/flames.hpp"

#include "layers/soft_disc.hpp"
#include "raster/rng.hpp"

#include <algorithm>
#include <cmath>

namespace dw {

double FlameRec::flick(double t) const {
    // A fast sine beating against a slower one, a faster shimmer, all under a slow swell.
    const double f = 0.8 + 0.17 * std::sin(t * f1 + p1) * std::sin(t * f2 + p2) + 0.09 * std::sin(t * f3 + p3);
    return f * (0.9 + 0.1 * std::sin(t * f4 + p4));
}

Flames::Flames(const ImageFiles& pg, int w_, int h_) : Flames(pg, w_, h_, FLAMES) {}

// On a 1920-pixel screen the smallest class gets a halo of radius 11 (11.52 truncated) and a core
// of radius 5. The masks are taken here once, and draw() falls back to the full disc where one is
// absent.
Flames::Flames(const ImageFiles& pg, int w_, int h_, std::span<const FlameEntry> table) : w(w_), h(h_) {
    for (size_t i = 0; i < RADII.size(); ++i) {
        halos[i] = soft_disc(pg, int(w * RADII[i]), {255, 166, 66}, 100);
        cores[i] = soft_disc(pg, int(w * RADII[i] * 0.45), {255, 216, 144}, 110);
        halo_masks_[i] = mask_of(halos[i]);
        core_masks_[i] = mask_of(cores[i]);
    }
    // The fixed seed gives the same table the same flicker in every run. Each entry takes eight
    // draws in this order, so adding, dropping or moving one changes every flame after it.
    Rng rng(20261028);
    for (const FlameEntry& e : table) {
        const double size = flame_size(e);
        FlameRec r{};
        r.cx = e.cx;
        r.cy = e.cy;
        r.li = radius_class(size);
        r.dim = dim_for(size);
        r.p1 = rng.uniform(0, 6.28);
        r.p2 = rng.uniform(0, 6.28);
        r.p3 = rng.uniform(0, 6.28);
        r.p4 = rng.uniform(0, 6.28);
        r.f1 = rng.uniform(7.0, 11.0);
        r.f2 = rng.uniform(3.2, 5.0);
        r.f3 = rng.uniform(15.0, 21.0);
        r.f4 = rng.uniform(0.25, 0.5);
        (e.cy < 0.75 ? back : front).push_back(r);
    }
    auto by_row = [](const FlameRec& a, const FlameRec& b) { return a.cy < b.cy; };
    // Equal rows count as sorted. A table out of order still draws correctly; draw() then visits
    // every flame instead of searching for a range.
    sorted_ = std::is_sorted(back.begin(), back.end(), by_row) && std::is_sorted(front.begin(), front.end(), by_row);
    for (const Image& halo : halos) reach_ = std::max(reach_, halo.height() + 1);
    for (const Image& core : cores) reach_ = std::max(reach_, core.height() + 1);
}

int Flames::radius_class(double size) {
    int best = 0;
    for (int i = 1; i < int(RADII.size()); ++i)
        if (std::abs(RADII[size_t(i)] - 0.85 * size) < std::abs(RADII[size_t(best)] - 0.85 * size)) best = i;
    return best;
}

// Rises linearly with size and stops at 1 from 0.02 up: a size of 0.01 gives 0.45 + 0.275 = 0.725.
double Flames::dim_for(double size) { return 0.45 + 0.55 * std::min(1.0, size / 0.02); }

void Flames::step_back(Image& screen, double t, const Plate& plate) { _draw(screen, t, plate, back); }

void Flames::step_front(Image& screen, double t, const Plate& plate) { _draw(screen, t, plate, front); }

void Flames::_draw(Image& screen, double t, const Plate& plate, std::span<const FlameRec> recs) {
    // The list is picked by the address of the records, so only a span starting at the front
    // vector's first record fills lit_front_. A pass drawn this way overwrites what place() left
    // in its list.
    std::vector<Lit>& lit = recs.data() == front.data() ? lit_front_ : lit_back_;
    light(t, plate, recs, lit);
    draw(screen, lit);
}

// Must run before add_places() and draw_band() in each frame, since both read only these two lists
// and would otherwise show the previous placement.
void Flames::place(double t, const Plate& plate) {
    light(t, plate, back, lit_back_);
    light(t, plate, front, lit_front_);
}

// Writes one entry per record in the same order, which is what lets draw() search the list by row.
void Flames::light(double t, const Plate& plate, std::span<const FlameRec> recs, std::vector<Lit>& out) const {
    out.clear();
    for (const FlameRec& r : recs) {
        const double flick = r.flick(t);
        // Centred on the truncated position, so the flames keep to their openings under the zoom.
        const PointF p = plate.to_screen(r.cx, r.cy);
        // At the highest flicker and full brightness the core reaches 150 * 1.06 = 159, so neither
        // alpha can pass 255.
        out.push_back({int(p.x), int(p.y), r.li, int(132 * flick * r.dim), int(150 * flick * r.dim)});
    }
}

// The corner arithmetic here has to match that in draw(), or the marked area would miss pixels
// that are drawn.
void Flames::add_places(Damage& out, Pass pass) const {
    for (const Lit& f : pass == Pass::back ? lit_back_ : lit_front_)
        for (const Image* disc : {&halos[size_t(f.li)], &cores[size_t(f.li)]})
            out.add({f.x - disc->width() / 2, f.y - disc->height() / 2, disc->width(), disc->height()});
}

void Flames::draw(Image& screen, std::span<const Lit> lit) const {
    auto glow = [&](const Image& disc, const std::optional<Mask>& mask, int x, int y, int alpha) {
        const int left = x - disc.width() / 2, top = y - disc.height() / 2;
        if (mask) blit_mask(screen, *mask, left, top, alpha);
        else blit(screen, disc, left, top, alpha);
    };
    // The flames lie sorted by height on the screen (the table by its rows, which the zoom keeps
    // in order): a part of the screen meets only those within a glow's size of its rows.
    const Rect clip = screen.clip();
    auto begin = lit.begin(), end = lit.end();
    if (sorted_) {
        // With a clip of rows 200 to 299 and a reach of 50, the search keeps centres from 150 to
        // 349. The 64-bit sums keep the bounds from overflowing.
        begin = std::lower_bound(lit.begin(), lit.end(), int64_t(clip.y) - reach_, [](const Lit& f, int64_t y) { return f.y < y; });
        end = std::lower_bound(begin, lit.end(), int64_t(clip.y) + clip.h + reach_, [](const Lit& f, int64_t y) { return f.y < y; });
    }
    for (const Lit& f : std::span<const Lit>(begin, end)) {
        const size_t i = size_t(f.li);
        // Halo first, so that the core lies on top of it.
        glow(halos[i], halo_masks_[i], f.x, f.y, f.halo_alpha);
        glow(cores[i], core_masks_[i], f.x, f.y, f.core_alpha);
    }
}

}  // namespace dw
