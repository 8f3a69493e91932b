// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
#include "fine.hpp"

#include <cmath>

namespace painter {

// Rasterises small shapes on a grid finer than the output and blends them into the image with soft
// edges. The constructor fixes the patch's place and clears its samples; stroke and ellipse reduce
// their shapes to point lists for polygon, which overwrites samples. After that, compose averages
// them into an image, while coverage and grown only read them, so the shapes must be drawn first.
Fine::Fine(double x0, double y0, double x1, double y1, int s, int scale)
    : x0_(int(std::floor(x0 * scale))), y0_(int(std::floor(y0 * scale))), s_(std::max(1, s / scale)), scale_(scale) {
    // Rounding outward keeps partly touched pixels: at scale 2, x from 3.2 to 5.1 becomes 6.4 to
    // 10.2, so pixels 6 to 10 and a width of 5.
    w_ = std::max(1, int(std::ceil(x1 * scale)) - x0_);
    h_ = std::max(1, int(std::ceil(y1 * scale)) - y0_);
    px_.assign(size_t(w_ * s_) * size_t(h_ * s_), dw::Rgba());
    mat_.assign(px_.size(), 0);
}

void Fine::stroke(double xa, double ya, double xb, double yb, double w0, double w1, dw::Rgba c, uint8_t material) {
    const double dx = xb - xa, dy = yb - ya;
    const double len = std::sqrt(dx * dx + dy * dy);
    // A segment without length has no direction, and the division below would be by zero.
    if (len <= 0) return;
    // Half the unit normal, so that w0 and w1 are full widths: a level stroke with w0 = 2 starts
    // with corners 1 above and 1 below its axis.
    const double nx = -dy / len / 2, ny = dx / len / 2;
    const dw::PointF pts[] = {{xa + nx * w0, ya + ny * w0}, {xb + nx * w1, yb + ny * w1},
                              {xb - nx * w1, yb - ny * w1}, {xa - nx * w0, ya - ny * w0}};
    polygon(pts, c, material);
}

void Fine::ellipse(double cx, double cy, double rx, double ry, dw::Rgba c, uint8_t material) {
    // 96 vertices from a rotation by a fixed small angle, so no trigonometry from the library.
    constexpr int N = 96;
    // These belong to N; changing the vertex count alone would leave the outline open or
    // overlapping.
    constexpr double C = 0.99785892323860348, S = 0.065403129230143062;  // cos, sin of 2π/96
    std::vector<dw::PointF> pts;
    pts.reserve(N);
    double u = 1, v = 0;
    for (int k = 0; k < N; ++k) {
        pts.push_back({cx + rx * u, cy + ry * v});
        // Both products need the old u and v, hence the temporaries.
        const double nu = u * C - v * S, nv = u * S + v * C;
        u = nu, v = nv;
    }
    polygon(pts, c, material);
}

void Fine::compose(dw::Image& img) const {
    const int n = s_ * s_, sw = w_ * s_;
    for (int y = 0; y < h_; ++y) {
        const int Y = y0_ + y;
        if (Y < 0 || Y >= img.height()) continue;
        for (int x = 0; x < w_; ++x) {
            const int X = x0_ + x;
            if (X < 0 || X >= img.width()) continue;
            uint32_t r = 0, g = 0, b = 0, a = 0;
            for (int j = 0; j < s_; ++j) {
                const dw::Rgba* p = &px_[size_t(y * s_ + j) * size_t(sw) + size_t(x * s_)];
                for (int i = 0; i < s_; ++i) {
                    // Weighting by alpha keeps the black of empty samples from darkening the edge
                    // colour.
                    r += p[i].r * p[i].a, g += p[i].g * p[i].a, b += p[i].b * p[i].a, a += p[i].a;
                }
            }
            if (a == 0) continue;
            // Average colour of the covered samples, laid over the pixel by their share.
            const uint32_t cr = (r + a / 2) / a, cg = (g + a / 2) / a, cb = (b + a / 2) / a;
            // With 2 x 2 samples, two of them opaque, a is 510 and A is (510 + 2) / 4 = 128, about
            // half.
            const uint32_t A = (a + uint32_t(n) / 2) / uint32_t(n);  // 0..255
            const dw::Rgba d = img.at(X, Y);
            const auto over = [A](uint32_t s, uint32_t t) { return uint8_t((s * A + t * (255 - A) + 127) / 255); };
            img.row(Y)[X] = dw::pack(dw::Rgba(over(cr, d.r), over(cg, d.g), over(cb, d.b), 255));
        }
    }
}

int Fine::coverage(int x, int y) const {
    x -= x0_, y -= y0_;
    if (x < 0 || y < 0 || x >= w_ || y >= h_) return 0;
    uint32_t a = 0;
    const int sw = w_ * s_;
    for (int j = 0; j < s_; ++j)
        for (int i = 0; i < s_; ++i) a += px_[size_t(y * s_ + j) * size_t(sw) + size_t(x * s_ + i)].a;
    // Rounded so that full cover gives exactly 256; one opaque sample of four gives 64.
    return int((a * 256 + uint32_t(s_ * s_) * 255 / 2) / (uint32_t(s_ * s_) * 255));
}

Fine Fine::grown(int r) const {
    // The copy brings the geometry and the materials along; only the colours are rewritten, so
    // newly covered samples keep their old material. Growth stops at the patch's border, so the
    // box needs a margin of r samples.
    Fine out = *this;
    const int sw = w_ * s_, sh = h_ * s_;
    std::vector<uint8_t> row(size_t(sw) * size_t(sh), 0);
    // A square grows as a row pass and a column pass of the same reach.
    for (int j = 0; j < sh; ++j)
        for (int i = 0; i < sw; ++i) {
            uint8_t m = 0;
            for (int k = std::max(0, i - r); k <= std::min(sw - 1, i + r) && !m; ++k) m = at(k, j).a ? 1 : 0;
            row[size_t(j) * size_t(sw) + size_t(i)] = m;
        }
    for (int j = 0; j < sh; ++j)
        for (int i = 0; i < sw; ++i) {
            uint8_t m = 0;
            for (int k = std::max(0, j - r); k <= std::min(sh - 1, j + r) && !m; ++k) m = row[size_t(k) * size_t(sw) + size_t(i)];
            out.at(i, j) = m ? dw::Rgba(255, 255, 255, 255) : dw::Rgba();
        }
    return out;
}

}  // namespace painter
