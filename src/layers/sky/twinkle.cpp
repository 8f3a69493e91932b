// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
#include "layers/sky/twinkle.hpp"

#include "layers/screen_size.hpp"
#include "raster/rng.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace dw {
namespace {

constexpr int STARS = 170;
constexpr Rgb STARLIGHT{255, 252, 235};

// The fixed seed gives the same sky for the same screen size. Each star takes its five draws in
// this order, so reordering them moves the stars.
std::vector<Star> scatter_stars(int w, int h) {
    Rng rng(463);
    constexpr std::array<int, 3> SIZES{1, 1, 2};  // small stars twice as common
    std::vector<Star> stars(STARS);
    for (Star& s : stars) {
        s.x = rng.uniform(0, w);
        s.y = rng.uniform(0, 0.4 * h);
        s.ph = rng.uniform(0, 6.28);
        s.sz = grown(rng.choice(SIZES), h);
        s.sp = rng.uniform(0.7, 1.7);
    }
    return stars;
}

// Overlap lists, damage and drawing all take a star's pixels from here, so they agree on the
// truncated position.
Rect square(const Star& s) { return {int(s.x), int(s.y), s.sz, s.sz}; }

// A rectangle wholly outside comes back with a zero or negative width or height, which draw_band()
// tests for before drawing.
Rect clip_to(Rect r, int w, int h) {
    const int x0 = std::max(r.x, 0), y0 = std::max(r.y, 0);
    return {x0, y0, std::min(r.x + r.w, w) - x0, std::min(r.y + r.h, h) - y0};
}

// Squares that only touch along an edge do not overlap.
bool overlaps(Rect a, Rect b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

}  // namespace

Twinkle::Twinkle(int w_, int h_) : Twinkle(w_, h_, scatter_stars(w_, h_)) {}

// The overlap lists and bottom_ are worked out here once from the stars, so changing the public
// vector afterwards leaves them out of date.
Twinkle::Twinkle(int w_, int h_, std::vector<Star> stars_)
    : w(w_), h(h_), stars(std::move(stars_)), shown_(stars.size()) {
    const size_t n = stars.size();
    later_begin_.reserve(n + 1);
    // If star 0 is overlapped by stars 3 and 7 and star 1 by none, later_ starts 3, 7 and
    // later_begin_ starts 0, 2, 2.
    for (size_t i = 0; i < n; ++i) {
        later_begin_.push_back(int(later_.size()));
        for (size_t j = i + 1; j < n; ++j)
            if (overlaps(square(stars[i]), square(stars[j]))) later_.push_back(int(j));
    }
    // The closing entry gives the last star an end to its range too.
    later_begin_.push_back(int(later_.size()));
    int side = 2;
    for (const Star& s : stars) {
        bottom_ = std::max(bottom_, square(s).y + square(s).h);
        side = std::max(side, s.sz);
    }
    dot_ = Image(side, side);  // large enough for every star, so no frame grows it
}

void Twinkle::add_places(Damage& out) const {
    for (const Star& s : stars) out.add(clip_to(square(s), w, h));
}

// Squaring keeps a star dim for longer than it is bright: halfway through the swing, v = 0.5 gives
// 24 + 17.5, so 41.
int Twinkle::alpha_at(const Star& star, double t) {
    const double v = 0.5 + 0.5 * std::sin(t * star.sp + star.ph);
    return int(24 + 70 * (v * v));
}

void Twinkle::step(Image& screen, double t, const Plate& plate) {
    place(t, plate);
    draw_band(screen);
}

void Twinkle::place(double t, const Plate& plate) {
    t_ = t;
    const MoonPos moon = plate.moon_screen();
    const double reach = 1.12 * moon.r;
    for (size_t i = 0; i < stars.size(); ++i) {
        const double dx = stars[i].x - moon.mx, dy = stars[i].y - moon.my;
        // Squared distances spare a square root, and a star exactly on the edge of the disc stays
        // shown.
        shown_[i] = !(dx * dx + dy * dy < reach * reach);
    }
}

// Uses the time and visibility stored by place(), which must therefore come first in each frame.
void Twinkle::draw_band(Image& screen) {
    // Drawn a part at a time, most parts hold no star.
    const Rect clip = screen.clip();
    if (clip.y >= bottom_ || clip.w <= 0 || clip.h <= 0) return;
    const double t = t_;
    for (size_t i = 0; i < stars.size(); ++i) {
        if (!shown_[i]) continue;
        // Clipped to the w x h overlay the stars live on, whatever the screen's size.
        const Rect sq = clip_to(square(stars[i]), w, h);
        if (sq.w <= 0 || sq.h <= 0 || !overlaps(sq, clip)) continue;
        dot_.reset(sq.w, sq.h, false, false);
        fill_rect(dot_, {0, 0, sq.w, sq.h}, Rgba(STARLIGHT, uint8_t(alpha_at(stars[i], t))));
        // Clears the pixels that later stars own, so that overlapping stars do not blend twice. A
        // later star hidden by the moon owns nothing and is skipped.
        for (int k = later_begin_[i]; k < later_begin_[i + 1]; ++k) {
            const int j = later_[size_t(k)];
            if (!shown_[size_t(j)]) continue;
            const Rect other = square(stars[size_t(j)]);
            // Shifts the other square from screen coordinates to the dot's own, whose origin is
            // the clipped corner.
            fill_rect(dot_, {other.x - sq.x, other.y - sq.y, other.w, other.h}, Rgba());
        }
        blit(screen, dot_, sq.x, sq.y);
    }
}

}  // namespace dw
