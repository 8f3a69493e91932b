// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// Fills: rectangles, pixels, circles, ellipses and polygons, replacing what is under them, on
// images or on a mask's alphas; and a mask shrunk by four.
#include "raster/raster.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace dw {
namespace {

// The span of a horizontal run [x0, x1) on row y after clipping, or false.
inline bool clip_span(const Image& dst, int y, int& x0, int& x1) {
    const Rect c = dst.clip();
    if (y < c.y || y >= c.y + c.h) return false;
    x0 = std::max(x0, c.x);
    x1 = std::min(x1, c.x + c.w);
    return x0 < x1;
}

inline void fill_span(Image& dst, int y, int x0, int x1, uint32_t p) {
    if (!clip_span(dst, y, x0, x1)) return;
    dst.note_drawn({x0, y, x1 - x0, 1});
    std::fill(dst.row(y) + x0, dst.row(y) + x1, p);
}

// What the shapes fill: an image's pixels with one colour (within its clip, noting its damage),
// or a mask's alphas with 255 (all of it).
struct ImageSpans {
    Image& dst;
    uint32_t p;
    Rect clip() const { return dst.clip(); }
    int width() const { return dst.width(); }
    void operator()(int y, int x0, int x1) const { fill_span(dst, y, x0, x1, p); }
};

struct MaskSpans {
    Mask& dst;
    Rect clip() const { return {0, 0, dst.w, dst.h}; }
    int width() const { return dst.w; }
    void operator()(int y, int x0, int x1) const {
        x0 = std::max(x0, 0);
        x1 = std::min(x1, dst.w);
        if (y < 0 || y >= dst.h || x0 >= x1) return;
        std::fill(dst.alpha.data() + size_t(y) * size_t(dst.w) + size_t(x0), dst.alpha.data() + size_t(y) * size_t(dst.w) + size_t(x1), uint8_t(255));
    }
};

// The rows [y0, y1) a fill may touch, within the clip.
inline int clip_top(Rect clip, int64_t y0) { return int(std::max<int64_t>(y0, clip.y)); }
inline int clip_bottom(Rect clip, int64_t y1) { return int(std::min<int64_t>(y1, int64_t(clip.y) + clip.h)); }

// Squares of the largest circles and ellipses pass 64 bits: their arithmetic is done in 128.
using wide = unsigned __int128;

// floor(sqrt(v)) for any v below 2^64.
int64_t isqrt(wide v) {
    if (v == 0) return 0;
    wide r = wide(std::sqrt(double(v)));
    while (r * r > v) --r;
    while ((r + 1) * (r + 1) <= v) ++r;
    return int64_t(r);
}

}  // namespace

void fill_rect(Image& dst, Rect r, Rgba c) {
    const uint32_t p = pack(c);
    const int y0 = clip_top(dst.clip(), r.y), y1 = clip_bottom(dst.clip(), int64_t(r.y) + std::max(r.h, 0));
    for (int y = y0; y < y1; ++y) fill_span(dst, y, r.x, int(std::min<int64_t>(int64_t(r.x) + std::max(r.w, 0), INT32_MAX)), p);
}

void fill_pixel(Image& dst, int x, int y, Rgba c) {
    int x1 = x + 1;
    if (x < INT32_MAX && clip_span(dst, y, x, x1)) {
        dst.note_drawn({x, y, 1, 1});
        dst.row(y)[x] = pack(c);
    }
}

namespace {

template <class Spans>
void circle(const Spans& span, int cx, int cy, int r) {
    if (r <= 0) return;
    const wide rr4 = 4 * wide(r) * wide(r);
    const int y0 = clip_top(span.clip(), int64_t(cy) - r), y1 = clip_bottom(span.clip(), int64_t(cy) + r);
    for (int y = y0; y < y1; ++y) {
        const int64_t dy = 2 * int64_t(y) + 1 - 2 * int64_t(cy);  // |dy| < 2r on these rows
        const wide ady = wide(dy < 0 ? -dy : dy);
        const int64_t m = isqrt(rr4 - ady * ady);
        // |2x + 1 − 2cx| <= m
        const int64_t lo = 2 * int64_t(cx) - 1 - m, hi = 2 * int64_t(cx) - 1 + m;
        const int64_t x0 = lo >= 0 ? (lo + 1) / 2 : -((-lo) / 2);  // ceil(lo / 2)
        const int64_t x1 = (hi >= 0 ? hi / 2 : -((-hi + 1) / 2)) + 1;  // floor(hi / 2) + 1
        span(y, int(std::max<int64_t>(x0, INT32_MIN)), int(std::min<int64_t>(x1, INT32_MAX)));
    }
}

template <class Spans>
void ellipse(const Spans& span, Rect r) {
    if (r.w <= 0 || r.h <= 0) return;
    const int64_t w = r.w, h = r.h;
    const wide ww = wide(w * w), hh = wide(h * h);
    const int y0 = clip_top(span.clip(), r.y), y1 = clip_bottom(span.clip(), int64_t(r.y) + h);
    for (int y = y0; y < y1; ++y) {
        const int64_t dy = 2 * int64_t(y) + 1 - 2 * int64_t(r.y) - h;  // |dy| < h on these rows
        const int64_t m = isqrt(ww * (hh - wide(dy * dy)) / hh);  // |2x + 1 − 2r.x − w| <= m
        const int64_t lo = 2 * int64_t(r.x) + w - 1 - m, hi = 2 * int64_t(r.x) + w - 1 + m;
        const int64_t x0 = lo >= 0 ? (lo + 1) / 2 : -((-lo) / 2);
        const int64_t x1 = (hi >= 0 ? hi / 2 : -((-hi + 1) / 2)) + 1;
        span(y, int(std::max<int64_t>(x0, INT32_MIN)), int(std::min<int64_t>(x1, INT32_MAX)));
    }
}

template <class Spans>
void polygon(const Spans& span, std::span<const PointF> pts) {
    const size_t n = pts.size();
    if (n < 3) return;
    double ymin = pts[0].y, ymax = pts[0].y;
    for (const auto& q : pts) {
        if (!std::isfinite(q.x) || !std::isfinite(q.y)) return;
        ymin = std::min(ymin, q.y);
        ymax = std::max(ymax, q.y);
    }
    const Rect clip = span.clip();
    // Rows clamped to the clip while still real numbers: a vertex 10^10 rows away costs nothing.
    const double top = clip.y, bottom = double(clip.y) + clip.h;
    const int y0 = int(std::clamp(std::ceil(ymin - 0.5), top, bottom));
    const int y1 = int(std::clamp(std::ceil(ymax - 0.5), top, bottom));
    // Kept between calls, like the scaler's tables: figures filled every frame allocate nothing.
    thread_local std::vector<double> xs;
    xs.reserve(n);
    for (int y = y0; y < y1; ++y) {
        const double yc = y + 0.5;
        xs.clear();
        for (size_t i = 0; i < n; ++i) {
            const PointF& a = pts[i];
            const PointF& b = pts[(i + 1) % n];
            if (!((a.y <= yc && yc < b.y) || (b.y <= yc && yc < a.y))) continue;
            double x = a.x + (yc - a.y) * (b.x - a.x) / (b.y - a.y);
            // An edge spanning more than a double holds: again with the wider exponent.
            if (!std::isfinite(x)) x = double(a.x + (yc - a.y) * ((long double)b.x - a.x) / ((long double)b.y - a.y));
            xs.push_back(x);
        }
        std::sort(xs.begin(), xs.end());
        for (size_t k = 0; k + 1 < xs.size(); k += 2) {
            // Pixels whose centres x + 0.5 lie in [xs[k], xs[k+1]).
            const double a = std::clamp(std::ceil(xs[k] - 0.5), -1.0, double(span.width()));
            const double b = std::clamp(std::ceil(xs[k + 1] - 0.5), -1.0, double(span.width()));
            span(y, int(a), int(b));
        }
    }
}

}  // namespace

void fill_circle(Image& dst, int cx, int cy, int r, Rgba c) { circle(ImageSpans{dst, pack(c)}, cx, cy, r); }
void fill_ellipse(Image& dst, Rect r, Rgba c) { ellipse(ImageSpans{dst, pack(c)}, r); }
void fill_polygon(Image& dst, std::span<const PointF> pts, Rgba c) { polygon(ImageSpans{dst, pack(c)}, pts); }
void Mask::reset(int w_, int h_) {
    w = std::max(w_, 0);
    h = std::max(h_, 0);
    alpha.assign(size_t(w) * size_t(h), 0);
    runs.clear();
    first_run.clear();
}

void fill_circle(Mask& dst, int cx, int cy, int r) { circle(MaskSpans{dst}, cx, cy, r); }
void fill_ellipse(Mask& dst, Rect r) { ellipse(MaskSpans{dst}, r); }
void fill_polygon(Mask& dst, std::span<const PointF> pts) { polygon(MaskSpans{dst}, pts); }

void shrink4(Mask& small, const Mask& big) {
    small.w = big.w / 4;
    small.h = big.h / 4;
    small.alpha.resize(size_t(small.w) * size_t(small.h));
    small.runs.clear();
    small.first_run.clear();
    // Across first, each block row's four alphas to their rounded mean, then down the same way:
    // smooth scaling's two passes and roundings for a shrink by exactly four.
    thread_local std::vector<uint16_t> across;
    across.resize(size_t(small.w) * 4);
    for (int y = 0; y < small.h; ++y) {
        for (int r = 0; r < 4; ++r) {
            const uint8_t* a = big.row(4 * y + r);
            uint16_t* o = across.data() + size_t(r) * size_t(small.w);
            for (int x = 0; x < small.w; ++x) o[x] = uint16_t((a[4 * x] + a[4 * x + 1] + a[4 * x + 2] + a[4 * x + 3] + 2) >> 2);
        }
        uint8_t* d = small.alpha.data() + size_t(y) * size_t(small.w);
        const uint16_t *r0 = across.data(), *r1 = r0 + small.w, *r2 = r1 + small.w, *r3 = r2 + small.w;
        for (int x = 0; x < small.w; ++x) d[x] = uint8_t((r0[x] + r1[x] + r2[x] + r3[x] + 2) >> 2);
    }
}

}  // namespace dw
