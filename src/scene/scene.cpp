// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
#include "scene/scene.hpp"

namespace dw {

using Pass = SceneLayer::Pass;

// Each later layer paints over the earlier ones: the sky on the painting, the scarecrow's
// patch over it, the ground fog over the back flames but under the front ones, and the
// figures over everything.
const std::array<SceneLayer, 11> Scene::LAYERS{{
    {"plate", Pass::base, false, [](Scene& s, Image& f, double t, double) { s.plate.step(f, t); }, nullptr, nullptr, nullptr},
    {"moon glow", Pass::base, false, [](Scene& s, Image& f, double t, double) { s.moonglow.step(f, t, s.plate); }, nullptr, nullptr,
     nullptr},
    {"moon veil", Pass::base, false, [](Scene& s, Image& f, double t, double) { s.veil.step(f, t); }, nullptr, nullptr, nullptr},
    {"stars", Pass::under_fog, false, [](Scene& s, Image& f, double t, double) { s.twinkle.step(f, t, s.plate); },
     [](Scene& s, double t) { s.twinkle.place(t, s.plate); }, [](const Scene& s, Damage& out) { s.twinkle.add_places(out); },
     [](Scene& s, Image& f) { s.twinkle.draw_band(f); }},
    {"scarecrow", Pass::under_fog, false, [](Scene& s, Image& f, double t, double) { s.crow.step(f, t, s.plate); },
     [](Scene& s, double t) { s.crow.place(t, s.plate); }, [](const Scene& s, Damage& out) { s.crow.add_places(out); },
     [](Scene& s, Image& f) { s.crow.draw_band(f); }},
    {"back flames", Pass::under_fog, false, [](Scene& s, Image& f, double t, double) { s.flames.step_back(f, t, s.plate); },
     [](Scene& s, double t) { s.flames.place(t, s.plate); },
     [](const Scene& s, Damage& out) { s.flames.add_places(out, Flames::Pass::back); },
     [](Scene& s, Image& f) { s.flames.draw_band(f, Flames::Pass::back); }},
    // Drawn in each band by the cache, bank by bank, the first bank blended while restoring.
    {"ground fog", Pass::fog, false, [](Scene& s, Image& f, double t, double) { s.fog.step(f, t); },
     [](Scene& s, double t) { s.fog.place(t, s.plate); }, nullptr, nullptr},
    // Placed with the back pass.
    {"front flames", Pass::over_fog, false, [](Scene& s, Image& f, double t, double) { s.flames.step_front(f, t, s.plate); }, nullptr,
     nullptr, [](Scene& s, Image& f) { s.flames.draw_band(f, Flames::Pass::front); }},
    {"embers", Pass::over, true, [](Scene& s, Image& f, double t, double dt) { s.embers.step(f, t, s.plate, dt); }, nullptr, nullptr,
     nullptr},
    {"leaves", Pass::over, true, [](Scene& s, Image& f, double t, double dt) { s.leaves.step(f, t, dt); }, nullptr, nullptr, nullptr},
    {"bats", Pass::over, true, [](Scene& s, Image& f, double t, double dt) { s.bats.step(f, dt, t, s.plate); }, nullptr, nullptr,
     nullptr},
}};

Scene::Scene(const ImageFiles& pg_, int w_, int h_, Motion motion) : Scene(pg_, Plate(pg_, w_, h_), motion) {}

Scene::Scene(const ImageFiles& pg_, Plate plate_, Motion motion)
    : pg(pg_),
      w(plate_.w),
      h(plate_.h),
      plate(std::move(plate_)),
      moonglow(pg, w),
      veil(pg, w, h),
      twinkle(w, h),
      crow(pg, plate),
      flames(pg, w, h),
      fog(pg, w, h),
      embers(pg, w, h),
      leaves(pg, w, h),
      bats(w, h),
      motion_(motion),
      cache_(*this) {
    // The mist rolls in the steps a 1080-line screen shows: on a 4K screen a bank that moved by
    // single pixels would redraw its rows twice as often for no visible gain.
    veil.bank.grain = plate.pixel_span();
    for (FogBank& bank : fog.banks) bank.grain = plate.pixel_span();
    if (motion_ == Motion::reduced) {
        plate.zoom_rests = true;
        crow.upright = true;
        veil.bank.speed /= 4;
        for (FogBank& bank : fog.banks) bank.speed /= 4;
    }
}

void Scene::step(Image& screen, double t) {
    const double dt = _DT;
    if (!cache_.fits(screen)) {
        // Not a surface of the scene's size: every layer straight onto it.
        cache_.forget_surface();
        for (const SceneLayer& layer : LAYERS)
            if (shows(layer)) layer.step(*this, screen, t, dt);
        cache_.changed().add_all();
        return;
    }
    struct Noting {
        Image& screen;
        ~Noting() {
            screen.set_damage(nullptr);
            screen.clear_clip();
        }
    } noting{screen};
    cache_.draw(*this, screen, t);
    for (const SceneLayer& layer : LAYERS)
        if (layer.pass == Pass::over && shows(layer)) layer.step(*this, screen, t, dt);
    cache_.finish(screen);
}

}  // namespace dw
