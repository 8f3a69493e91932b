// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The whole animated picture for one screen size: the plate and every layer, built once,
// drawn each frame in the fixed order of Scene::LAYERS.
// Two paths walk that table. Onto a surface of the scene's size the frame goes through the
// FrameCache (frame_cache.hpp): the painting, the moon glow and the veil kept composed, the
// layers from the stars to the front flames drawn a band of rows at a time, and only what can
// differ from the frame before drawn again; the figures over everything follow. Onto any
// other surface every layer's own step is called in turn. Both give the same pixels.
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
#include "scene/frame_cache.hpp"
#include "scene/plate.hpp"

#include <array>

namespace dw {

// The frame step in seconds: written by the drivers, read by the scene in step().
inline double _DT = 1.0 / 30;

// Reduced motion, for viewers whom movement troubles: the zoom rests at 1, the scarecrow stands
// upright, no embers, leaves or bats, and the mist drifts at a quarter of its speed; the flames,
// the stars and the moon's glow still flicker and swell.
enum class Motion { full, reduced };

class Scene;

// One layer as the scene draws it. Every layer has its own step, the whole layer at once.
// The banded layers also follow one protocol (the layer's own functions, called through the
// table): place(t, plate) works out where and how the layer draws this frame, once, before the
// first band; draw_band(screen) draws it clipped to the screen's clip, as often as there are
// bands; the layers under the fog mark where they draw with add_places(out), since there the
// restore must be a plain copy. The flames, drawn in two passes, name the pass.
struct SceneLayer {
    enum class Pass {
        base,       // composed into the image the cache keeps, under everything else
        under_fog,  // in each band, between the restore and the fog
        fog,        // in each band; its first bank may be blended while restoring
        over_fog,   // in each band, after the fog
        over,       // straight onto the frame after the bands
    };
    const char* name;
    Pass pass;
    bool moves;  // a figure that travels: left out under reduced motion
    void (*step)(Scene&, Image& screen, double t, double dt);
    // The banded passes only: null elsewhere, place for the second pass of a layer that places
    // both at once, add_places over the fog, draw_band for the fog (the cache draws it).
    void (*place)(Scene&, double t);
    void (*add_places)(const Scene&, Damage& out);
    void (*draw_band)(Scene&, Image& screen);
};

class Scene {
public:
    Scene(const ImageFiles& pg, int w, int h, Motion motion = Motion::full);
    // With a painting already loaded (tests, tools).
    Scene(const ImageFiles& pg, Plate plate, Motion motion = Motion::full);

    // The layers from the bottom up: the order every frame is drawn in.
    static const std::array<SceneLayer, 11> LAYERS;

    void step(Image& screen, double t);
    // For a surface something else has drawn on since the scene's last step: the next step
    // repaints all of it, composing the image it keeps afresh as well.
    void repaint_all() { cache_.forget(); }
    // What may differ on the surface from the frame before, after a step.
    const Damage& changed() const { return cache_.changed(); }
    // Whether this scene draws the layer at all (reduced motion leaves the travelling figures out).
    bool shows(const SceneLayer& layer) const { return !(layer.moves && motion_ == Motion::reduced); }
    Motion motion() const { return motion_; }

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
    Motion motion_;
    FrameCache cache_;
};

}  // namespace dw
