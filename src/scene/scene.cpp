#include "scene/scene.hpp"

namespace dw {

Scene::Scene(const Graphics& pg_, int w_, int h_) : Scene(pg_, Plate(pg_, w_, h_)) {}

Scene::Scene(const Graphics& pg_, Plate plate_)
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
      bats(w, h) {}

void Scene::step(Image& screen, double t) {
    const double dt = _DT;
    plate.step(screen, t);
    moonglow.step(screen, t, plate);
    veil.step(screen, t);
    twinkle.step(screen, t, plate);
    crow.step(screen, t, plate);
    flames.step_back(screen, t, plate);
    fog.step(screen, t);
    flames.step_front(screen, t, plate);
    embers.step(screen, t, plate, dt);
    leaves.step(screen, t, dt);
    bats.step(screen, dt, t, plate);
}

}  // namespace dw
