// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The moon's halo and face glow: two glow discs sized by the screen width, swelling and fading
// together over 19 s, centred each frame on wherever the plate's zoom puts the moon.
#pragma once

#include "scene/plate.hpp"

#include <optional>

namespace dw {

class MoonGlow {
public:
    MoonGlow(const ImageFiles& pg, int w);
    void step(Image& screen, double t, const Plate& plate);
    // Where step() draws under the plate's current crop.
    Rect bounds(const Plate& plate) const;

    // Sprite-wide alphas of the halo (12 to 30) and the face (8 to 17) at time t.
    static int halo_alpha(double t);
    static int face_alpha(double t);

    // The two glow discs as drawn. Each is one colour, kept as its alphas alone (a quarter of
    // the memory, 16 MB less at 4K) and given back rebuilt.
    Image halo() const { return halo_mask_ ? image_of(*halo_mask_) : halo_; }
    Image face() const { return face_mask_ ? image_of(*face_mask_) : face_; }

private:
    Image halo_, face_;  // only when a disc is not one colour
    std::optional<Mask> halo_mask_, face_mask_;
    int halo_side_ = 0, face_side_ = 0;
};

}  // namespace dw
