#include "scene/plate.hpp"

#include "platform/process.hpp"

#include <algorithm>
#include <cmath>

namespace dw {

std::optional<std::string> find_plate(const std::string& program_dir, const std::string& unpack_dir) {
    for (const std::string& dir : {program_dir, unpack_dir}) {
        if (dir.empty()) continue;
        const std::string path = path_join(dir, "plate.png");
        if (path_exists(path)) return path;
    }
    return std::nullopt;
}

Image load_painting(const Graphics& pg) {
    // Not delivered as a self-extracting package, so there is no unpack folder to try.
    const auto path = find_plate(program_dir());
    if (!path) throw PlateMissing();
    return pg.load_opaque(*path);
}

Plate::Plate(const Graphics& pg, int w_, int h_) : Plate(load_painting(pg), w_, h_) {}

Plate::Plate(Image painting, int w_, int h_) : img(painting.as_opaque()), w(w_), h(h_) {
    pw = img.width();
    ph = img.height();
    if (pw <= 0 || ph <= 0) throw Failure("plate.png holds no pixels");
    s = std::max(double(w) / pw, double(h) / ph);
    crop = {0, 0, pw, ph};
}

double Plate::zoom(double t) { return 1.0 + 0.02 * std::sin(2.0 * M_PI * t / 60.0); }

Rect Plate::crop_for(double t) const {
    const double z = zoom(t);
    // Clamp before converting, so a tiny painting on a huge screen cannot overflow an int;
    // a painting narrower than 2 pixels is shown whole.
    auto side = [&](double v, int full) { return std::min(std::max(v >= full ? full : int(v), 2), full); };
    const int cw = side(w / (s * z), pw), ch = side(h / (s * z), ph);
    return {(pw - cw) / 2, (ph - ch) / 2, cw, ch};
}

void Plate::step(Image& screen, double t) {
    crop = crop_for(t);
    const Image src = img.view(crop);
    if (crop.w == w && crop.h == h) {
        blit(screen, src, 0, 0);
        return;
    }
    // The crop changes only every few frames: resample it once per change.
    if (crop != scaled_crop_) {
        smooth_scale_into(scaled_, src, w, h);
        scaled_crop_ = crop;
    }
    blit(screen, scaled_, 0, 0);
}

PointF Plate::to_screen(double nx, double ny) const {
    return {(nx * pw - crop.x) * w / crop.w, (ny * ph - crop.y) * h / crop.h};
}

MoonPos Plate::moon_screen() const {
    const PointF m = to_screen(MOON_C.x, MOON_C.y);
    return {m.x, m.y, MOON_R_W * pw * w / crop.w};
}

Image Plate::patch(FracRect r) const {
    return img.view({int(r.x0 * pw), int(r.y0 * ph), int((r.x1 - r.x0) * pw), int((r.y1 - r.y0) * ph)});
}

}  // namespace dw
