// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// 170 twinkling stars at fixed screen positions in the upper 40 % of the sky, hidden within
// 1.12 moon radii of the moon; squares of 1 or 2 pixels, grown with the height above 1080 lines. Drawn as if every star were filled into one transparent
// full-screen overlay (a later star replacing an earlier one where their squares overlap) and
// that overlay blended once; the work follows the few pixels the stars cover.
#pragma once

#include "raster/damage.hpp"
#include "scene/plate.hpp"

#include <vector>

namespace dw {

struct Star {
    double x = 0, y = 0;  // screen pixels
    double ph = 0;        // phase, radians
    int sz = 1;           // side of the square: 1 or 2, grown above 1080 lines
    double sp = 1;        // twinkle speed, radians per second
};

class Twinkle {
public:
    Twinkle(int w, int h);
    // Given stars (tests, tools), drawn in the order given.
    Twinkle(int w, int h, std::vector<Star> stars);

    void step(Image& screen, double t, const Plate& plate);
    // The step in two, for drawing the screen a band at a time: which stars the moon hides and
    // how bright the others are at t, once; then drawn within the screen's clip.
    void place(double t, const Plate& plate);
    void draw_band(Image& screen);

    // Every pixel a star can draw on, shown or not, marked in out.
    void add_places(Damage& out) const;

    // The star's alpha at time t: 24 at the trough, 94 at the crest.
    static int alpha_at(const Star& star, double t);

    int w = 0, h = 0;
    std::vector<Star> stars;

private:
    // For star i, later_[later_begin_[i] .. later_begin_[i + 1]) lists the later stars whose
    // squares overlap its own: where they are shown, they own those pixels.
    std::vector<int> later_;
    std::vector<int> later_begin_;
    int bottom_ = 0;           // the row below the lowest star
    std::vector<char> shown_;  // this frame: outside the moon's exclusion disc
    double t_ = 0;             // the time placed
    Image dot_;                // one star's square, with the pixels later stars own cleared
};

}  // namespace dw
