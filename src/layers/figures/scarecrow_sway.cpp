// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
#include "layers/figures/scarecrow_sway.hpp"

#include <algorithm>
#include <cmath>

namespace dw {

ScarecrowSway::ScarecrowSway(const ImageFiles&, const Plate& plate) {
    // The painting is opaque, so the copy starts fully opaque and takes the mask's alpha.
    Image raw = plate.patch(CROW_RECT).clone().as_sprite();
    pw = raw.width();
    ph = raw.height();
    Image mask(pw, ph);
    build_mask(mask);
    blit_multiply(raw, mask, 0, 0);
    patch_img = raw;
    pfrac = {(CROW_PIVOT.x - CROW_RECT.x0) / (CROW_RECT.x1 - CROW_RECT.x0),
             (CROW_PIVOT.y - CROW_RECT.y0) / (CROW_RECT.y1 - CROW_RECT.y0)};

    // Size the per-frame buffers for the largest patch the zoom (at most 1.02) can ask for, so
    // no frame has to grow them; a patch far larger than the screen is only ever drawn in part.
    const double most = plate.s * 1.03;
    const int sw = int(std::clamp(pw * most + 2, 8.0, 2.0 * plate.w + 64));
    const int sh = int(std::clamp(ph * most + 2, 8.0, 2.0 * plate.h + 64));
    if (!patch_img.empty()) smooth_scale_into(scaled, patch_img, sw, sh);
    turned.reset(sw + sh / 32 + 12, sh + sw / 32 + 12, false);
    // The patch's farthest pixel from the pivot, at the screen's scale (the zoom's 2% aside), in
    // the pixels of plate.png there: a step moves it an eighth of one (a quarter of a screen
    // pixel at 3840x2160), as fine as the rest of the scene's steps there.
    const double r = std::hypot(std::max(pfrac.x, 1 - pfrac.x) * pw * plate.s, std::max(pfrac.y, 1 - pfrac.y) * ph * plate.s) /
                     plate.pixel_span();
    if (r > 0) turn_step = std::min(turn_step, 180 / M_PI / (8 * r));
}

Rect ScarecrowSway::reach(const Plate& plate, PointF pivot, int sw, int sh) const {
    // A turn of under a degree moves a point at distance r from the pivot by less than r / 60, so
    // the patch pixels that can land on screen lie within the screen widened by that much for its
    // farthest corner (plus a few pixels for rounding), in the patch's unturned place.
    const double r = std::hypot(std::max(std::abs(pivot.x), std::abs(plate.w - pivot.x)),
                                std::max(std::abs(pivot.y), std::abs(plate.h - pivot.y)));
    const double m = r / 60 + 4;
    const double left = pivot.x - pfrac.x * sw, top = pivot.y - pfrac.y * sh;
    const double x0 = std::clamp(-m - left, 0.0, double(sw)), x1 = std::clamp(plate.w + m - left, 0.0, double(sw));
    const double y0 = std::clamp(-m - top, 0.0, double(sh)), y1 = std::clamp(plate.h + m - top, 0.0, double(sh));
    const int ix0 = int(x0), iy0 = int(y0);
    return {ix0, iy0, std::max(0, int(std::ceil(x1)) - ix0), std::max(0, int(std::ceil(y1)) - iy0)};
}

void ScarecrowSway::build_mask(Image& mask) const {
    // Fourteen nested rectangles, each over the middle of the one before: alpha 0 at the rim,
    // full from a depth of `feather` inward, so the patch melts into the painting under it.
    const double feather = 0.16 * std::min(pw, ph);
    for (int i = 0; i < 14; ++i) {
        const double frac = i / 13.0;
        const int inset = int(feather * frac);
        const int alpha = int(255 * std::pow(frac, 1.4));
        fill_rect(mask, {inset, inset, pw - 2 * inset, ph - 2 * inset}, Rgba(255, 255, 255, uint8_t(alpha)));
    }
}

double ScarecrowSway::angle(double t) { return 0.9 * std::sin(2.0 * M_PI * t / 9.5); }

double ScarecrowSway::turn_angle(double t) const { return upright ? 0.0 : turn_step * std::round(angle(t) / turn_step); }

void ScarecrowSway::step(Image& screen, double t, const Plate& plate) {
    place(t, plate);
    draw_band(screen);
}

void ScarecrowSway::draw_band(Image& screen) const {
    if (ready_) blit(screen, turned, x_, y_);
}

void ScarecrowSway::add_places(Damage& out) const {
    if (ready_) out.add({x_, y_, turned.width(), turned.height()});
}

void ScarecrowSway::place(double t, const Plate& plate) {
    ready_ = false;
    const double ang = turn_angle(t);
    const Rect crop = plate.crop;
    if (patch_img.empty()) return;  // a painting too small to hold the scarecrow's patch
    // Bounded so the turning canvas below stays within int on the most absurd paintings.
    const int sw = std::max(8, int(std::min(double(pw) * plate.w / crop.w, 2.5e8)));
    const int sh = std::max(8, int(std::min(double(ph) * plate.h / crop.h, 2.5e8)));
    const PointF p = plate.to_screen(CROW_PIVOT.x, CROW_PIVOT.y);
    // On a painting far wider or taller than the screen the scaled patch can be many screens
    // long: only the part of it that can reach the screen is resampled and turned.
    const Rect part = reach(plate, p, sw, sh);
    if (part.w == 0 || part.h == 0) return;
    int ox_part = 0, oy_part = 0;
    if (part.w == sw && part.h == sh) {
        // The crop holds for several frames at a time; resample only when the size changes.
        if (scaled.width() != sw || scaled.height() != sh || scaled_part_) {
            smooth_scale_into(scaled, patch_img, sw, sh);
            turn_kept_ = false;
        }
        scaled_part_ = false;
    } else {
        // The painting pixels under the part, one to spare on each side for the filter, scaled
        // at the patch's scale and placed where they fall in the whole scaled patch.
        const double fx = double(sw) / pw, fy = double(sh) / ph;
        const int px0 = std::max(0, int(part.x / fx) - 1), py0 = std::max(0, int(part.y / fy) - 1);
        const int px1 = std::min(pw, int(std::ceil((part.x + part.w) / fx)) + 1);
        const int py1 = std::min(ph, int(std::ceil((part.y + part.h) / fy)) + 1);
        smooth_scale_into(scaled, patch_img.view({px0, py0, px1 - px0, py1 - py0}), std::max(1, int((px1 - px0) * fx)),
                          std::max(1, int((py1 - py0) * fy)));
        ox_part = int(px0 * fx);
        oy_part = int(py0 * fy);
        scaled_part_ = true;
        turn_kept_ = false;
    }

    // The patch sits on a transparent 2d x 2d canvas with the pivot at its centre, so turning the
    // canvas turns the patch about the pivot; d clears the patch's diagonal at every angle. Only
    // the part of the turned canvas that the patch reaches is made. Filtered, so the figure's
    // edges and seams glide as it sways instead of stepping a pixel at a time.
    const int d = int(std::hypot(sw, sh)) + 4;
    const int ox = int(d - pfrac.x * sw), oy = int(d - pfrac.y * sh);
    const TurnKey key{ang, 2 * d, ox + ox_part, oy + oy_part};
    if (!turn_kept_ || key != turn_key_) {
        turn_ = smooth_rotate_placed_into(turned, scaled, key.canvas, key.canvas, key.ox, key.oy, ang);
        turn_key_ = key;
        turn_kept_ = true;
    }

    const int x = int(p.x - turn_.w / 2.0), y = int(p.y - turn_.h / 2.0);
    x_ = x + turn_.part.x;
    y_ = y + turn_.part.y;
    ready_ = true;
}

}  // namespace dw
