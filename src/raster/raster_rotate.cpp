// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// Turning an image by any angle, nearest pixel or bilinear, in 16.16 fixed point. The
// filtered turn's row kernels live in kernels/; the processor's is taken here.
#include "raster/kernels/rotate.hpp"
#include "raster/raster.hpp"

#include <algorithm>
#include <cmath>

namespace dw {
namespace {

using namespace kernels;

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

Image rotate(const Image& src, double deg) {
    Image out;
    rotate_into(out, src, deg);
    return out;
}

namespace {

// Output pixels (i, j) of the part [i0, i1) x [j0, j1) of the canvas turned by tn.
void turn_smooth(InstructionSet path, Image& out, const Image& src, const Turn& tn, int cw, int ch, int ox, int oy, int i0, int j0, int i1,
                 int j1) {
    const Sampler sample(src);
    // Canvas coordinates measured from the sprite's first pixel centre.
    const int64_t cx = int64_t(cw) * 32768 - 32768 - (int64_t(ox) << 16), cy = int64_t(ch) * 32768 - 32768 - (int64_t(oy) << 16);
    for (int j = j0; j < j1; ++j) {
        const int64_t yh = 2 * int64_t(j) + 1 - tn.nh;
        uint32_t* d = out.row(j - j0);
        // One pixel right adds 2·C and 2·S in half pixels, which the halving turns into exactly
        // C and S: the sample point steps without a multiplication.
        const int64_t xh = 2 * int64_t(i0) + 1 - tn.nw;
        int64_t u = ((xh * tn.C - yh * tn.S) >> 1) + cx, v = ((xh * tn.S + yh * tn.C) >> 1) + cy;
        int i = 0;
        if (path >= InstructionSet::Avx2) {
            i = turn_row_avx2(d, sample, u, v, tn.C, tn.S, i1 - i0);
            u += i * tn.C, v += i * tn.S;
        }
        turn_row_scalar(d + i, sample, u, v, tn.C, tn.S, i1 - i0 - i);
    }
}

// The filtered turn has no SSE2 or AVX-512 kernel: the scalar one, or the AVX2 one.
InstructionSet fastest_turn_path() {
    return processor_instruction_set() >= InstructionSet::Avx2 ? InstructionSet::Avx2 : InstructionSet::Scalar;
}

}  // namespace

Image smooth_rotate_on(InstructionSet path, const Image& src, double deg) {
    const Turn tn = turn_for(src.width(), src.height(), deg);
    Image out(tn.nw, tn.nh);
    if (!src.empty()) turn_smooth(path, out, src, tn, src.width(), src.height(), 0, 0, 0, 0, tn.nw, tn.nh);
    return out;
}

Image smooth_rotate(const Image& src, double deg) { return smooth_rotate_on(fastest_turn_path(), src, deg); }

Turned smooth_rotate_placed_into(Image& out, const Image& src, int cw, int ch, int ox, int oy, double deg) {
    const Turn tn = turn_for(cw, ch, deg);
    // The corners' reach with three pixels to spare: two for the fixed-point rounding, one as a
    // sample reaches one source pixel beyond the one it falls in. Only the sprite's pixels on the
    // canvas are read.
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
    turn_smooth(fastest_turn_path(), out, on_canvas, tn, cw, ch, x0, y0, i0, j0, i1, j1);
    return r;
}

}  // namespace dw
