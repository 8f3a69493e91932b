// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// What the scene keeps from frame to frame so a steady frame redraws only what changed.
// The painting, the moon glow and the veil change only when the crop, the glow's alphas or the
// veil's offset do, a few times a second; they are kept composed in one image (the base) and
// only the parts that changed are composed again. Given the same surface as at its previous
// step, the frame is repainted only where it can differ from the one drawn there, with the
// pixels a full repaint gives: the base restored there, then the banded layers drawn a band of
// rows at a time, so each band stays in cache from its restore to its last layer.
#pragma once

#include "raster/damage.hpp"
#include "raster/image.hpp"

#include <array>
#include <vector>

namespace dw {

class Scene;

class FrameCache {
public:
    explicit FrameCache(const Scene& scene);

    // Whether the surface is one the cache can draw on: the scene's size, unclipped.
    bool fits(const Image& screen) const;
    // The next frame is drawn whole and the base composed afresh.
    void forget() {
        screen_serial_ = 0;
        base_ok_ = false;
    }
    // The next frame is drawn whole, on a surface drawn elsewhere this frame.
    void forget_surface() { screen_serial_ = 0; }

    // The frame up to the layers over the bands, onto a surface that fits: what must be drawn
    // again is decided, then the base's parts composed again, the restore and the banded layers
    // are drawn band by band. Until finish(), the surface notes where it is drawn on.
    void draw(Scene& scene, Image& screen, double t);
    // After the layers over the bands: the surface is taken as the one the frame was drawn on.
    void finish(Image& screen);

    // What may differ on the surface from the frame before, after a step.
    const Damage& changed() const { return changed_; }
    Damage& changed() { return changed_; }

private:
    struct BaseKey {
        Rect crop;
        int halo = -1, face = -1, veil = -1;
    };
    // Decides what of base_ must be composed again this step and takes the crop for it;
    // compose_base() then composes it, a band of rows at a time.
    void update_base(Scene& scene, double t);
    void compose_base(Scene& scene, Rect band, double t);
    // The base's parts composed again, the restore and the banded layers, a band at a time.
    void draw_in_bands(Scene& scene, Image& screen, double t);
    int band_rows() const;
    // Restores part (rows [y0, y1) of one row of tiles), blending the first fog bank in the same
    // pass where it may.
    void restore_tile_row(const Scene& scene, Image& screen, Rect part, int y0, int y1, int tile_row);
    // Fog bank k over part, but for what restore_tile_row() already blended.
    void draw_bank(const Scene& scene, Image& screen, size_t k, Rect part);

    int w_, h_;
    Image base_;  // plate, moon glow and veil as of key_
    BaseKey key_;
    bool base_ok_ = false;
    Damage redo_;               // where base_ must be composed again, when the crop held
    std::vector<Rect> redone_;  // the parts of base_ composed again this step
    Damage drawn_;              // where the layers over base_, fog banks aside, drew on the surface
    // Each fog bank's offset on the surface; a bank that kept it leaves its pixels as they are.
    std::array<int, 3> fog_off_{}, fog_was_{};
    std::array<bool, 3> fog_moved_{};
    // Where the layers under the fog draw this step: there the restore is a plain copy.
    Damage under_;
    // By row of tiles: the fog bank that covers the whole row and is the first to draw on it,
    // when it can be blended while restoring; else -1.
    std::vector<int> first_bank_;
    Damage changed_;
    std::vector<Rect> restore_;
    std::vector<std::vector<Rect>> bands_;  // restore_ by the bands of rows each rect meets
    // The surface of the last step, by serial and pixel address; 0 when it must be repainted.
    uint64_t screen_serial_ = 0;
    const uint32_t* screen_px_ = nullptr;
};

}  // namespace dw
