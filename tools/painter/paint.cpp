// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// Paints the plate back to front: sky, stars, moon, hills, field, mist, scarecrow, grass,
// lanterns and their lit openings, then a fine grain over all. Shapes with edges (ridges,
// openings, stems, blades of grass, the scarecrow) are laid down with their coverage.
// Geometry is in painting units, the pixels of the 1920 x 1280 painting; the output has S
// pixels to a unit (the image's width over PW), so every constant that is a distance is
// written as units times S and a pixel's place in units is its own place over S.
#include "paint.hpp"

#include "fine.hpp"
#include "lantern_layout.hpp"
#include "layers/flames/flame_table.hpp"
#include "noise.hpp"
#include "scarecrow.hpp"
#include "raster/raster.hpp"
#include "raster/rng.hpp"
#include "scene/plate.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace painter {
namespace {

using dw::Image;
using dw::PointF;
using dw::Rgba;

constexpr int HORIZON = 720;  // where the field meets the hills, in painting units

int scale_of(const Image& img) { return img.width() / PW; }

// Blend over the S x S output pixels of painting unit (x, y).
void blend_unit(Image& img, int x, int y, C3 c, int a) {
    const int S = scale_of(img);
    for (int j = 0; j < S; ++j)
        for (int i = 0; i < S; ++i) blend(img, x * S + i, y * S + j, c, a);
}

// ---------------------------------------------------------------------------------------
// Sky: indigo overhead, violet lower down, a little warmth at the horizon, brushed.

void paint_sky(Image& img) {
    const int S = scale_of(img);
    const C3 top{10, 10, 34}, mid{34, 26, 68}, low{78, 56, 88}, rim{112, 76, 84};
    for (int y = 0; y < (HORIZON + 40) * S; ++y) {
        C3 base;
        if (y < 420 * S) base = mix(top, mid, y * 256 / (420 * S));
        else if (y < 640 * S) base = mix(mid, low, (y - 420 * S) * 256 / (220 * S));
        else base = mix(low, rim, std::min(256, (y - 640 * S) * 256 / (80 * S)));
        for (int x = 0; x < PW * S; ++x) {
            // Long horizontal strokes: noise stretched sideways.
            const int n = fbm(x, y * 6, 384 * S, 11) - 128;
            const int m = vnoise(x, y * 3, 96 * S, 12) - 128;
            put(img, x, y, {base.r + n / 12 + m / 24, base.g + n / 16 + m / 28, base.b + n / 9 + m / 20});
        }
    }
}

bool on_moon(int x, int y, int margin) {
    const int mx = int(dw::MOON_C.x * PW), my = int(dw::MOON_C.y * PH);
    const int r = int(dw::MOON_R_W * PW) + margin;
    return (x - mx) * (x - mx) + (y - my) * (y - my) < r * r;
}

void paint_stars(Image& img) {
    dw::Rng rng(20261031);
    // Stars gather: a third of them in a few loose clusters, a fifth along a faint band across
    // the sky, the rest scattered.
    struct Cluster {
        double x, y, r;
    };
    std::vector<Cluster> clusters;
    for (int k = 0; k < 7; ++k) clusters.push_back({rng.uniform(60, PW - 60), rng.uniform(30, 420), rng.uniform(25, 70)});
    for (int i = 0; i < 900; ++i) {
        const double pick = rng.random();
        double fx, fy;
        if (pick < 0.33) {
            const Cluster& c = clusters[size_t(rng.random() * double(clusters.size()))];
            // Sums of uniforms: dense in the middle, thinning out.
            fx = c.x + c.r * (rng.random() + rng.random() + rng.random() - 1.5);
            fy = c.y + c.r * (rng.random() + rng.random() + rng.random() - 1.5) * 0.7;
        } else if (pick < 0.53) {
            fx = rng.uniform(0, PW);
            fy = 60 + fx * 0.16 + 60 * (rng.random() + rng.random() - 1);
        } else {
            fx = rng.uniform(0, PW);
            fy = rng.uniform(0, 600) * rng.uniform(0.35, 1.0);
        }
        const int x = int(std::clamp(fx, 0.0, PW - 1.0)), y = int(std::clamp(fy, 0.0, 639.0));
        const int lum = int(rng.uniform(60, 230)), warm = int(rng.uniform(-20, 20));
        const int big = rng.random() < 0.06 ? 1 : 0;
        if (on_moon(x, y, 70) || y >= 640) continue;
        const C3 c{lum + warm, lum, lum + 30 - warm};
        const int fade = std::max(0, 256 - std::max(0, y - 380));  // lost in the haze lower down
        blend_unit(img, x, y, c, fade * (180 + 76 * big) / 256);
        const int soft = (big ? 150 : 60) * fade / 256;
        blend_unit(img, x + 1, y, c, soft);
        blend_unit(img, x - 1, y, c, soft);
        blend_unit(img, x, y + 1, c, soft);
        blend_unit(img, x, y - 1, c, soft);
        if (big) {
            for (int d = 2; d < 5; ++d) {
                const int a = soft * (5 - d) / 5;
                blend_unit(img, x + d, y, c, a);
                blend_unit(img, x - d, y, c, a);
                blend_unit(img, x, y + d, c, a);
                blend_unit(img, x, y - d, c, a);
            }
        }
    }
}

// ---------------------------------------------------------------------------------------
// The moon: an ivory disc with cool grey maria grown from warped gradient noise, a few soft
// craters, a faint darkening toward the limb, in a faint halo.

struct Crater {
    int x, y, r;  // painting pixels
};

std::vector<Crater> lay_craters() {
    const double mx = dw::MOON_C.x * PW, my = dw::MOON_C.y * PH, r = dw::MOON_R_W * PW;
    dw::Rng rng(1969);
    std::vector<Crater> out;
    while (out.size() < 13) {
        const double u = rng.uniform(-0.86, 0.86), v = rng.uniform(-0.86, 0.86);
        const double rad = 5 + 22 * rng.random() * rng.random();
        // Clear of the middle, which stays the brightest, and of the limb.
        if (u * u + v * v > 0.74 || u * u + v * v < 0.06) continue;
        out.push_back({int(mx + u * r), int(my + v * r), int(rad)});
    }
    return out;
}

void paint_moon(Image& img) {
    // Distances in sixteenths of a painting unit; the disc's soft edge is a pixel wide at every
    // scale.
    const int S = scale_of(img), e = 16 / S;
    const int mx16 = int(dw::MOON_C.x * PW * 16), my16 = int(dw::MOON_C.y * PH * 16);
    const int r16 = int(dw::MOON_R_W * PW * 16);
    const int halo16 = r16 * 21 / 10;
    const C3 ivory{248, 240, 216}, maria{168, 170, 182}, glow{150, 136, 150};
    const std::vector<Crater> craters = lay_craters();
    const int y1 = std::min(PH * S, (my16 + halo16) * S / 16 + 1);
    for (int y = 0; y < y1; ++y) {
        for (int x = 0; x < PW * S; ++x) {
            const int64_t dx = (x * 16 + 8) / S - mx16, dy = (y * 16 + 8) / S - my16;
            const int d = isqrt(dx * dx + dy * dy);
            if (d >= halo16) continue;
            if (d > r16 - e) {
                // The halo: light falling off with the square of the distance past the rim; it
                // also lies under the disc's soft edge, so the edge shows no darker ring.
                const int t = std::min(256, (halo16 - d) * 256 / (halo16 - r16));
                blend(img, x, y, glow, t * t / 256 * 70 / 256);
                if (d > r16 + e) continue;
            }
            const int X = x * 16 / S, Y = y * 16 / S;
            // Maria: broad noise pushed about by a second noise, so the seas have ragged shores.
            const int wx = gfbm(X + 91000, Y, 16 * 260, 3, 45), wy = gfbm(X, Y + 91000, 16 * 260, 3, 46);
            const int m = gfbm(X + wx * 7, Y + wy * 7, 16 * 200, 4, 41);
            const int mare = std::clamp((m - 14) * 256 / 40, 0, 256);
            C3 c = mix(ivory, maria, mare * 150 / 256);
            // The seas have tone: darker toward their deepest parts, with a cooler cast.
            const int deep = std::clamp((m - 40) * 256 / 50, 0, 256);
            c = mix(c, C3{132, 138, 160}, deep * 110 / 256);
            // Finer mottling and highland brightening, a few grey levels either way.
            const int mottle = gfbm(X, Y, 16 * 34, 3, 47);
            c = {c.r + mottle / 18, c.g + mottle / 18, c.b + mottle / 20};
            for (const Crater& k : craters) {
                const int ex = X - k.x * 16, ey = Y - k.y * 16;  // sixteenths
                const int q = isqrt((int64_t(ex) * ex + int64_t(ey) * ey) * 256) / k.r;  // 256 at the rim
                if (q >= 384) continue;
                const int floor = std::max(0, 256 - q * q / 256);          // the bowl, deepest inside
                const int rim = std::max(0, 256 - std::abs(q - 240) * 3);  // a raised ring
                const int wall = ex * 16 / k.r * floor / 256;              // lit on the far side
                const int ejecta = std::max(0, 384 - q) * 16 / 384;        // brighter ground around it
                const int v = -floor * 12 / 256 + rim * 7 / 256 + wall * 16 / 256 + ejecta * (k.r > 16 ? 1 : 0);
                c = {c.r + v, c.g + v, c.b + v};
            }
            // Faint limb darkening: brightness with the square root of the surface's tilt.
            const int rr = std::min(256, d * 256 / r16);
            const int z = isqrt(int64_t(65536 - rr * rr));  // 256 facing us, 0 at the limb
            const int k = 210 + isqrt(int64_t(z) * 256) * 46 / 256;
            const int grain = int(hash2(x, y, 44) & 7) - 4;
            c = {c.r * k / 256 + grain, c.g * k / 256 + grain, c.b * k / 256 + grain};
            if (d > r16 - e) {
                const int edge = (r16 + e - d) * 256 / (2 * e);  // a soft edge two half-pixels wide
                put(img, x, y, mix(get(img, x, y), c, edge));
            } else {
                put(img, x, y, c);
            }
        }
    }
}

// ---------------------------------------------------------------------------------------
// Hills and trees against the horizon, then the field.

// The ridge heights in sixteenths of an output pixel at quarter-pixel steps along the horizon
// (x4 in quarters of an output pixel), so each column's edge is covered by the share of its
// four sub-columns under the hill.
int far_ridge16(int x4, int S) { return S * (16 * 660 - 16 * 40 * (fbm(x4, 0, 1680 * S, 51) - 96) / 128); }

// A belt of trees along the near ridge: round crowns of their own sizes, overlapping, where a
// slow noise says the belt is thick enough; in painting units.
struct Crown {
    double x, r, h;  // centre, half-width, height above the ridge
};

const std::vector<Crown>& crowns() {
    static const std::vector<Crown> all = [] {
        std::vector<Crown> out;
        dw::Rng rng(5353);
        for (double x = -40; x < PW + 40;) {
            const int belt = vnoise(int(x * 4), 0, 1040, 55);
            const double r = rng.uniform(7, 17);
            if (belt > 110) out.push_back({x, r, r * rng.uniform(0.9, 1.6) * std::min(1.0, (belt - 110) / 50.0)});
            x += r * rng.uniform(0.7, 1.3);
        }
        return out;
    }();
    return all;
}

int near_ridge16(int x4, int S) {
    const int ground16 = 16 * 704 - 16 * 14 * (fbm(x4, 0, 1200 * S, 52) - 96) / 128;
    // The tallest crown over this place: an ellipse's upper half, a little flattened on top.
    const double x = x4 / (4.0 * S);
    double top = 0;
    for (const Crown& c : crowns()) {
        const double u = (x - c.x) / c.r;
        if (u * u < 1) top = std::max(top, c.h * std::sqrt(std::sqrt(1 - u * u)));
    }
    return S * ground16 - int(top * 16 * S);
}

void paint_land(Image& img) {
    const int S = scale_of(img);
    const C3 far_hill{46, 36, 70}, near_hill{28, 24, 46}, field_top{24, 24, 44}, field_bot{8, 9, 18};
    for (int x = 0; x < PW * S; ++x) {
        int far[4], near[4], top = PH * S * 16;
        for (int k = 0; k < 4; ++k) {
            far[k] = far_ridge16(4 * x + k, S), near[k] = near_ridge16(4 * x + k, S);
            top = std::min({top, far[k], near[k]});
        }
        const auto below = [](const int* ridge, int y) {  // 0..256: share of the pixel under the ridge
            int s = 0;
            for (int k = 0; k < 4; ++k) s += std::clamp(16 * y + 16 - ridge[k], 0, 16);
            return s * 4;
        };
        const int far_mid = (far[1] + far[2]) / 32;
        for (int y = std::max(0, top / 16 - 1); y < PH * S; ++y) {
            if (y >= (HORIZON + 6) * S) {
                C3 c = mix(field_top, field_bot, std::min(256, (y - HORIZON * S) * 256 / ((PH - HORIZON) * S)));
                const int n = fbm(x, y * 3, 160 * S, 56) - 128;
                const int m = vnoise(x * 2, y, 24 * S, 57) - 128;
                c = {c.r + n / 14 + m / 20, c.g + n / 12 + m / 18, c.b + n / 10 + m / 16};
                put(img, x, y, c);
                continue;
            }
            const int haze = std::clamp((y - far_mid) * 256 / (60 * S), 0, 256);
            blend(img, x, y, mix(far_hill, near_hill, haze / 3), below(far, y));
            blend(img, x, y, near_hill, below(near, y));
        }
    }
}

// Cool mist lying along the horizon and in the hollows of the field.
void paint_mist(Image& img) {
    const int S = scale_of(img);
    const C3 mist{96, 98, 122};
    for (int y = 600 * S; y < 1000 * S; ++y) {
        const int band = y < 716 * S ? (y - 600 * S) * 256 / (116 * S) : std::max(0, 256 - (y - 716 * S) * 256 / (284 * S));
        for (int x = 0; x < PW * S; ++x) {
            const int n = fbm(x, y * 4, 300 * S, 61);
            const int a = band * std::clamp(n - 70, 0, 160) / 256 * 90 / 160;
            blend(img, x, y, mist, a);
        }
    }
}

// ---------------------------------------------------------------------------------------
// Lanterns: ribbed pumpkins lit from within, and their carved openings from the table.

struct Opening {
    double x0, y0, x1, y1;  // painting units
};

Opening rect_of(const dw::FlameEntry& e) {
    const double w = std::round(e.wf * PW), h = std::round(e.hf * PH);
    const double x = e.cx * PW - w / 2, y = e.cy * PH - h / 2;
    return {x, y, x + w, y + h};
}

void paint_pumpkin(Image& img, const LanternBody& b, uint32_t seed) {
    const int S = scale_of(img);
    const int x0 = int((b.x - b.rx) * S) - 1, x1 = int((b.x + b.rx) * S) + 2;
    const int y0 = int((b.y - b.ry) * S) - 1, y1 = int((b.y + b.ry) * S) + 2;
    // Sixteenths of an output pixel.
    const int rx16 = int(b.rx * 16 * S), ry16 = int(b.ry * 16 * S), cx16 = int(b.x * 16 * S), cy16 = int(b.y * 16 * S);
    // Each pumpkin its own: one of three skins, four to eight ribs, a hue of its own.
    const uint32_t kind = hash2(int(b.x), int(b.y), seed + 7);
    const int ribs = (b.rx > 60 ? 6 : 4) + int(kind % 3);
    const int hue = int(hash2(int(b.x), int(b.y), seed) % 24) - 12;
    constexpr C3 SKINS[] = {{206, 96, 24}, {194, 74, 20}, {218, 124, 34}};
    const C3 skin = SKINS[(kind / 3) % 3];
    const C3 lit{skin.r + hue / 2, skin.g + hue, skin.b}, shade{70, 28, 10}, deep{24, 10, 8};
    // Where the moon is from here, for a cool rim on the limb that faces it.
    const double mdx = dw::MOON_C.x * PW - b.x, mdy = dw::MOON_C.y * PH - b.y, md = std::hypot(mdx, mdy);
    const int lx = int(mdx / md * 4096), ly = int(mdy / md * 4096);
    const C3 moonlit{138, 150, 190};
    for (int y = std::max(0, y0); y < std::min(PH * S, y1); ++y) {
        for (int x = std::max(0, x0); x < std::min(PW * S, x1); ++x) {
            // u, v in 1/4096 of the radii.
            const int64_t u = int64_t(x * 16 + 8 - cx16) * 4096 / rx16, v = int64_t(y * 16 + 8 - cy16) * 4096 / ry16;
            const int64_t r2 = (u * u + v * v) >> 12;
            if (r2 >= 4096) continue;
            const int z = isqrt((4096 - r2) << 12);  // sphere normal toward the viewer, 0..4096
            // Ribs: the horizontal place across the slice at this height, in rib widths.
            const int half = std::max(1, isqrt((4096 - std::min<int64_t>(4095, v * v >> 12)) << 12));
            const int s = int((u * 4096 / half + 4096) * ribs / 2);  // 0 .. ribs*4096
            const int tri = std::abs((s % 4096) - 2048);            // 2048 mid-rib, 0 in a groove
            const int groove = std::max(0, 700 - tri) * 256 / 700;  // 256 deep in a groove
            // Light: from within through the skin (strong near the middle), dimmer at the limb,
            // a little shade underneath.
            int l = z * 256 / 4096;
            l = l * (256 - groove * 150 / 256) / 256;
            l = l * (300 - int(std::max<int64_t>(0, v)) * 130 / 4096) / 300;
            l = std::clamp(l + (int(hash2(x, y, seed) & 31) - 16) / 4 + (vnoise(x, y, 6 * S, seed) - 128) / 10, 0, 256);
            C3 c = l > 128 ? mix(shade, lit, (l - 128) * 2) : mix(deep, shade, l * 2);
            // Moonlight grazing the limb on the moon's side.
            const int64_t facing = (u * lx + v * ly) >> 12;  // 4096 where the limb faces the moon
            if (r2 > 2600 && facing > 0) c = mix(c, moonlit, int((r2 - 2600) * facing / 1496 * 110 / 4096));
            // Edge antialiasing over the last sixteenth of the radius.
            const int edge = int(std::min<int64_t>(256, (4096 - r2) * 256 * std::max(b.rx * S, 8.0) / (4096 * 2)));
            blend(img, x, y, c, edge);
        }
    }
    // The stem, leaning a little.
    const double sw = std::max(2.0, b.rx * 0.14), sh = std::max(3.0, b.ry * 0.28);
    const double lean = (double(hash2(int(b.y), int(b.x), seed) % 100) - 50) / 100 * sw;
    const PointF stem[] = {{b.x - sw / 2, b.y - b.ry + sh * 0.35},
                           {b.x + sw / 2, b.y - b.ry + sh * 0.35},
                           {b.x + sw * 0.35 + lean, b.y - b.ry - sh * 0.6},
                           {b.x - sw * 0.25 + lean, b.y - b.ry - sh * 0.7}};
    const PointF stem_lit[] = {{b.x - sw / 2, b.y - b.ry + sh * 0.35},
                               {b.x - sw * 0.1, b.y - b.ry + sh * 0.35},
                               {b.x - sw * 0.1 + lean, b.y - b.ry - sh * 0.6},
                               {b.x - sw * 0.25 + lean, b.y - b.ry - sh * 0.7}};
    Fine f(b.x - sw - std::abs(lean) - 1, b.y - b.ry - sh - 1, b.x + sw + std::abs(lean) + 1, b.y - b.ry + sh, 4, S);
    f.polygon(stem, Rgba(58, 56, 28, 255));
    f.polygon(stem_lit, Rgba(88, 84, 44, 255));
    f.compose(img);
}

// Light spilling from an opening over the pumpkin's face around it.
void paint_spill(Image& img, const Opening& o) {
    const int S = scale_of(img);
    const double w = o.x1 - o.x0, h = o.y1 - o.y0;
    const int reach = int(std::max(3.0, std::max(w, h) * 0.45));
    const int cx = int((o.x0 + o.x1) / 2), cy = int((o.y0 + o.y1) / 2);
    const int hw = int(w / 2) + reach, hh = int(h / 2) + reach;
    const C3 warm{236, 120, 36};
    for (int y = (cy - hh) * S; y < (cy + hh + 1) * S; ++y)
        for (int x = (cx - hw) * S; x < (cx + hw + 1) * S; ++x) {
            const int ex = std::max(0, std::abs(x - cx * S) - int(w / 2) * S);
            const int ey = std::max(0, std::abs(y - cy * S) - int(h / 2) * S);
            const int d = isqrt(int64_t(ex * ex + ey * ey) * 256) * 16 / (reach * S);  // 0..256
            if (d >= 256) continue;
            blend(img, x, y, warm, (256 - d) * (256 - d) / 256 * 70 / 256);
        }
}

// A curve's points: (x(t), y(t)) for t from 0 to 1 in n steps, as fractions of the rectangle.
template <class F>
void trace(std::vector<PointF>& f, int n, F at) {
    for (int i = 0; i <= n; ++i) f.push_back(at(double(i) / n));
}

// The opening's outline inside its rectangle, as fractions of it. Each lantern has one of four
// designs; every shape covers the rectangle's middle, where the flame sits.
std::vector<PointF> outline(const Opening& o, int kind, int design, bool left) {
    constexpr double PI = 3.14159265358979323846;
    std::vector<PointF> f;
    const auto oval = [&] { trace(f, 40, [](double t) { return PointF{0.5 + 0.5 * std::cos(2 * PI * t), 0.5 + 0.5 * std::sin(2 * PI * t)}; }); f.pop_back(); };
    switch (kind * 4 + (kind < 3 ? design : 0)) {
        case 0:  // eye: a broad, slightly rounded triangle
            f = {{0.5, 0.0}, {0.8, 0.45}, {1.0, 0.88}, {0.9, 1.0}, {0.1, 1.0}, {0.0, 0.88}, {0.2, 0.45}};
            break;
        case 1:  // eye: an almond, fuller below
            trace(f, 24, [](double t) { return PointF{t, 0.55 - 0.55 * std::sin(PI * t)}; });
            trace(f, 24, [](double t) { return PointF{1 - t, 0.55 + 0.45 * std::sin(PI * t)}; });
            break;
        case 2:  // eye: round
            oval();
            break;
        case 3:  // eye: slanted down toward the nose
            f = left ? std::vector<PointF>{{0.0, 0.0}, {0.25, 0.06}, {1.0, 0.5}, {0.85, 1.0}, {0.12, 1.0}, {0.0, 0.7}}
                     : std::vector<PointF>{{1.0, 0.0}, {0.75, 0.06}, {0.0, 0.5}, {0.15, 1.0}, {0.88, 1.0}, {1.0, 0.7}};
            break;
        case 4:  // nose: a triangle
            f = {{0.5, 0.0}, {1.0, 0.85}, {0.88, 1.0}, {0.12, 1.0}, {0.0, 0.85}};
            break;
        case 5:  // nose: a triangle upside down
            f = {{0.0, 0.0}, {1.0, 0.0}, {0.6, 1.0}, {0.4, 1.0}};
            break;
        case 6:  // nose: a diamond
            f = {{0.5, 0.0}, {1.0, 0.5}, {0.5, 1.0}, {0.0, 0.5}};
            break;
        case 7:  // nose: round
            oval();
            break;
        case 9:  // mouth: a grin with a row of pointed teeth hanging from the upper lip
            for (int i = 0; i <= 8; ++i) f.push_back({i / 8.0, i == 0 || i == 8 ? 0.3 : (i % 2 ? 0.42 : 0.12)});
            trace(f, 30, [](double t) { return PointF{1 - t, 0.5 + 0.5 * std::sin(PI * t) - (t == 0 || t == 1 ? 0.1 : 0.0)}; });
            break;
        case 10:  // mouth: a wide oval
            oval();
            break;
        case 8:
        case 11:  // mouth: a grin, the upper lip shallower than the lower
            // Enough points that the curves stay curves at the largest lantern's size.
            for (int i = 0; i <= 30; ++i) {
                const double u = (i - 15) / 15.0;
                f.push_back({i / 30.0, 0.22 * (1 - u * u) * 0.6 + (i == 0 || i == 30 ? 0.1 : 0.0)});
            }
            for (int i = 30; i >= 0; --i) {
                const double u = (i - 15) / 15.0;
                f.push_back({i / 30.0, 0.55 + 0.45 * (1 - u * u) + (i == 0 || i == 30 ? -0.15 : 0.0)});
            }
            break;
        default:  // a gap between teeth
            f = {{0.1, 0.0}, {0.9, 0.0}, {1.0, 0.2}, {1.0, 1.0}, {0.0, 1.0}, {0.0, 0.2}};
    }
    for (auto& p : f) p = {o.x0 + p.x * (o.x1 - o.x0), o.y0 + p.y * (o.y1 - o.y0)};
    return f;
}

// Lit from the candle: pale yellow in the middle to orange at the rim of the cut, with the cut
// face of the flesh a pixel wide around it.
void paint_opening(Image& img, const Opening& o, int kind, const std::vector<Opening>& inner, int design = 0, bool left = false) {
    const int S = scale_of(img);
    Fine hole(o.x0 - 2, o.y0 - 2, o.x1 + 2, o.y1 + 3, 8, S);
    const Rgba on(255, 255, 255, 255), off(0, 0, 0, 0);
    // A mouth with teeth of its own keeps the plain grin: the teeth are cut from it.
    hole.polygon(outline(o, kind, kind == 2 && !inner.empty() ? 0 : design, left), on);
    // Teeth left standing in a wide mouth, either side of any gap cut between them.
    if (kind == 2) {
        for (const auto& g : inner) {
            const double tw = (g.x1 - g.x0) * 1.6;
            for (double tx : {g.x0 - tw, g.x1}) {
                const PointF tooth[] = {{tx, g.y0}, {tx + tw, g.y0}, {tx + tw, o.y1 + 2}, {tx, o.y1 + 2}};
                hole.polygon(tooth, off, 0);
            }
        }
    }
    const Fine face = hole.grown(hole.per_unit());
    // The cut's depth: near its lower edge the candle lights the wall of flesh the knife went
    // through, seen from a little above; as deep as a seventh of the opening, at least half a unit.
    const int sw = hole.samples_w(), sh = hole.samples_h(), s = hole.s();
    const int depth = std::max(hole.per_unit() / 2, int((o.y1 - o.y0) * 0.14 * hole.per_unit()));
    std::vector<uint8_t> wall(size_t(sw) * size_t(sh), 0);
    for (int j = 0; j < sh; ++j)
        for (int i = 0; i < sw; ++i)
            wall[size_t(j) * size_t(sw) + size_t(i)] = hole.at(i, j).a && (j + depth >= sh || !hole.at(i, j + depth).a);
    const C3 core{255, 226, 140}, mid{252, 176, 64}, rim{214, 96, 22}, cut{150, 60, 16}, flesh{214, 112, 34};
    const double cx = (o.x0 + o.x1) / 2, cy = (o.y0 + o.y1) / 2;
    const int rxq = std::max(2, int((o.x1 - o.x0) * 8)), ryq = std::max(2, int((o.y1 - o.y0) * 8));
    const int x0 = int(std::floor(o.x0 * S)) - 2 * S, y0 = int(std::floor(o.y0 * S)) - 2 * S;
    const int x1 = int(std::ceil(o.x1 * S)) + 2 * S, y1 = int(std::ceil(o.y1 * S)) + 3 * S;
    for (int Y = std::max(0, y0); Y < std::min(PH * S, y1); ++Y)
        for (int X = std::max(0, x0); X < std::min(PW * S, x1); ++X) {
            const int lit = hole.coverage(X, Y);
            blend(img, X, Y, cut, (face.coverage(X, Y) - lit) * 150 / 256);
            if (lit == 0) continue;
            const int dx = int(((X + 0.5) / S - cx) * 16) * 256 / rxq, dy = int(((Y + 0.5) / S - cy) * 16) * 256 / ryq;
            const int d = std::min(256, isqrt(int64_t(dx * dx + dy * dy)));  // 0 centre, ~256 rim
            C3 c = d < 128 ? mix(core, mid, d * 2) : mix(mid, rim, (d - 128) * 2);
            int walls = 0, covered = 0;
            for (int j = (Y - hole.y0()) * s; j < (Y - hole.y0() + 1) * s; ++j)
                for (int i = (X - hole.x0()) * s; i < (X - hole.x0() + 1) * s; ++i) {
                    covered += hole.at(i, j).a != 0;
                    walls += wall[size_t(j) * size_t(sw) + size_t(i)];
                }
            if (walls) c = mix(c, flesh, walls * 256 / covered * 200 / 256);
            const int n = int(hash2(X, Y, 71) & 15) - 8;
            blend(img, X, Y, {c.r + n / 2, c.g + n, c.b + n / 2}, lit);
        }
}

void paint_lanterns(Image& img) {
    const int S = scale_of(img);
    // Warm light on the ground around each lantern first, then the pumpkins far to near.
    for (const auto& b : LANTERNS) {
        const int reach = int(b.rx * 2.2);
        const int cx = int(b.x), cy = int(b.y + b.ry * 0.8);
        for (int y = (cy - reach / 2) * S; y < (cy + reach / 2) * S; ++y)
            for (int x = (cx - reach) * S; x < (cx + reach) * S; ++x) {
                if (y < HORIZON * S || y >= PH * S || x < 0 || x >= PW * S) continue;
                const int dx = (x - cx * S) * 256 / (reach * S), dy = (y - cy * S) * 512 / (reach * S);
                const int d = isqrt(int64_t(dx * dx + dy * dy));
                if (d < 256) blend(img, x, y, C3{150, 70, 24}, (256 - d) * (256 - d) / 256 * 60 / 256);
            }
    }
    // Each pumpkin sits in a soft shadow of its own where it meets the ground.
    for (const auto& b : LANTERNS) {
        const int cx = int(b.x * S), cy = int((b.y + b.ry * 0.82) * S);
        const int rx = int(b.rx * 1.08 * S) + 1, ry = int(b.ry * 0.24 * S) + 1;
        for (int y = std::max(HORIZON * S, cy - ry); y <= std::min(PH * S - 1, cy + ry); ++y)
            for (int x = std::max(0, cx - rx); x <= std::min(PW * S - 1, cx + rx); ++x) {
                const int dx = (x - cx) * 256 / rx, dy = (y - cy) * 256 / ry;
                const int d = isqrt(int64_t(dx * dx + dy * dy));
                if (d < 256) blend(img, x, y, C3{6, 5, 12}, (256 - d) * 120 / 256);
            }
    }
    uint32_t seed = 80;
    for (const auto& b : LANTERNS) paint_pumpkin(img, b, seed++);

    std::vector<Opening> rects;
    for (const auto& e : dw::FLAMES) rects.push_back(rect_of(e));
    auto inside = [](const Opening& a, const Opening& b) {
        return a.x0 >= b.x0 && a.x1 <= b.x1 && a.y0 >= b.y0 && a.y1 <= b.y1;
    };
    for (const auto& o : rects) paint_spill(img, o);
    for (size_t i = 0; i < rects.size(); ++i) {
        const auto& o = rects[i];
        const double w = o.x1 - o.x0, h = o.y1 - o.y0;
        bool is_gap = false;
        std::vector<Opening> inner;
        for (size_t j = 0; j < rects.size(); ++j) {
            if (j == i) continue;
            if (inside(o, rects[j])) is_gap = true;
            if (inside(rects[j], o)) inner.push_back(rects[j]);
        }
        // Which lantern: the nearest body holding the opening's centre; eyes sit above its middle.
        const double cx = (o.x0 + o.x1) / 2, cy = (o.y0 + o.y1) / 2;
        double face_y = cy, face_x = cx, face_rx = 1;
        int design = 0;
        for (size_t k = 0; k < LANTERNS.size(); ++k) {
            const auto& b = LANTERNS[k];
            const double u = (cx - b.x) / b.rx, v = (cy - b.y) / b.ry;
            if (u * u + v * v < 1) face_y = b.y - 0.12 * b.ry, face_x = b.x, face_rx = b.rx, design = int(hash2(int(k), 17, 4242) % 4);
        }
        int kind;
        if (is_gap) kind = 3;
        else if (w > 1.9 * h && cy > face_y) kind = 2;
        else if (cy < face_y && std::abs(cx - face_x) > 0.1 * face_rx) kind = 0;
        else kind = w > 1.9 * h ? 2 : 1;
        paint_opening(img, o, kind, inner, design, cx < face_x);
    }
    for (size_t i = 0; i < rects.size(); ++i) {
        bool is_gap = false;
        for (size_t j = 0; j < rects.size(); ++j)
            if (j != i && inside(rects[i], rects[j])) is_gap = true;
        if (is_gap) paint_opening(img, rects[i], 3, {});
    }
}

// ---------------------------------------------------------------------------------------
// Grass: thousands of short blades, denser and longer toward the viewer, cool where the moon
// reaches them and warm near the lanterns.

// A blade of grass from its root (x, y) up to a tip leaning by `bend`, curving as it goes (its
// centre line a quadratic curve, the lean growing with height), tapering from w to a fine tip.
void blade(Image& img, double x, double y, double len, double bend, double w, C3 c) {
    constexpr int N = 6;
    std::vector<PointF> pts(2 * N + 2);
    for (int k = 0; k <= N; ++k) {
        const double t = double(k) / N;
        const double cx = x + bend * t * t, cy = y - len * t;
        // The side of the centre line: perpendicular to its slope (bend·2t across, len up).
        const double dx = 2 * bend * t, dy = -len, m = std::sqrt(dx * dx + dy * dy);
        const double half = w * (1 - 0.85 * t) / 2;
        pts[size_t(k)] = {cx - dy / m * half, cy + dx / m * half};
        pts[size_t(2 * N + 1 - k)] = {cx + dy / m * half, cy - dx / m * half};
    }
    Fine f(std::min(x, x + bend) - w, y - len - 1, std::max(x, x + bend) + w, y + 1, 4, scale_of(img));
    f.polygon(pts, rgba(c));
    f.compose(img);
}

// Grass grows in clumps: a few blades from nearly one root, fanning out and curving away.
void paint_grass(Image& img, bool front) {
    const int S = scale_of(img);
    dw::Rng rng(front ? 7702 : 7701);
    const int clumps = front ? 700 : 3600;
    for (int i = 0; i < clumps; ++i) {
        const double t = rng.random();
        const double y0 = front ? 1150 + t * 140 : HORIZON + 4 + t * t * (PH - HORIZON);
        const double x0 = rng.uniform(-10, PW + 10);
        const double depth = (y0 - HORIZON) / (PH - HORIZON);
        const int blades = 3 + int(rng.random() * 4);
        const double lean = rng.uniform(-0.3, 0.3);  // the clump's own lean, shared by its blades
        for (int k = 0; k < blades; ++k) {
            const double x = x0 + rng.uniform(-1.5, 1.5) * (1 + depth * 2), y = y0 + rng.uniform(-0.5, 0.5);
            const double len = (2 + depth * 26) * rng.uniform(0.55, 1.3) * (front ? 1.6 : 1.0);
            const double fan = (k - (blades - 1) / 2.0) / blades;  // outer blades lean out further
            const double bend = (lean + fan * 0.9 + rng.uniform(-0.15, 0.15)) * len;
            const int xi = std::clamp(int(x), 0, PW - 1), yi = std::clamp(int(y), 0, PH - 1);
            // What the blade grows from: the painting unit under its root, averaged.
            C3 under{0, 0, 0};
            for (int j = 0; j < S; ++j)
                for (int i = 0; i < S; ++i) {
                    const C3 p = get(img, xi * S + i, yi * S + j);
                    under = {under.r + p.r, under.g + p.g, under.b + p.b};
                }
            under = {under.r / (S * S), under.g / (S * S), under.b / (S * S)};
            const int v = int(rng.uniform(-10, 18));
            blade(img, x, y, len, bend, std::max(1.0, depth * 3), {under.r + 6 + v, under.g + 12 + v, under.b + 10 + v});
        }
    }
}

void paint_grain(Image& img) {
    const int S = scale_of(img);
    for (int y = 0; y < PH * S; ++y)
        for (int x = 0; x < PW * S; ++x) {
            // A faint grain, finer than before, over a canvas tooth a painting unit across.
            const int n = int(hash2(x, y, 99) % 5) - 2 + (vnoise(x, y, 3 * S, 98) - 128) / 64;
            const C3 c = get(img, x, y);
            // Darken the corners a touch, as an old canvas does.
            const int dx = (x - PW * S / 2) * 256 / (PW * S / 2), dy = (y - PH * S / 2) * 256 / (PH * S / 2);
            const int vig = std::max(0, (dx * dx + dy * dy) / 256 - 120) / 12;
            put(img, x, y, {c.r + n - vig, c.g + n - vig, c.b + n - vig});
        }
}

}  // namespace

Image paint_plate(const PaintOptions& opt) {
    Image img(PW * opt.scale, PH * opt.scale, true);
    paint_sky(img);
    paint_stars(img);
    paint_moon(img);
    paint_land(img);
    paint_mist(img);
    if (opt.scarecrow) paint_scarecrow(img);
    paint_grass(img, false);
    paint_lanterns(img);
    paint_grass(img, true);
    paint_grain(img);
    return img;
}

}  // namespace painter
