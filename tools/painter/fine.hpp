// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// A patch of the painting sampled s x s times per pixel. Shapes are filled on the samples and
// then averaged down, so every silhouette and opening carries its coverage instead of a
// staircase. Shapes replace samples, as the raster toolkit's fills do; composing blends the
// averaged colour over the painting by the share of covered samples and leaves pixels with no
// covered sample untouched. Shapes are given in painting units (pixels of the 1920 x 1280
// painting); the patch itself lies on the output's pixels, `scale` of them to a painting unit,
// with s / scale samples per output pixel, so the samples fall on the same places in the
// painting at every scale. Geometry is double precision, colours and coverage integer.
#pragma once

#include "raster/image.hpp"
#include "raster/raster.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

namespace painter {

class Fine {
public:
    // Covers the whole output pixels that meet the box (x0, y0)–(x1, y1) in painting units,
    // with s samples per painting unit.
    Fine(double x0, double y0, double x1, double y1, int s, int scale = 1);

    // shade(x, y) gives a sample's colour from its centre in painting units.
    template <class Shade>
    void polygon(std::span<const dw::PointF> pts, Shade&& shade, uint8_t material = 1);
    void polygon(std::span<const dw::PointF> pts, dw::Rgba c, uint8_t material = 1) {
        polygon(pts, [c](double, double) { return c; }, material);
    }
    // A segment of width w0 at its start tapering to w1 at its end.
    void stroke(double xa, double ya, double xb, double yb, double w0, double w1, dw::Rgba c, uint8_t material = 1);
    void ellipse(double cx, double cy, double rx, double ry, dw::Rgba c, uint8_t material = 1);

    // Blend the averaged samples over img (output pixels).
    void compose(dw::Image& img) const;
    // Covered share of the output pixel (x, y), 0..256.
    int coverage(int x, int y) const;

    // Samples per output pixel, and per painting unit.
    int s() const { return s_; }
    int per_unit() const { return s_ * scale_; }
    int x0() const { return x0_; }
    int y0() const { return y0_; }
    int samples_w() const { return w_ * s_; }
    int samples_h() const { return h_ * s_; }
    // Sample (i, j) and what it holds; sample_x/y give its centre in painting units.
    dw::Rgba& at(int i, int j) { return px_[size_t(j) * size_t(w_ * s_) + size_t(i)]; }
    dw::Rgba at(int i, int j) const { return px_[size_t(j) * size_t(w_ * s_) + size_t(i)]; }
    uint8_t material(int i, int j) const { return mat_[size_t(j) * size_t(w_ * s_) + size_t(i)]; }
    double sample_x(int i) const { return (x0_ + (i + 0.5) / s_) / scale_; }
    double sample_y(int j) const { return (y0_ + (j + 0.5) / s_) / scale_; }
    // Every covered sample grown by r samples in each direction (a square), for the rim of a cut.
    Fine grown(int r) const;

private:
    int x0_, y0_, w_, h_, s_, scale_;
    std::vector<dw::Rgba> px_;
    std::vector<uint8_t> mat_;
    std::vector<double> xs_;
};

template <class Shade>
void Fine::polygon(std::span<const dw::PointF> pts, Shade&& shade, uint8_t material) {
    const size_t n = pts.size();
    if (n < 3) return;
    const int sw = w_ * s_, sh = h_ * s_;
    for (int j = 0; j < sh; ++j) {
        const double yc = y0_ + (j + 0.5) / s_;
        xs_.clear();
        for (size_t k = 0; k < n; ++k) {
            // Output pixels; a scale of 2 is exact in double.
            const dw::PointF a{pts[k].x * scale_, pts[k].y * scale_};
            const dw::PointF b{pts[(k + 1) % n].x * scale_, pts[(k + 1) % n].y * scale_};
            if ((a.y <= yc && yc < b.y) || (b.y <= yc && yc < a.y)) xs_.push_back(a.x + (yc - a.y) * (b.x - a.x) / (b.y - a.y));
        }
        if (xs_.size() < 2) continue;
        std::sort(xs_.begin(), xs_.end());
        for (size_t k = 0; k + 1 < xs_.size(); k += 2) {
            // Samples whose centres lie in [xs[k], xs[k+1]) (even–odd rule).
            const double a = (xs_[k] - x0_) * s_ - 0.5, b = (xs_[k + 1] - x0_) * s_ - 0.5;
            const int i0 = std::max(0, int(std::max(-1.0, std::ceil(a))));
            const int i1 = std::min(sw, int(std::min(double(sw), std::ceil(b))));
            for (int i = i0; i < i1; ++i) {
                at(i, j) = shade(sample_x(i), yc / scale_);
                mat_[size_t(j) * size_t(sw) + size_t(i)] = material;
            }
        }
    }
}

}  // namespace painter
