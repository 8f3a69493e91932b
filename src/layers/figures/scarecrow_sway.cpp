#include "layers/figures/scarecrow_sway.hpp"

#include <algorithm>
#include <cmath>

namespace dw {

ScarecrowSway::ScarecrowSway(const Graphics&, const Plate& plate) {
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
    // no frame has to grow them.
    const double most = plate.s * 1.03;
    const int sw = std::max(8, int(pw * most) + 2), sh = std::max(8, int(ph * most) + 2);
    smooth_scale_into(scaled, patch_img, sw, sh);
    turned.reset(sw + sh / 32 + 8, sh + sw / 32 + 8, false);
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

void ScarecrowSway::step(Image& screen, double t, const Plate& plate) {
    const double ang = angle(t);
    const Rect crop = plate.crop;
    const int sw = std::max(8, int(double(pw) * plate.w / crop.w));
    const int sh = std::max(8, int(double(ph) * plate.h / crop.h));
    // The crop holds for several frames at a time; resample only when the size changes.
    if (scaled.width() != sw || scaled.height() != sh) smooth_scale_into(scaled, patch_img, sw, sh);

    // The patch sits on a transparent 2d x 2d canvas with the pivot at its centre, so turning the
    // canvas turns the patch about the pivot; d clears the patch's diagonal at every angle. Only
    // the part of the turned canvas that the patch reaches is made.
    const int d = int(std::hypot(sw, sh)) + 4;
    const int ox = int(d - pfrac.x * sw), oy = int(d - pfrac.y * sh);
    const Turned rot = rotate_placed_into(turned, scaled, 2 * d, 2 * d, ox, oy, ang);

    const PointF p = plate.to_screen(CROW_PIVOT.x, CROW_PIVOT.y);
    const int x = int(p.x - rot.w / 2.0), y = int(p.y - rot.h / 2.0);
    blit(screen, turned, x + rot.part.x, y + rot.part.y);
}

}  // namespace dw
