// Turning an image by any angle, nearest pixel or bilinear, in 16.16 fixed point.
#include "raster/raster.hpp"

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

namespace {

// Where a sprite placed at (ox, oy) lies on a cw x ch canvas (clipped; empty when off it), and
// the part of the turned canvas its pixels there can reach: their corners turned forward (the
// sampling maps output to canvas by the inverse turn), spare pixels more on every side.
struct Reach {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    Rect part{0, 0, 0, 0};
    bool empty() const { return x0 >= x1 || y0 >= y1; }
};

Reach turned_reach(const Turn& tn, int cw, int ch, const Image& src, int ox, int oy, int spare) {
    Reach r;
    r.x0 = std::max(ox, 0), r.y0 = std::max(oy, 0);
    r.x1 = int(std::min<int64_t>(int64_t(ox) + src.width(), cw));
    r.y1 = int(std::min<int64_t>(int64_t(oy) + src.height(), ch));
    if (r.empty() || tn.nw == 0 || tn.nh == 0) {
        r.x1 = r.x0;
        return r;
    }
    double umin = 1e300, umax = -1e300, vmin = 1e300, vmax = -1e300;
    for (const int sx : {r.x0, r.x1})
        for (const int sy : {r.y0, r.y1}) {
            const double a = sx - cw / 2.0, b = sy - ch / 2.0;
            const double u = a * tn.c + b * tn.s, v = -a * tn.s + b * tn.c;
            umin = std::min(umin, u), umax = std::max(umax, u);
            vmin = std::min(vmin, v), vmax = std::max(vmax, v);
        }
    const int i0 = std::max(0, int(std::floor(umin + tn.nw / 2.0)) - spare);
    const int i1 = std::min(tn.nw, int(std::ceil(umax + tn.nw / 2.0)) + spare);
    const int j0 = std::max(0, int(std::floor(vmin + tn.nh / 2.0)) - spare);
    const int j1 = std::min(tn.nh, int(std::ceil(vmax + tn.nh / 2.0)) + spare);
    r.part = {i0, j0, std::max(i1 - i0, 0), std::max(j1 - j0, 0)};
    return r;
}

}  // namespace

Turned rotate_placed_into(Image& out, const Image& src, int cw, int ch, int ox, int oy, double deg) {
    const Turn tn = turn_for(cw, ch, deg);
    // Two pixels to spare for the fixed-point rounding.
    const Reach reach = turned_reach(tn, cw, ch, src, ox, oy, 2);
    Turned r{tn.nw, tn.nh, reach.part};
    if (reach.empty()) {
        out.reset(0, 0, false);
        return r;
    }
    const int x0 = reach.x0, y0 = reach.y0, x1 = reach.x1, y1 = reach.y1;
    const int i0 = r.part.x, j0 = r.part.y, i1 = i0 + r.part.w, j1 = j0 + r.part.h;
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

namespace {

// The sprite src lying at (ox, oy) on a transparent canvas, sampled bilinearly at the canvas
// point (sx, sy) in 16.16 fixed point (pixel centres at halves).
uint32_t sample_bilinear(const Image& src, int ox, int oy, int64_t sx, int64_t sy) {
    const int64_t u = sx - 32768 - (int64_t(ox) << 16), v = sy - 32768 - (int64_t(oy) << 16);
    const int64_t x0 = u >> 16, y0 = v >> 16;
    const uint32_t fx = uint32_t(u >> 8) & 255u, fy = uint32_t(v >> 8) & 255u;
    const uint32_t wx[2] = {256 - fx, fx}, wy[2] = {256 - fy, fy};
    uint64_t sa = 0, sr = 0, sg = 0, sb = 0;
    for (int j = 0; j < 2; ++j) {
        const int64_t y = y0 + j;
        if (y < 0 || y >= src.height() || wy[j] == 0) continue;
        const uint32_t* row = src.row(int(y));
        for (int i = 0; i < 2; ++i) {
            const int64_t x = x0 + i;
            if (x < 0 || x >= src.width() || wx[i] == 0) continue;
            const uint32_t p = row[x];
            const uint64_t wa = uint64_t(wx[i] * wy[j]) * (src.opaque() ? 255u : p >> 24);
            sa += wa;
            sr += wa * ((p >> 16) & 255u);
            sg += wa * ((p >> 8) & 255u);
            sb += wa * (p & 255u);
        }
    }
    const uint64_t a = (sa + 32768) >> 16;
    if (a == 0) return 0;
    const auto ch = [sa](uint64_t s) { return uint32_t((s + sa / 2) / sa); };
    return uint32_t(a) << 24 | ch(sr) << 16 | ch(sg) << 8 | ch(sb);
}

// Output pixels (i, j) of the part [i0, i1) x [j0, j1) of the canvas turned by tn.
void turn_smooth(Image& out, const Image& src, const Turn& tn, int cw, int ch, int ox, int oy, int i0, int j0, int i1, int j1) {
    const int64_t cx = int64_t(cw) * 32768, cy = int64_t(ch) * 32768;
    for (int j = j0; j < j1; ++j) {
        const int64_t yh = 2 * int64_t(j) + 1 - tn.nh;
        uint32_t* d = out.row(j - j0);
        for (int i = i0; i < i1; ++i) {
            const int64_t xh = 2 * int64_t(i) + 1 - tn.nw;
            d[i - i0] = sample_bilinear(src, ox, oy, ((xh * tn.C - yh * tn.S) >> 1) + cx, ((xh * tn.S + yh * tn.C) >> 1) + cy);
        }
    }
}

}  // namespace

Image smooth_rotate(const Image& src, double deg) {
    const Turn tn = turn_for(src.width(), src.height(), deg);
    Image out(tn.nw, tn.nh);
    if (!src.empty()) turn_smooth(out, src, tn, src.width(), src.height(), 0, 0, 0, 0, tn.nw, tn.nh);
    return out;
}

Turned smooth_rotate_placed_into(Image& out, const Image& src, int cw, int ch, int ox, int oy, double deg) {
    const Turn tn = turn_for(cw, ch, deg);
    // As for the nearest turn, with a pixel more on every side: a sample reaches one source
    // pixel beyond the one it falls in. Only the sprite's pixels on the canvas are read.
    const Reach reach = turned_reach(tn, cw, ch, src, ox, oy, 3);
    Turned r{tn.nw, tn.nh, reach.part};
    if (reach.empty()) {
        out.reset(0, 0, false);
        return r;
    }
    const int x0 = reach.x0, y0 = reach.y0, x1 = reach.x1, y1 = reach.y1;
    const int i0 = r.part.x, j0 = r.part.y, i1 = i0 + r.part.w, j1 = j0 + r.part.h;
    out.reset(r.part.w, r.part.h, false, false);
    const Image on_canvas = src.view({x0 - ox, y0 - oy, x1 - x0, y1 - y0});
    turn_smooth(out, on_canvas, tn, cw, ch, x0, y0, i0, j0, i1, j1);
    return r;
}

}  // namespace dw
