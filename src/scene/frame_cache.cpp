// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
#include "scene/frame_cache.hpp"

#include "scene/scene.hpp"

#include <algorithm>

namespace dw {
namespace {

using Pass = SceneLayer::Pass;

bool banded(const SceneLayer& layer) { return layer.pass == Pass::under_fog || layer.pass == Pass::fog || layer.pass == Pass::over_fog; }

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

FrameCache::FrameCache(const Scene& scene)
    : w_(scene.w),
      h_(scene.h),
      base_(w_, h_, true),
      redo_(w_, h_),
      drawn_(w_, h_),
      under_(w_, h_),
      changed_(w_, h_) {
    const auto& banks = scene.fog.banks;
    for (int y0 = 0; y0 < h_; y0 += Damage::TILE_H) {
        const int y1 = std::min(h_, y0 + Damage::TILE_H);
        int first = -1;
        for (size_t k = 0; k < banks.size(); ++k) {
            const Rect b = banks[k].bounds();
            if (b.y >= y1 || b.y + b.h <= y0) continue;
            if (b.y <= y0 && b.y + b.h >= y1 && banks[k].restores_rows()) first = int(k);
            break;
        }
        first_bank_.push_back(first);
    }
}

bool FrameCache::fits(const Image& screen) const {
    return screen.width() == w_ && screen.height() == h_ && screen.clip() == Rect{0, 0, w_, h_};
}

void FrameCache::draw(Scene& scene, Image& screen, double t) {
    update_base(scene, t);

    const bool same = screen_serial_ != 0 && screen.serial() == screen_serial_ && screen.row(0) == screen_px_;
    for (const SceneLayer& layer : Scene::LAYERS)
        if (banded(layer) && layer.place && scene.shows(layer)) layer.place(scene, t);
    const auto& banks = scene.fog.banks;
    for (size_t k = 0; k < banks.size(); ++k) {
        const int off = scene.fog.placed_offset(k);
        fog_moved_[k] = !same || off != fog_off_[k];
        fog_was_[k] = fog_off_[k];
        fog_off_[k] = off;
    }
    under_.clear();
    for (const SceneLayer& layer : Scene::LAYERS)
        if (layer.pass == Pass::under_fog && scene.shows(layer)) layer.add_places(scene, under_);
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
        for (size_t k = 0; k < banks.size(); ++k)
            if (fog_moved_[k]) banks[k].add_changes(changed_, fog_was_[k], fog_off_[k]);
        changed_.add(under_);
        changed_.rects_into(restore_);
    } else {
        changed_.add_all();
        restore_.push_back({0, 0, w_, h_});
    }

    drawn_.clear();
    screen_serial_ = 0;  // until the layers are all drawn
    screen.set_damage(&drawn_);
    draw_in_bands(scene, screen, t);
}

void FrameCache::finish(Image& screen) {
    changed_.add(drawn_);
    screen_serial_ = screen.serial();
    screen_px_ = screen.row(0);
}

int FrameCache::band_rows() const {
    // About 256 KB of screen a band, in whole damage tiles: the band stays in the processor's
    // second-level cache from its restore through its last layer.
    const int rows = (256 * 1024 / 4) / std::max(w_, 1);
    return std::max(Damage::TILE_H, rows / Damage::TILE_H * Damage::TILE_H);
}

void FrameCache::draw_in_bands(Scene& scene, Image& screen, double t) {
    // Each pixel still sees the restore and the banded layers in their order; only the pixels
    // of one band are done before the next band starts, rather than each layer sweeping the
    // whole screen (several times the cache) before the next.
    const int rows = band_rows();
    const int bands = (h_ + rows - 1) / rows;
    bands_.resize(size_t(bands));
    for (auto& b : bands_) b.clear();
    for (const Rect& r : restore_)
        for (int b = r.y / rows, last = (r.y + r.h - 1) / rows; b <= last; ++b) bands_[size_t(b)].push_back(r);
    for (int b = 0; b < bands; ++b) {
        const Rect band{0, b * rows, w_, std::min(rows, h_ - b * rows)};
        // The painting, the glow and the veil composed again here just before the restore copies
        // them, so the band is read back from cache rather than from memory.
        compose_base(scene, band, t);
        for (const Rect& r : bands_[size_t(b)]) {
            const Rect part = intersect(r, band);
            for (int y0 = part.y; y0 < part.y + part.h;) {
                const int tile_row = y0 / Damage::TILE_H;
                const int y1 = std::min(part.y + part.h, (tile_row + 1) * Damage::TILE_H);
                restore_tile_row(scene, screen, part, y0, y1, tile_row);
                y0 = y1;
            }
        }
        for (const SceneLayer& layer : Scene::LAYERS) {
            if (!banded(layer) || !scene.shows(layer)) continue;
            if (layer.pass != Pass::fog) {
                screen.set_clip(band);
                layer.draw_band(scene, screen);
                continue;
            }
            // The fog's places stay out of drawn_: a bank that rolls on marks its band itself.
            // Wherever a bank that rolled on can differ was restored, and elsewhere it lays no
            // mist at either offset: drawing every bank on the restored rects alone is the whole
            // of it.
            screen.set_damage(nullptr);
            for (size_t k = 0; k < scene.fog.banks.size(); ++k)
                for (const Rect& r : bands_[size_t(b)]) draw_bank(scene, screen, k, intersect(r, band));
            screen.set_damage(&drawn_);
        }
    }
    screen.clear_clip();
    base_ok_ = true;
}

void FrameCache::restore_tile_row(const Scene& scene, Image& screen, Rect part, int y0, int y1, int tile_row) {
    auto copy = [&](int x0, int x1) {
        for (int y = y0; y < y1; ++y) copy_row(screen.row(y) + x0, base_.row(y) + x0, x1 - x0);
    };
    const int first = first_bank_[size_t(tile_row)];
    if (first < 0) return copy(part.x, part.x + part.w);
    // Runs of tiles alike: copied where a layer under the fog draws, else restored and blended
    // with the first bank in one pass.
    const FogBank& bank = scene.fog.banks[size_t(first)];
    tile_runs(under_, tile_row, part.x, part.x + part.w, [&](int x0, int x1, bool under) {
        if (under) copy(x0, x1);
        else
            for (int y = y0; y < y1; ++y) bank.restore_row(screen.row(y), base_.row(y), y, x0, x1, fog_off_[size_t(first)]);
    });
}

void FrameCache::draw_bank(const Scene& scene, Image& screen, size_t k, Rect part) {
    const FogBank& bank = scene.fog.banks[k];
    const Rect b = intersect(part, bank.bounds());
    if (b.w <= 0 || b.h <= 0) return;
    // Rows of tiles the restore did not blend with this bank go in one piece; on those it did,
    // only the runs under the layers beneath the fog are left.
    int open = b.y;  // start of the rows not yet drawn
    auto flush = [&](int y) {
        if (y > open) {
            screen.set_clip({b.x, open, b.w, y - open});
            bank.draw_at(screen, fog_off_[k]);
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
                bank.draw_at(screen, fog_off_[k]);
            });
            open = y1;
        }
        y0 = y1;
    }
    flush(b.y + b.h);
}

void FrameCache::update_base(Scene& scene, double t) {
    Plate& plate = scene.plate;
    MoonVeil& veil = scene.veil;
    const BaseKey key{plate.crop_for(t), MoonGlow::halo_alpha(t), MoonGlow::face_alpha(t), veil.bank.offset(t)};
    redone_.clear();
    if (!base_ok_ || key.crop != key_.crop) {
        redone_.push_back({0, 0, w_, h_});
    } else {
        // Same crop, so the moon has not moved: only its glow or the veil can have changed, the
        // veil only where it has cloud at its old or its new offset (about half its band).
        redo_.clear();
        if (key.halo != key_.halo || key.face != key_.face) redo_.add(scene.moonglow.bounds(plate));
        if (key.veil != key_.veil) veil.bank.add_changes(redo_, key_.veil, key.veil);
        redo_.rects_into(redone_);
    }
    // Only where the glow and the veil lie can the base be composed again while the crop holds:
    // the painting is kept resampled in those rows alone (with a margin for the moon's drift
    // under the zoom; a row missed is resampled again, never wrong).
    const Rect glow = scene.moonglow.bounds(plate), mist = veil.bounds();
    const int margin = h_ / 32 + 1;
    plate.keep_rows(std::min(glow.y, mist.y) - margin, std::max(glow.y + glow.h, mist.y + mist.h) + margin);
    base_ok_ = false;  // until composed
    // Only takes the crop, which the layers' places follow; the rows come band by band.
    base_.set_clip({});
    plate.step(base_, t);
    base_.clear_clip();
    key_ = key;
}

void FrameCache::compose_base(Scene& scene, Rect band, double t) {
    for (const Rect& r : redone_) {
        const Rect part = intersect(r, band);
        if (part.w <= 0 || part.h <= 0) continue;
        base_.set_clip(part);
        for (const SceneLayer& layer : Scene::LAYERS)
            if (layer.pass == Pass::base && scene.shows(layer)) layer.step(scene, base_, t, 0);
    }
    base_.clear_clip();
}

}  // namespace dw
