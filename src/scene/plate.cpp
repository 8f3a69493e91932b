// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
#include "scene/plate.hpp"

#include "base/process.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <tuple>

namespace dw {

std::optional<std::string> find_plate(const std::string& program_dir, const std::string& unpack_dir) {
    for (const std::string& dir : {program_dir, unpack_dir}) {
        if (dir.empty()) continue;
        const std::string path = path_join(dir, "plate.png");
        if (path_exists(path)) return path;
    }
    return std::nullopt;
}

namespace {

// The size plate.png's header declares, or (0, 0) when it declares none usable; the decoder
// reports what is wrong with the file, if it is ever decoded.
std::pair<int, int> png_size(const std::string& path) {
    const std::optional<PngHeader> head = read_png_header(path);
    if (!head || head->w == 0 || head->h == 0 || head->w > (1u << 30) || head->h > (1u << 30)) return {0, 0};
    return {int(head->w), int(head->h)};
}

}  // namespace

Painting::Painting(const ImageFiles& pg, std::string path, std::string fine_path)
    : pg_(&pg), paths_{std::move(path), std::move(fine_path)} {
    std::tie(pw_, ph_) = png_size(paths_[0]);
}

Painting::Painting(Image one, Image fine) : img_{std::move(one), std::move(fine)} {
    pw_ = img_[0].width();
    ph_ = img_[0].height();
}

bool Painting::fine_for(int w, int h) const {
    if (paths_[1].empty() && img_[1].empty()) return false;
    // Without a size from plate.png's header the plate is decoded to learn it.
    const int pw = pw_ > 0 ? pw_ : decoded(0).width(), ph = ph_ > 0 ? ph_ : decoded(0).height();
    if (pw <= 0 || ph <= 0) return false;
    return std::max(double(w) / pw, double(h) / ph) > FINE_ABOVE;
}

const Image& Painting::for_screen(int w, int h) const { return decoded(fine_for(w, h) ? 1 : 0); }

const Image& Painting::decoded(int k) const {
    if (img_[k].empty() && pg_ && !paths_[k].empty()) img_[k] = pg_->load_opaque(paths_[k]);
    return img_[k];
}

Painting load_painting(const ImageFiles& pg) {
    // Not delivered as a self-extracting package, so there is no unpack folder to try.
    const auto path = find_plate(program_dir());
    if (!path) throw PlateMissing();
    // The larger painting from the same folder as plate.png, never from another.
    const std::string fine = path_join(std::filesystem::path(*path).parent_path().string(), PLATE_FINE);
    return Painting(pg, *path, path_exists(fine) ? fine : std::string());
}

Plate::Plate(const ImageFiles& pg, int w_, int h_) : Plate(load_painting(pg), w_, h_) {}

Plate::Plate(const Painting& painting, int w_, int h_)
    : Plate(painting.for_screen(w_, h_), w_, h_, painting.fine_for(w_, h_) ? 2 : 1) {}

Plate::Plate(Image painting, int w_, int h_, int grid_) : img(painting.as_opaque()), w(w_), h(h_), grid(std::max(grid_, 1)) {
    pw = img.width();
    ph = img.height();
    if (pw <= 0 || ph <= 0) throw Failure("plate.png holds no pixels");
    if (pw < 2 * grid || ph < 2 * grid) grid = 1;  // too small to step by more than a pixel
    s = std::max(double(w) / pw, double(h) / ph);
    crop = {0, 0, pw, ph};
}

double Plate::zoom(double t) { return 1.0 + 0.02 * std::sin(2.0 * M_PI * t / 60.0); }

Rect Plate::crop_for(double t) const {
    const double z = zoom_rests ? 1.0 : zoom(t);
    // Clamp before converting, so a tiny painting on a huge screen cannot overflow an int;
    // a painting narrower than 2 pixels is shown whole.
    auto side = [&](double v, int full) { return std::min(std::max(v >= full ? full : int(v), 2), full); };
    const double step = s * grid * z;  // screen pixels a step of the crop spans
    const int cw = grid * side(w / step, pw / grid), ch = grid * side(h / step, ph / grid);
    return {(pw - cw) / 2, (ph - ch) / 2, cw, ch};
}

void Plate::step(Image& screen, double t) {
    crop = crop_for(t);
    const Image src = img.view(crop);
    if (crop.w == w && crop.h == h) {
        blit(screen, src, 0, 0);
        return;
    }
    // The crop changes only every few frames: each row is resampled once per change, into
    // scaled_ where it may be drawn again, else straight where it goes.
    if (crop != scaled_crop_) {
        // Every row of the painting kept resampled across where that takes at most 16 MB (up to
        // 1080 lines): a change of the crop's height alone then costs only the vertical pass.
        const bool keep = int64_t(ph) * w * 4 <= (int64_t(16) << 20);
        scaler_.start(src, w, h, crop.y, keep ? ph : 0);
        scaled_.reset(w, h, true, false);
        row_ready_.assign(size_t(h), 0);
        scaled_crop_ = crop;
    }
    const Rect c = intersect(screen.clip(), {0, 0, w, h});
    for (int y0 = c.y, end = c.y + c.h; y0 < end;) {
        const bool kept = y0 >= keep_y0_ && y0 < keep_y1_;
        const int y1 = std::min(end, kept ? keep_y1_ : y0 < keep_y0_ ? keep_y0_ : end);
        if (!kept) {
            scaler_.rows_into(screen, {c.x, y0, c.w, y1 - y0});
        } else {
            // Rows resampled now reach the target as they are made; only those resampled
            // before are copied from scaled_.
            for (int y = y0; y < y1;) {
                int next = y;
                while (next < y1 && !row_ready_[size_t(next)]) ++next;
                if (next > y) {
                    scaler_.rows_into(scaled_, {0, y, w, next - y}, &screen);
                    std::fill(row_ready_.begin() + y, row_ready_.begin() + next, uint8_t(1));
                }
                y = next;
                while (next < y1 && row_ready_[size_t(next)]) ++next;
                if (next > y) blit(screen, scaled_.view({c.x, y, c.w, next - y}), c.x, y);
                y = next;
            }
        }
        y0 = y1;
    }
}

void Plate::keep_rows(int y0, int y1) {
    keep_y0_ = std::max(y0, 0);
    keep_y1_ = std::max(y1, keep_y0_);
}

int Plate::pixel_span() const { return int(std::clamp(std::lround(s * grid), 1L, 1L << 20)); }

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
