// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// One flickering flame on every lit opening of the lanterns: an orange halo and a pale core,
// sized by one of six classes, drawn in a back pass (under the ground fog) and a front pass.
// Each flame flickers on four phases and frequencies of its own, laid out once from seed 20261028.
#pragma once

#include "layers/flames/flame_table.hpp"
#include "raster/damage.hpp"
#include "scene/plate.hpp"

#include <array>
#include <optional>
#include <span>
#include <vector>

namespace dw {

struct FlameRec {
    double cx, cy;  // the opening's centre, fractions of the painting
    int li;         // radius class: which halo and core
    double dim;     // brightness, 0.45 to 1
    double p1, p2, p3, p4;
    double f1, f2, f3, f4;

    // The flicker factor at time t, 0.432 to 1.06.
    double flick(double t) const;
};

class Flames {
public:
    // Glow radii of the six classes, as fractions of the screen width.
    static constexpr std::array<double, 6> RADII{0.006, 0.01, 0.016, 0.024, 0.034, 0.046};

    Flames(const ImageFiles& pg, int w, int h);
    // Flames on another painting's table, sorted by ascending cy like FLAMES.
    Flames(const ImageFiles& pg, int w, int h, std::span<const FlameEntry> table);

    void step_back(Image& screen, double t, const Plate& plate);
    void step_front(Image& screen, double t, const Plate& plate);
    void _draw(Image& screen, double t, const Plate& plate, std::span<const FlameRec> recs);

    // The two passes split in two, for a caller that draws the screen a part at a time: where
    // and how bright every flame of both passes is at t, worked out once; then either pass
    // drawn, clipped to the screen's clip, as often as there are parts.
    enum class Pass { back, front };
    void place(double t, const Plate& plate);
    void draw_band(Image& screen, Pass pass) const { draw(screen, pass == Pass::back ? lit_back_ : lit_front_); }
    // Where the placed pass draws, marked in out.
    void add_places(Damage& out, Pass pass) const;

    // The radius class whose glow best matches an opening of this flame size (lower on a tie).
    static int radius_class(double size);
    static double dim_for(double size);

    int w, h;
    std::array<Image, 6> halos;
    std::array<Image, 6> cores;
    std::vector<FlameRec> back;
    std::vector<FlameRec> front;

private:
    struct Lit {
        int x, y;  // the flame's centre on screen
        int li;
        int halo_alpha, core_alpha;
    };
    void light(double t, const Plate& plate, std::span<const FlameRec> recs, std::vector<Lit>& out) const;
    void draw(Image& screen, std::span<const Lit> lit) const;
    std::vector<Lit> lit_back_, lit_front_;
    // Each glow is one colour at varying alpha: drawn from its alphas alone, a byte a pixel.
    std::array<std::optional<Mask>, 6> halo_masks_, core_masks_;
    bool sorted_ = false;  // both passes in order of the rows of their openings
    int reach_ = 0;        // the tallest glow, with a pixel to spare

};

}  // namespace dw
