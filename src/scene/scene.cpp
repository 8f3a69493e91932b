#include "scene/scene.hpp"

#include <algorithm>
#include <cstring>

namespace dw {
namespace {

// Calls fn(x0, x1, under) for each run [x0, x1) of [from, end) over tiles of tile_row that agree
// on whether under marks them.
template <class F>
void tile_runs(const Damage& under, int tile_row, int from, int end, F fn) {
    for (int x0 = from; x0 < end;) {
        const bool marked = under.marked(x0 / Damage::TILE_W, tile_row);
        int x1 = x0;
        while (x1 < end && under.marked(x1 / Damage::TILE_W, tile_row) == marked)
            x1 = std::min(end, (x1 / Damage::TILE_W + 1) * Damage::TILE_W);
        fn(x0, x1, marked);
        x0 = x1;
    }
}

}  // namespace

Scene::Scene(const ImageFiles& pg_, int w_, int h_) : Scene(pg_, Plate(pg_, w_, h_)) {}

Scene::Scene(const ImageFiles& pg_, Plate plate_)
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
      redo_(w, h),
      drawn_(w, h),
      under_(w, h),
      changed_(w, h) {
    // The mist rolls in the steps a 1080-line screen shows: on a 4K screen a bank that moved by
    // single pixels would redraw its rows twice as often for no visible gain.
    veil.bank.grain = plate.pixel_span();
    for (FogBank& bank : fog.banks) bank.grain = plate.pixel_span();
    for (int y0 = 0; y0 < h; y0 += Damage::TILE_H) {
        const int y1 = std::min(h, y0 + Damage::TILE_H);
        int first = -1;
        for (size_t k = 0; k < fog.banks.size(); ++k) {
            const Rect b = fog.banks[k].bounds();
            if (b.y >= y1 || b.y + b.h <= y0) continue;
            if (b.y <= y0 && b.y + b.h >= y1 && fog.banks[k].restores_rows()) first = int(k);
            break;
        }
        first_bank_.push_back(first);
    }
}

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
    crow.prepare(t, plate);
    flames.place(t, plate);
    for (size_t k = 0; k < fog.banks.size(); ++k) {
        const int off = fog.banks[k].offset(t);
        fog_moved_[k] = !same || off != fog_off_[k];
        fog_was_[k] = fog_off_[k];
        fog_off_[k] = off;
    }
    under_.clear();
    twinkle.add_places(under_);
    under_.add(crow.place());
    flames.add_back_places(under_);
    changed_.clear();
    restore_.clear();
    if (same) {
        // Only where something can differ from the frame before: what the layers drew then, the
        // base composed again, the mist of banks that rolled on, and where the layers under the
        // fog draw now (a bank that kept its offset is redrawn only where its pixels were
        // restored). Elsewhere the surface already holds base and fog as they are now, and the
        // layers over the fog draw straight onto it.
        changed_.add(drawn_);
        for (const Rect& r : redone_) changed_.add(r);
        for (size_t k = 0; k < fog.banks.size(); ++k)
            if (fog_moved_[k]) fog.banks[k].add_changes(changed_, fog_was_[k], fog_off_[k]);
        changed_.add(under_);
        changed_.rects_into(restore_);
    } else {
        changed_.add_all();
        restore_.push_back({0, 0, w, h});
    }

    drawn_.clear();
    screen_serial_ = 0;  // until the layers are all drawn
    struct Noting {
        Image& screen;
        ~Noting() {
            screen.set_damage(nullptr);
            screen.clear_clip();
        }
    } noting{screen};
    screen.set_damage(&drawn_);
    draw_in_bands(screen, t);
    embers.step(screen, t, plate, dt);
    leaves.step(screen, t, dt);
    bats.step(screen, dt, t, plate);
    changed_.add(drawn_);
    screen_serial_ = screen.serial();
    screen_px_ = screen.row(0);
}

int Scene::band_rows() const {
    // About 256 KB of screen a band, in whole damage tiles: the band stays in the processor's
    // second-level cache from its restore through its last layer.
    const int rows = (256 * 1024 / 4) / std::max(w, 1);
    return std::max(Damage::TILE_H, rows / Damage::TILE_H * Damage::TILE_H);
}

void Scene::draw_in_bands(Image& screen, double t) {
    // Each pixel still sees restore, stars, scarecrow, back flames, fog and front flames in that
    // order; only the pixels of one band are done before the next band starts, rather than
    // each layer sweeping the whole screen (several times the cache) before the next.
    const int rows = band_rows();
    const int bands = (h + rows - 1) / rows;
    bands_.resize(size_t(bands));
    for (auto& b : bands_) b.clear();
    for (const Rect& r : restore_)
        for (int b = r.y / rows, last = (r.y + r.h - 1) / rows; b <= last; ++b) bands_[size_t(b)].push_back(r);
    for (int b = 0; b < bands; ++b) {
        const Rect band{0, b * rows, w, std::min(rows, h - b * rows)};
        // The painting, the glow and the veil composed again here just before the restore copies
        // them, so the band is read back from cache rather than from memory.
        compose_base(band, t);
        for (const Rect& r : bands_[size_t(b)]) {
            const Rect part = intersect(r, band);
            for (int y0 = part.y; y0 < part.y + part.h;) {
                const int tile_row = y0 / Damage::TILE_H;
                const int y1 = std::min(part.y + part.h, (tile_row + 1) * Damage::TILE_H);
                restore_tile_row(screen, part, y0, y1, tile_row);
                y0 = y1;
            }
        }
        screen.set_clip(band);
        twinkle.step(screen, t, plate);
        crow.draw(screen);
        flames.draw_back(screen);
        // The fog's places stay out of drawn_: a bank that rolls on marks its band itself.
        screen.set_damage(nullptr);
        // Wherever a bank that rolled on can differ was restored, and elsewhere it lays no mist
        // at either offset: drawing every bank on the restored rects alone is the whole of it.
        for (size_t k = 0; k < fog.banks.size(); ++k)
            for (const Rect& r : bands_[size_t(b)]) draw_bank(screen, k, intersect(r, band), t);
        screen.set_damage(&drawn_);
        screen.set_clip(band);
        flames.draw_front(screen);
    }
    screen.clear_clip();
    base_ok_ = true;
}

void Scene::restore_tile_row(Image& screen, Rect part, int y0, int y1, int tile_row) {
    auto copy = [&](int x0, int x1) {
        for (int y = y0; y < y1; ++y) copy_row(screen.row(y) + x0, base_.row(y) + x0, x1 - x0);
    };
    const int first = first_bank_[size_t(tile_row)];
    if (first < 0) return copy(part.x, part.x + part.w);
    // Runs of tiles alike: copied where a layer under the fog draws, else restored and blended
    // with the first bank in one pass.
    const FogBank& bank = fog.banks[size_t(first)];
    tile_runs(under_, tile_row, part.x, part.x + part.w, [&](int x0, int x1, bool under) {
        if (under) copy(x0, x1);
        else
            for (int y = y0; y < y1; ++y) bank.restore_row(screen.row(y), base_.row(y), y, x0, x1, fog_off_[size_t(first)]);
    });
}

void Scene::draw_bank(Image& screen, size_t k, Rect part, double t) {
    const FogBank& bank = fog.banks[k];
    const Rect b = intersect(part, bank.bounds());
    if (b.w <= 0 || b.h <= 0) return;
    // Rows of tiles the restore did not blend with this bank go in one piece; on those it did,
    // only the runs under the layers beneath the fog are left.
    int open = b.y;  // start of the rows not yet drawn
    auto flush = [&](int y) {
        if (y > open) {
            screen.set_clip({b.x, open, b.w, y - open});
            bank.step(screen, t);
        }
    };
    for (int y0 = b.y; y0 < b.y + b.h;) {
        const int tile_row = y0 / Damage::TILE_H;
        const int y1 = std::min(b.y + b.h, (tile_row + 1) * Damage::TILE_H);
        if (first_bank_[size_t(tile_row)] == int(k)) {
            flush(y0);
            tile_runs(under_, tile_row, b.x, b.x + b.w, [&](int x0, int x1, bool under) {
                if (!under) return;
                screen.set_clip({x0, y0, x1 - x0, y1 - y0});
                bank.step(screen, t);
            });
            open = y1;
        }
        y0 = y1;
    }
    flush(b.y + b.h);
}

void Scene::update_base(double t) {
    const BaseKey key{plate.crop_for(t), MoonGlow::halo_alpha(t), MoonGlow::face_alpha(t), veil.bank.offset(t)};
    redone_.clear();
    if (!base_ok_ || key.crop != key_.crop) {
        redone_.push_back({0, 0, w, h});
    } else {
        // Same crop, so the moon has not moved: only its glow or the veil can have changed, the
        // veil only where it has cloud at its old or its new offset (about half its band).
        redo_.clear();
        if (key.halo != key_.halo || key.face != key_.face) redo_.add(moonglow.bounds(plate));
        if (key.veil != key_.veil) veil.bank.add_changes(redo_, key_.veil, key.veil);
        redo_.rects_into(redone_);
    }
    // Only where the glow and the veil lie can the base be composed again while the crop holds:
    // the painting is kept resampled in those rows alone (with a margin for the moon's drift
    // under the zoom; a row missed is resampled again, never wrong).
    const Rect glow = moonglow.bounds(plate), mist = veil.bounds();
    const int margin = h / 32 + 1;
    plate.keep_rows(std::min(glow.y, mist.y) - margin, std::max(glow.y + glow.h, mist.y + mist.h) + margin);
    base_ok_ = false;  // until composed
    // Only takes the crop, which the layers' places follow; the rows come band by band.
    base_.set_clip({});
    plate.step(base_, t);
    base_.clear_clip();
    key_ = key;
}

void Scene::compose_base(Rect band, double t) {
    for (const Rect& r : redone_) {
        const Rect part = intersect(r, band);
        if (part.w <= 0 || part.h <= 0) continue;
        base_.set_clip(part);
        plate.step(base_, t);
        moonglow.step(base_, t, plate);
        veil.step(base_, t);
    }
    base_.clear_clip();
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
