// The whole animated picture for one screen size: the plate and every layer, built once,
// drawn each frame in a fixed order.
// The painting, the moon glow and the veil change only when the crop, the glow's alphas or the
// veil's offset do, a few times a second; they are kept composed in one image and only the
// parts that changed are composed again. Given the same surface as at its previous step, the
// scene repaints only what can differ from the frame it drew there, with the same pixels a
// full repaint gives.
#pragma once

#include "layers/figures/bats.hpp"
#include "layers/figures/embers.hpp"
#include "layers/figures/leaves.hpp"
#include "layers/figures/scarecrow_sway.hpp"
#include "layers/flames/flames.hpp"
#include "layers/fog/fog.hpp"
#include "layers/fog/moon_veil.hpp"
#include "layers/sky/moon_glow.hpp"
#include "layers/sky/twinkle.hpp"
#include "raster/damage.hpp"
#include "scene/plate.hpp"

#include <array>

namespace dw {

// The frame step in seconds: written by the drivers, read by the scene in step().
inline double _DT = 1.0 / 30;

class Scene {
public:
    Scene(const ImageFiles& pg, int w, int h);
    // With a painting already loaded (tests, tools).
    Scene(const ImageFiles& pg, Plate plate);

    void step(Image& screen, double t);
    // For a surface something else has drawn on since the scene's last step: the next step
    // repaints all of it, composing the image it keeps afresh as well.
    void repaint_all() {
        screen_serial_ = 0;
        base_ok_ = false;
    }
    // What may differ on the surface from the frame before, after a step.
    const Damage& changed() const { return changed_; }

    const ImageFiles& pg;
    int w, h;
    Plate plate;
    MoonGlow moonglow;
    MoonVeil veil;
    Twinkle twinkle;
    ScarecrowSway crow;
    Flames flames;
    Fog fog;
    Embers embers;
    Leaves leaves;
    Bats bats;

private:
    struct BaseKey {
        Rect crop;
        int halo = -1, face = -1, veil = -1;
    };
    // Decides what of base_ must be composed again this step and takes the crop for it;
    // compose_base() then composes it, a band of rows at a time.
    void update_base(double t);
    void compose_base(Rect band, double t);
    void draw_overlays(Image& screen, double t, double dt);
    // The base's parts composed again, the restore and the layers up to the front flames, one
    // band of rows at a time.
    void draw_in_bands(Image& screen, double t);
    int band_rows() const;
    // Restores part (rows [y0, y1) of one row of tiles), blending the first fog bank in the same
    // pass where it may.
    void restore_tile_row(Image& screen, Rect part, int y0, int y1, int tile_row);
    // Fog bank k over part, but for what restore_tile_row() already blended.
    void draw_bank(Image& screen, size_t k, Rect part, double t);

    Image base_;  // plate, moon glow and veil as of key_
    BaseKey key_;
    bool base_ok_ = false;
    Damage redo_;               // where base_ must be composed again, when the crop held
    std::vector<Rect> redone_;  // the parts of base_ composed again this step
    Damage drawn_;              // where the layers over base_, fog banks aside, drew on the surface
    // Each fog bank's offset on the surface; a bank that kept it leaves its pixels as they are.
    std::array<int, 3> fog_off_{}, fog_was_{};
    std::array<bool, 3> fog_moved_{};
    // Where the stars, the scarecrow and the back flames draw this step: there the restore is a
    // plain copy, the layers under the fog need it.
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
