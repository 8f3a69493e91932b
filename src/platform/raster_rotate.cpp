// Turning an image by any angle, nearest pixel, in 16.16 fixed point.
#include "platform/raster.hpp"

#include <algorithm>
#include <cmath>

namespace dw {
namespace {

// The size of a w x h image turned by deg, and the 16.16 cosine and sine the turn samples with.
struct Turn {
    double c, s;
    int nw, nh;
    int64_t C, S;
};

Turn turn_for(int w, int h, double deg) {
    const double rad = deg * (M_PI / 180.0);
    const double c = std::cos(rad), s = std::sin(rad);
    const int nw = int(std::ceil(std::abs(w * c) + std::abs(h * s) - 1e-6));
    const int nh = int(std::ceil(std::abs(w * s) + std::abs(h * c) - 1e-6));
    return {c, s, std::max(nw, 0), std::max(nh, 0), std::llround(c * 65536.0), std::llround(s * 65536.0)};
}

}  // namespace

void rotate_into(Image& out, const Image& src, double deg) {
    const int w = src.width(), h = src.height();
    const Turn tn = turn_for(w, h, deg);
    out.reset(tn.nw, tn.nh, false);
    if (src.empty()) return;
    // 16.16 fixed point; coordinates in half pixels so pixel centres are whole numbers.
    const int64_t C = tn.C, S = tn.S;
    const int64_t cx = int64_t(w) * 32768, cy = int64_t(h) * 32768;
    for (int j = 0; j < out.height(); ++j) {
        const int64_t yh = 2 * int64_t(j) + 1 - out.height();
        uint32_t* d = out.row(j);
        for (int i = 0; i < out.width(); ++i) {
            const int64_t xh = 2 * int64_t(i) + 1 - out.width();
            const int64_t sx = ((xh * C - yh * S) >> 1) + cx, sy = ((xh * S + yh * C) >> 1) + cy;
            const int64_t px = sx >> 16, py = sy >> 16;
            if (px >= 0 && py >= 0 && px < w && py < h) d[i] = src.row(int(py))[px];
        }
    }
}

Turned rotate_placed_into(Image& out, const Image& src, int cw, int ch, int ox, int oy, double deg) {
    const Turn tn = turn_for(cw, ch, deg);
    Turned r{tn.nw, tn.nh, {}};
    // The sprite's pixels that lie on the canvas, in canvas coordinates.
    const int x0 = std::max(ox, 0), y0 = std::max(oy, 0);
    const int x1 = int(std::min<int64_t>(int64_t(ox) + src.width(), cw));
    const int y1 = int(std::min<int64_t>(int64_t(oy) + src.height(), ch));
    if (x0 >= x1 || y0 >= y1 || tn.nw == 0 || tn.nh == 0) {
        out.reset(0, 0, false);
        r.part = {0, 0, 0, 0};
        return r;
    }
    // Bound the part by turning the sprite's corners forward (the sampling maps output to canvas
    // by the inverse turn), with two pixels to spare for the fixed-point rounding.
    double umin = 1e300, umax = -1e300, vmin = 1e300, vmax = -1e300;
    for (const int sx : {x0, x1})
        for (const int sy : {y0, y1}) {
            const double a = sx - cw / 2.0, b = sy - ch / 2.0;
            const double u = a * tn.c + b * tn.s, v = -a * tn.s + b * tn.c;
            umin = std::min(umin, u), umax = std::max(umax, u);
            vmin = std::min(vmin, v), vmax = std::max(vmax, v);
        }
    const int i0 = std::max(0, int(std::floor(umin + tn.nw / 2.0)) - 2);
    const int i1 = std::min(tn.nw, int(std::ceil(umax + tn.nw / 2.0)) + 2);
    const int j0 = std::max(0, int(std::floor(vmin + tn.nh / 2.0)) - 2);
    const int j1 = std::min(tn.nh, int(std::ceil(vmax + tn.nh / 2.0)) + 2);
    r.part = {i0, j0, std::max(i1 - i0, 0), std::max(j1 - j0, 0)};
    out.reset(r.part.w, r.part.h, false);
    // The same sampling as rotate_into over the canvas; a sprite pixel lands on a transparent
    // canvas unchanged unless it is fully transparent, which leaves the canvas's (0, 0, 0, 0).
    const int64_t cx = int64_t(cw) * 32768, cy = int64_t(ch) * 32768;
    for (int j = j0; j < j1; ++j) {
        const int64_t yh = 2 * int64_t(j) + 1 - tn.nh;
        uint32_t* d = out.row(j - j0);
        for (int i = i0; i < i1; ++i) {
            const int64_t xh = 2 * int64_t(i) + 1 - tn.nw;
            const int64_t sx = ((xh * tn.C - yh * tn.S) >> 1) + cx, sy = ((xh * tn.S + yh * tn.C) >> 1) + cy;
            const int64_t px = sx >> 16, py = sy >> 16;
            if (px < x0 || py < y0 || px >= x1 || py >= y1) continue;
            const uint32_t p = src.row(int(py - oy))[px - ox];
            if (src.opaque() || (p >> 24) != 0) d[i - i0] = p;
        }
    }
    return r;
}

Image rotate(const Image& src, double deg) {
    Image out;
    rotate_into(out, src, deg);
    return out;
}

}  // namespace dw
