// The whole animated picture for one screen size: the plate and every layer, built once,
// drawn each frame in a fixed order.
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
#include "scene/plate.hpp"

namespace dw {

// The frame step in seconds: written by the drivers, read by the scene in step().
inline double _DT = 1.0 / 30;

class Scene {
public:
    Scene(const Graphics& pg, int w, int h);
    // With a painting already loaded (tests, tools).
    Scene(const Graphics& pg, Plate plate);

    void step(Image& screen, double t);

    const Graphics& pg;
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
};

}  // namespace dw
