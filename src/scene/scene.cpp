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
      bats(w, h),
      base_(w, h, true),
      drawn_(w, h),
      changed_(w, h) {}

void Scene::step(Image& screen, double t) {
    const double dt = _DT;
    if (screen.width() != w || screen.height() != h || screen.clip() != Rect{0, 0, w, h}) {
        // Not a surface of the scene's size: everything straight onto it.
        screen_serial_ = 0;
        plate.step(screen, t);
        moonglow.step(screen, t, plate);
        veil.step(screen, t);
        draw_overlays(screen, t, dt);
        changed_.add_all();
        return;
    }
    update_base(t);

    const bool same = screen_serial_ != 0 && screen.serial() == screen_serial_ && screen.row(0) == screen_px_;
    changed_.clear();
    if (same) {
        changed_.add(drawn_);
        for (const Rect& r : redone_) changed_.add(r);
        changed_.rects_into(restore_);
        for (const Rect& r : restore_) blit(screen, base_.view(r), r.x, r.y);
    } else {
        changed_.add_all();
        blit(screen, base_, 0, 0);
    }

    drawn_.clear();
    screen_serial_ = 0;  // until the layers are all drawn
    struct Noting {
        Image& screen;
        ~Noting() { screen.set_damage(nullptr); }
    } noting{screen};
    screen.set_damage(&drawn_);
    draw_overlays(screen, t, dt);
    changed_.add(drawn_);
    screen_serial_ = screen.serial();
    screen_px_ = screen.row(0);
}

void Scene::update_base(double t) {
    const BaseKey key{plate.crop_for(t), MoonGlow::halo_alpha(t), MoonGlow::face_alpha(t), veil.bank.offset(t)};
    redone_.clear();
    if (!base_ok_ || key.crop != key_.crop) {
        redone_.push_back({0, 0, w, h});
    } else {
        // Same crop, so the moon has not moved: only its glow or the veil can have changed.
        if (key.halo != key_.halo || key.face != key_.face) redone_.push_back(moonglow.bounds(plate));
        if (key.veil != key_.veil) redone_.push_back(veil.bounds());
    }
    base_ok_ = false;  // until composed
    if (redone_.empty()) {
        base_.set_clip({});
        plate.step(base_, t);  // only takes the crop; it is unchanged
    }
    for (const Rect& r : redone_) {
        base_.set_clip(r);
        plate.step(base_, t);
        moonglow.step(base_, t, plate);
        veil.step(base_, t);
    }
    base_.clear_clip();
    key_ = key;
    base_ok_ = true;
}

void Scene::draw_overlays(Image& screen, double t, double dt) {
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
