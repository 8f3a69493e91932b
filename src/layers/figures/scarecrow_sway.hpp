// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The painted scarecrow, redrawn turned by under a degree about the foot of its pole: a copy of
// the painting around it with feathered edges, scaled to the current crop each frame and turned
// (bilinear) about the pivot, so the pivot stays on the pole's foot through the zoom.
#pragma once

#include "raster/damage.hpp"
#include "scene/plate.hpp"

namespace dw {

// Around the painted scarecrow (x0, y0, x1, y1) and the foot of its pole, as fractions of the painting.
inline constexpr FracRect CROW_RECT{0.16, 0.44, 0.253, 0.575};
inline constexpr PointF CROW_PIVOT{0.206, 0.575};

class ScarecrowSway {
public:
    ScarecrowSway(const ImageFiles& pg, const Plate& plate);
    void step(Image& screen, double t, const Plate& plate);
    // The step split in two, for a caller that draws the screen a part at a time: the patch
    // scaled and turned for t once, then drawn (clipped to the screen's clip) as often as needed.
    void place(double t, const Plate& plate);
    void draw_band(Image& screen) const;
    // Where draw_band() puts the patch placed last (nothing when there is none), marked in out.
    void add_places(Damage& out) const;

    // The turn in degrees at time t: ±0.9° over 9.5 s, counter-clockwise first.
    static double angle(double t);
    // The turn drawn at time t: angle(t) to the nearest step of turn_step, a step that moves the
    // patch's farthest pixel an eighth of the plate's pixel_span() (an eighth of a pixel up to
    // 1080 lines, a quarter at 3840x2160), so a frame whose step is the last one's reuses the
    // last turn.
    double turn_angle(double t) const;
    double turn_step = 0.05;  // degrees
    // Standing still, unturned, whatever t (reduced motion).
    bool upright = false;

    int pw = 0, ph = 0;  // the patch in painting pixels
    Image patch_img;     // the painting's pixels around the scarecrow, alpha fading to 0 at the edge
    PointF pfrac;        // the pivot inside the patch, as fractions of its size

    // Per-frame buffers, kept so a steady frame allocates nothing.
    Image scaled;  // patch_img at the crop's scale
    Image turned;  // the part of the turned canvas the patch covers

private:
    void build_mask(Image& mask) const;
    // The part of the patch scaled to sw x sh, in its own pixels, that can reach the screen this
    // frame when the pivot falls at `pivot`.
    Rect reach(const Plate& plate, PointF pivot, int sw, int sh) const;
    bool scaled_part_ = false;  // `scaled` holds a part of the patch, not all of it
    bool ready_ = false;        // `turned` holds this frame's patch, to go at (x_, y_)
    int x_ = 0, y_ = 0;
    // What `turned` was made from: the turn, the canvas and the scaled patch's place on it.
    struct TurnKey {
        double angle = 0;
        int canvas = 0, ox = 0, oy = 0;
        bool operator==(const TurnKey&) const = default;
    };
    TurnKey turn_key_;
    bool turn_kept_ = false;  // `turned` and turn_ hold the turn of turn_key_
    Turned turn_;
};

}  // namespace dw
