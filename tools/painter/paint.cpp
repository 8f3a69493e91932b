// Paints the plate back to front: sky, stars, moon, hills, field, mist, scarecrow, grass,
// lanterns and their lit openings, then a fine grain over all.
#include "paint.hpp"

#include "lantern_layout.hpp"
#include "layers/figures/scarecrow_sway.hpp"
#include "layers/flames/flame_table.hpp"
#include "platform/raster.hpp"
#include "platform/rng.hpp"
#include "scene/plate.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace painter {
namespace {

using dw::Image;
using dw::PointF;
using dw::Rgba;

constexpr int HORIZON = 720;  // where the field meets the hills, in painting pixels

struct C3 {
    int r, g, b;
};

int clamp8(int v) { return std::clamp(v, 0, 255); }

uint32_t hash2(int x, int y, uint32_t seed) {
    uint32_t h = uint32_t(x) * 0x8da6b343u ^ uint32_t(y) * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return h;
}

// Smooth value noise in [0, 255], cells of `cell` pixels, fixed-point bilinear with a
// smoothstep fade.
int vnoise(int x, int y, int cell, uint32_t seed) {
    const int cx = x / cell, cy = y / cell;
    const int fx = (x % cell) * 256 / cell, fy = (y % cell) * 256 / cell;
    const int sx = fx * fx * (768 - 2 * fx) >> 16, sy = fy * fy * (768 - 2 * fy) >> 16;
    const int a = int(hash2(cx, cy, seed) & 255), b = int(hash2(cx + 1, cy, seed) & 255);
    const int c = int(hash2(cx, cy + 1, seed) & 255), d = int(hash2(cx + 1, cy + 1, seed) & 255);
    const int top = a * 256 + (b - a) * sx, bot = c * 256 + (d - c) * sx;
    return (top * 256 + (bot - top) * sy) >> 16;
}

int fbm(int x, int y, int cell, uint32_t seed) {
    return (vnoise(x, y, cell, seed) * 4 + vnoise(x, y, cell / 2, seed + 1) * 2 + vnoise(x, y, cell / 4, seed + 2)) / 7;
}

int isqrt(int64_t v) {
    if (v <= 0) return 0;
    int64_t r = 0, bit = int64_t(1) << 62;
    while (bit > v) bit >>= 2;
    while (bit) {
        if (v >= r + bit) {
            v -= r + bit;
            r = (r >> 1) + bit;
        } else {
            r >>= 1;
        }
        bit >>= 2;
    }
    return int(r);
}

C3 mix(C3 a, C3 b, int t) {  // t in [0, 256]
    return {a.r + (b.r - a.r) * t / 256, a.g + (b.g - a.g) * t / 256, a.b + (b.b - a.b) * t / 256};
}

void put(Image& img, int x, int y, C3 c) {
    img.row(y)[x] = dw::pack(Rgba(uint8_t(clamp8(c.r)), uint8_t(clamp8(c.g)), uint8_t(clamp8(c.b)), 255));
}

C3 get(const Image& img, int x, int y) {
    const Rgba p = img.at(x, y);
    return {p.r, p.g, p.b};
}

// Blend c over the pixel with weight a of 256.
void blend(Image& img, int x, int y, C3 c, int a) {
    if (x < 0 || y < 0 || x >= img.width() || y >= img.height() || a <= 0) return;
    put(img, x, y, mix(get(img, x, y), c, std::min(a, 256)));
}

// ---------------------------------------------------------------------------------------
// Sky: indigo overhead, violet lower down, a little warmth at the horizon, brushed.

void paint_sky(Image& img) {
    const C3 top{10, 10, 34}, mid{34, 26, 68}, low{78, 56, 88}, rim{112, 76, 84};
    for (int y = 0; y < HORIZON + 40; ++y) {
        C3 base;
        if (y < 420) base = mix(top, mid, y * 256 / 420);
        else if (y < 640) base = mix(mid, low, (y - 420) * 256 / 220);
        else base = mix(low, rim, std::min(256, (y - 640) * 256 / 80));
        for (int x = 0; x < PW; ++x) {
            // Long horizontal strokes: noise stretched sideways.
            const int n = fbm(x, y * 6, 384, 11) - 128;
            const int m = vnoise(x, y * 3, 96, 12) - 128;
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
    for (int i = 0; i < 900; ++i) {
        const int x = int(rng.uniform(0, PW)), y = int(rng.uniform(0, 600) * rng.uniform(0.35, 1.0));
        const int lum = int(rng.uniform(60, 230)), warm = int(rng.uniform(-20, 20));
        const int big = rng.random() < 0.06 ? 1 : 0;
        if (on_moon(x, y, 70) || y >= 640) continue;
        const C3 c{lum + warm, lum, lum + 30 - warm};
        const int fade = std::max(0, 256 - std::max(0, y - 380));  // lost in the haze lower down
        blend(img, x, y, c, fade * (180 + 76 * big) / 256);
        const int soft = (big ? 150 : 60) * fade / 256;
        blend(img, x + 1, y, c, soft);
        blend(img, x - 1, y, c, soft);
        blend(img, x, y + 1, c, soft);
        blend(img, x, y - 1, c, soft);
        if (big) {
            for (int d = 2; d < 5; ++d) {
                const int a = soft * (5 - d) / 5;
                blend(img, x + d, y, c, a);
                blend(img, x - d, y, c, a);
                blend(img, x, y + d, c, a);
                blend(img, x, y - d, c, a);
            }
        }
    }
}

// ---------------------------------------------------------------------------------------
// The moon: an ivory disc with cool grey maria, darker toward the limb, in a faint halo.

void paint_moon(Image& img) {
    const int mx16 = int(dw::MOON_C.x * PW * 16), my16 = int(dw::MOON_C.y * PH * 16);
    const int r16 = int(dw::MOON_R_W * PW * 16);
    const int halo16 = r16 * 21 / 10;
    const C3 ivory{246, 238, 212}, maria{170, 172, 184}, limb{214, 204, 186}, glow{150, 136, 150};
    const int y1 = std::min(PH, (my16 + halo16) / 16 + 1);
    for (int y = 0; y < y1; ++y) {
        for (int x = 0; x < PW; ++x) {
            const int64_t dx = x * 16 + 8 - mx16, dy = y * 16 + 8 - my16;
            const int d = isqrt(dx * dx + dy * dy);
            if (d >= halo16) continue;
            if (d > r16 + 16) {
                // The halo: light falling off with the square of the distance past the rim.
                const int t = (halo16 - d) * 256 / (halo16 - r16);
                blend(img, x, y, glow, t * t / 256 * 70 / 256);
                continue;
            }
            const int rr = d * 256 / r16;  // 0 at centre, 256 at the rim
            C3 c = mix(ivory, limb, rr * rr / 256);
            int m = fbm(x + 4000, y + 4000, 180, 41);
            m = std::clamp((m - 124) * 4, 0, 256);
            const int speck = std::clamp((vnoise(x, y, 14, 43) - 150) * 4, 0, 120);
            c = mix(c, maria, m * 150 / 256 + speck / 4);
            const int grain = int(hash2(x, y, 44) & 15) - 8;
            c = {c.r + grain, c.g + grain, c.b + grain};
            if (d > r16 - 16) {
                const int edge = (r16 + 16 - d) * 256 / 32;  // a soft edge two half-pixels wide
                put(img, x, y, mix(get(img, x, y), c, edge));
            } else {
                put(img, x, y, c);
            }
        }
    }
}

// ---------------------------------------------------------------------------------------
// Hills and trees against the horizon, then the field.

int ridge(int x, int base, int amp, int cell, uint32_t seed) {
    return base - amp * (fbm(x, 0, cell, seed) - 96) / 128;
}

void paint_land(Image& img) {
    const C3 far_hill{46, 36, 70}, near_hill{28, 24, 46}, field_top{24, 24, 44}, field_bot{8, 9, 18};
    for (int x = 0; x < PW; ++x) {
        const int far = ridge(x, 660, 40, 420, 51);
        // A belt of trees: rounded crowns from noise, thin in places.
        const int crowns = (vnoise(x, 0, 18, 53) + vnoise(x, 0, 7, 54)) / 2;
        const int belt = vnoise(x, 0, 260, 55);
        const int trees = belt > 110 ? (crowns - 100) * (belt - 110) / 600 : 0;
        const int near = ridge(x, 704, 14, 300, 52) - std::max(0, trees);
        for (int y = std::max(0, far - 2); y < PH; ++y) {
            C3 c;
            int a = 256;
            if (y < near) {
                c = far_hill;
                const int haze = std::clamp((y - far) * 256 / 60, 0, 256);
                c = mix(c, near_hill, haze / 3);
                if (y == far - 2 || y == far - 1) a = (y - far + 3) * 85;
            } else if (y < HORIZON + 6) {
                c = near_hill;
                if (y == near) a = 170;
            } else {
                c = mix(field_top, field_bot, std::min(256, (y - HORIZON) * 256 / (PH - HORIZON)));
                const int n = fbm(x, y * 3, 160, 56) - 128;
                const int m = vnoise(x * 2, y, 24, 57) - 128;
                c = {c.r + n / 14 + m / 20, c.g + n / 12 + m / 18, c.b + n / 10 + m / 16};
            }
            blend(img, x, y, c, a);
        }
    }
}

// Cool mist lying along the horizon and in the hollows of the field.
void paint_mist(Image& img) {
    const C3 mist{96, 98, 122};
    for (int y = 600; y < 1000; ++y) {
        const int band = y < 716 ? (y - 600) * 256 / 116 : std::max(0, 256 - (y - 716) * 256 / 284);
        for (int x = 0; x < PW; ++x) {
            const int n = fbm(x, y * 4, 300, 61);
            const int a = band * std::clamp(n - 70, 0, 160) / 256 * 90 / 160;
            blend(img, x, y, mist, a);
        }
    }
}

// ---------------------------------------------------------------------------------------
// The scarecrow: hat, sack head, coat on a cross-bar, straw; his pole meets the ground at
// the pivot. Everything but the pole's foot stays inside the rectangle less its fading band.

void stroke(Image& img, double x0, double y0, double x1, double y1, double w, Rgba c) {
    const double dx = x1 - x0, dy = y1 - y0;
    double len = dx * dx + dy * dy;
    if (len <= 0) return;
    len = std::sqrt(len);
    const double nx = -dy / len * w / 2, ny = dx / len * w / 2;
    const PointF pts[] = {{x0 + nx, y0 + ny}, {x1 + nx, y1 + ny}, {x1 - nx, y1 - ny}, {x0 - nx, y0 - ny}};
    dw::fill_polygon(img, pts, c);
}

void paint_scarecrow(Image& img) {
    const double x0 = dw::CROW_RECT.x0 * PW, y0 = dw::CROW_RECT.y0 * PH;
    const double x1 = dw::CROW_RECT.x1 * PW, y1 = dw::CROW_RECT.y1 * PH;
    const double band = 0.16 * std::min(x1 - x0, y1 - y0) + 3;
    const double px = dw::CROW_PIVOT.x * PW, py = dw::CROW_PIVOT.y * PH;
    const double top = y0 + band, left = x0 + band, right = x1 - band;
    dw::Rng rng(1031);
    const Rgba wood(44, 32, 30, 255), coat(36, 32, 52, 255), coat_lit(58, 50, 76, 255);
    const Rgba sack(112, 92, 74, 255), hat(22, 18, 28, 255), straw(150, 122, 70, 255);

    stroke(img, px, py, px, top + 30, 5, wood);  // the pole
    const double arm_y = top + 46;
    stroke(img, left + 2, arm_y, right - 2, arm_y - 3, 4, wood);  // the cross-bar
    // Coat: shoulders along the bar, flaring to a ragged hem.
    std::vector<PointF> c{{px - 34, arm_y - 4}, {px + 34, arm_y - 6}, {px + 26, arm_y + 10}, {px + 30, arm_y + 56},
                          {px + 20, arm_y + 50}, {px + 12, arm_y + 60}, {px + 2, arm_y + 52}, {px - 8, arm_y + 61},
                          {px - 18, arm_y + 51}, {px - 30, arm_y + 57}, {px - 26, arm_y + 10}};
    dw::fill_polygon(img, c, coat);
    std::vector<PointF> lit{{px - 34, arm_y - 4}, {px - 4, arm_y - 5}, {px - 8, arm_y + 40}, {px - 26, arm_y + 46},
                            {px - 24, arm_y + 10}};
    dw::fill_polygon(img, lit, coat_lit);  // the moon side
    // Sleeves along the arms.
    stroke(img, px - 30, arm_y - 1, left + 10, arm_y + 2, 12, coat);
    stroke(img, px + 30, arm_y - 3, right - 10, arm_y - 1, 12, coat);
    // Straw from the cuffs and the hem.
    for (int i = 0; i < 46; ++i) {
        const int side = i % 3;
        double sx, sy, ex, ey;
        if (side == 0) {
            sx = left + 11, sy = arm_y + rng.uniform(-4, 6);
            ex = sx - rng.uniform(4, 9), ey = sy + rng.uniform(-4, 10);
        } else if (side == 1) {
            sx = right - 11, sy = arm_y + rng.uniform(-6, 4);
            ex = sx + rng.uniform(4, 9), ey = sy + rng.uniform(-4, 10);
        } else {
            sx = px + rng.uniform(-24, 24), sy = arm_y + 52;
            ex = sx + rng.uniform(-4, 4), ey = sy + rng.uniform(5, 12);
        }
        const int v = int(rng.uniform(-30, 30));
        stroke(img, sx, sy, ex, ey, 1.2, Rgba(uint8_t(straw.r + v), uint8_t(straw.g + v), uint8_t(straw.b + v / 2), 255));
    }
    // Sack head, tied at the neck, stitched eyes; then the hat.
    const int hx = int(px), hy = int(arm_y - 17);
    dw::fill_ellipse(img, {hx - 11, hy - 12, 22, 24}, sack);
    dw::fill_ellipse(img, {hx - 11, hy - 12, 10, 22}, Rgba(134, 112, 88, 255));
    dw::fill_rect(img, {hx - 5, hy + 10, 10, 3}, Rgba(60, 44, 34, 255));
    dw::fill_rect(img, {hx - 6, hy - 3, 3, 3}, hat);
    dw::fill_rect(img, {hx + 3, hy - 3, 3, 3}, hat);
    stroke(img, hx - 5, hy + 5, hx + 5, hy + 6, 1.2, Rgba(50, 38, 30, 255));
    stroke(img, hx - 20, hy - 9, hx + 20, hy - 11, 4, hat);  // brim
    const PointF crown[] = {{double(hx) - 10, double(hy) - 10}, {double(hx) - 8, double(hy) - 24}, {double(hx) + 2, double(hy) - 27},
                            {double(hx) + 9, double(hy) - 22}, {double(hx) + 11, double(hy) - 11}};
    dw::fill_polygon(img, crown, hat);
}

// ---------------------------------------------------------------------------------------
// Lanterns: ribbed pumpkins lit from within, and their carved openings from the table.

struct Opening {
    double x0, y0, x1, y1;  // painting pixels
};

Opening rect_of(const dw::FlameEntry& e) {
    const double w = std::round(e.wf * PW), h = std::round(e.hf * PH);
    const double x = e.cx * PW - w / 2, y = e.cy * PH - h / 2;
    return {x, y, x + w, y + h};
}

void paint_pumpkin(Image& img, const LanternBody& b, uint32_t seed) {
    const int x0 = int(b.x - b.rx) - 1, x1 = int(b.x + b.rx) + 2;
    const int y0 = int(b.y - b.ry) - 1, y1 = int(b.y + b.ry) + 2;
    const int rx16 = int(b.rx * 16), ry16 = int(b.ry * 16), cx16 = int(b.x * 16), cy16 = int(b.y * 16);
    const int ribs = b.rx > 60 ? 7 : 5;
    const int hue = int(hash2(int(b.x), int(b.y), seed) % 24) - 12;
    const C3 lit{206 + hue / 2, 96 + hue, 24}, shade{70, 28, 10}, deep{24, 10, 8};
    for (int y = std::max(0, y0); y < std::min(PH, y1); ++y) {
        for (int x = std::max(0, x0); x < std::min(PW, x1); ++x) {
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
            l = std::clamp(l + (int(hash2(x, y, seed) & 31) - 16) / 2 + (vnoise(x, y, 6, seed) - 128) / 10, 0, 256);
            C3 c = l > 128 ? mix(shade, lit, (l - 128) * 2) : mix(deep, shade, l * 2);
            // Edge antialiasing over the last sixteenth of the radius.
            const int edge = int(std::min<int64_t>(256, (4096 - r2) * 256 * std::max(b.rx, 8.0) / (4096 * 2)));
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
    dw::fill_polygon(img, stem, Rgba(58, 56, 28, 255));
    const PointF stem_lit[] = {{b.x - sw / 2, b.y - b.ry + sh * 0.35},
                               {b.x - sw * 0.1, b.y - b.ry + sh * 0.35},
                               {b.x - sw * 0.1 + lean, b.y - b.ry - sh * 0.6},
                               {b.x - sw * 0.25 + lean, b.y - b.ry - sh * 0.7}};
    dw::fill_polygon(img, stem_lit, Rgba(88, 84, 44, 255));
}

// Light spilling from an opening over the pumpkin's face around it.
void paint_spill(Image& img, const Opening& o) {
    const double w = o.x1 - o.x0, h = o.y1 - o.y0;
    const int reach = int(std::max(3.0, std::max(w, h) * 0.45));
    const int cx = int((o.x0 + o.x1) / 2), cy = int((o.y0 + o.y1) / 2);
    const int hw = int(w / 2) + reach, hh = int(h / 2) + reach;
    const C3 warm{236, 120, 36};
    for (int y = cy - hh; y <= cy + hh; ++y)
        for (int x = cx - hw; x <= cx + hw; ++x) {
            const int ex = std::max(0, std::abs(x - cx) - int(w / 2)), ey = std::max(0, std::abs(y - cy) - int(h / 2));
            const int d = isqrt(int64_t(ex * ex + ey * ey) * 256) * 16 / reach;  // 0..256
            if (d >= 256) continue;
            blend(img, x, y, warm, (256 - d) * (256 - d) / 256 * 70 / 256);
        }
}

// The opening's outline inside its rectangle, as fractions of it.
std::vector<PointF> outline(const Opening& o, int kind) {
    std::vector<PointF> f;
    switch (kind) {
        case 0:  // eye: a broad, slightly rounded triangle
            f = {{0.5, 0.0}, {0.8, 0.45}, {1.0, 0.88}, {0.9, 1.0}, {0.1, 1.0}, {0.0, 0.88}, {0.2, 0.45}};
            break;
        case 1:  // nose
            f = {{0.5, 0.0}, {1.0, 0.85}, {0.88, 1.0}, {0.12, 1.0}, {0.0, 0.85}};
            break;
        case 2:  // mouth: a grin, the upper lip shallower than the lower
            for (int i = 0; i <= 10; ++i) f.push_back({i / 10.0, 0.22 * (1 - (i - 5) * (i - 5) / 25.0) * 0.6 + (i == 0 || i == 10 ? 0.1 : 0.0)});
            for (int i = 10; i >= 0; --i) f.push_back({i / 10.0, 0.55 + 0.45 * (1 - (i - 5) * (i - 5) / 25.0) + (i == 0 || i == 10 ? -0.15 : 0.0)});
            break;
        default:  // a gap between teeth
            f = {{0.1, 0.0}, {0.9, 0.0}, {1.0, 0.2}, {1.0, 1.0}, {0.0, 1.0}, {0.0, 0.2}};
    }
    for (auto& p : f) p = {o.x0 + p.x * (o.x1 - o.x0), o.y0 + p.y * (o.y1 - o.y0)};
    return f;
}

// Lit from the candle: pale yellow in the middle to orange at the rim of the cut.
void paint_opening(Image& img, const Opening& o, int kind, const std::vector<Opening>& inner) {
    const int x0 = int(std::floor(o.x0)) - 2, y0 = int(std::floor(o.y0)) - 2;
    const int w = int(std::ceil(o.x1)) + 2 - x0, h = int(std::ceil(o.y1)) + 2 - y0;
    Image mask(w, h);
    auto pts = outline(o, kind);
    for (auto& p : pts) p = {p.x - x0, p.y - y0};
    dw::fill_polygon(mask, pts, Rgba(255, 255, 255, 255));
    // Teeth left standing in a wide mouth, either side of any gap cut between them.
    if (kind == 2) {
        for (const auto& g : inner) {
            const double tw = (g.x1 - g.x0) * 1.6;
            for (double tx : {g.x0 - tw, g.x1}) {
                const PointF tooth[] = {{tx - x0, g.y0 - y0}, {tx + tw - x0, g.y0 - y0}, {tx + tw - x0, o.y1 + 2 - y0}, {tx - x0, o.y1 + 2 - y0}};
                dw::fill_polygon(mask, tooth, Rgba(0, 0, 0, 0));
            }
        }
    }
    const C3 core{255, 226, 140}, mid{252, 176, 64}, rim{214, 96, 22}, cut{150, 60, 16};
    const double cx = (o.x0 + o.x1) / 2, cy = (o.y0 + o.y1) / 2;
    const int rxq = std::max(2, int((o.x1 - o.x0) * 8)), ryq = std::max(2, int((o.y1 - o.y0) * 8));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool in = mask.at(x, y).a != 0;
            const int X = x0 + x, Y = y0 + y;
            if (X < 0 || Y < 0 || X >= PW || Y >= PH) continue;
            if (!in) {
                // The cut face of the flesh, one pixel wide, where it borders the opening.
                bool edge = false;
                for (auto [ax, ay] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
                    if (x + ax >= 0 && y + ay >= 0 && x + ax < w && y + ay < h && mask.at(x + ax, y + ay).a) edge = true;
                if (edge) blend(img, X, Y, cut, 150);
                continue;
            }
            const int dx = int((X + 0.5 - cx) * 16) * 256 / rxq, dy = int((Y + 0.5 - cy) * 16) * 256 / ryq;
            const int d = std::min(256, isqrt(int64_t(dx * dx + dy * dy)));  // 0 centre, ~256 rim
            C3 c = d < 128 ? mix(core, mid, d * 2) : mix(mid, rim, (d - 128) * 2);
            const int n = int(hash2(X, Y, 71) & 15) - 8;
            put(img, X, Y, {c.r + n / 2, c.g + n, c.b + n / 2});
        }
}

void paint_lanterns(Image& img) {
    // Warm light on the ground around each lantern first, then the pumpkins far to near.
    for (const auto& b : LANTERNS) {
        const int reach = int(b.rx * 2.2);
        const int cx = int(b.x), cy = int(b.y + b.ry * 0.8);
        for (int y = cy - reach / 2; y < cy + reach / 2; ++y)
            for (int x = cx - reach; x < cx + reach; ++x) {
                if (y < HORIZON || y >= PH || x < 0 || x >= PW) continue;
                const int dx = (x - cx) * 256 / reach, dy = (y - cy) * 512 / reach;
                const int d = isqrt(int64_t(dx * dx + dy * dy));
                if (d < 256) blend(img, x, y, C3{150, 70, 24}, (256 - d) * (256 - d) / 256 * 60 / 256);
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
        double face_y = cy;
        for (const auto& b : LANTERNS) {
            const double u = (cx - b.x) / b.rx, v = (cy - b.y) / b.ry;
            if (u * u + v * v < 1) face_y = b.y - 0.12 * b.ry;
        }
        int kind;
        if (is_gap) kind = 3;
        else if (w > 1.9 * h && cy > face_y) kind = 2;
        else if (cy < face_y) kind = 0;
        else kind = w > 1.9 * h ? 2 : 1;
        paint_opening(img, o, kind, inner);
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

void paint_grass(Image& img, bool front) {
    dw::Rng rng(front ? 7702 : 7701);
    const int n = front ? 2600 : 14000;
    for (int i = 0; i < n; ++i) {
        const double t = rng.random();
        const double y = front ? 1150 + t * 140 : HORIZON + 4 + t * t * (PH - HORIZON);
        const double x = rng.uniform(-10, PW + 10);
        const double depth = (y - HORIZON) / (PH - HORIZON);
        const double len = (2 + depth * 26) * rng.uniform(0.5, 1.3) * (front ? 1.6 : 1.0);
        const double bend = rng.uniform(-0.5, 0.5) * len;
        const int xi = std::clamp(int(x), 0, PW - 1), yi = std::clamp(int(y), 0, PH - 1);
        const C3 under = get(img, xi, yi);
        const int v = int(rng.uniform(-10, 18));
        const C3 c = {under.r + 6 + v, under.g + 12 + v, under.b + 10 + v};
        stroke(img, x, y, x + bend, y - len, std::max(1.0, depth * 3), Rgba(uint8_t(clamp8(c.r)), uint8_t(clamp8(c.g)), uint8_t(clamp8(c.b)), 255));
    }
}

void paint_grain(Image& img) {
    for (int y = 0; y < PH; ++y)
        for (int x = 0; x < PW; ++x) {
            const int n = int(hash2(x, y, 99) % 7) - 3;
            const C3 c = get(img, x, y);
            // Darken the corners a touch, as an old canvas does.
            const int dx = (x - PW / 2) * 256 / (PW / 2), dy = (y - PH / 2) * 256 / (PH / 2);
            const int vig = std::max(0, (dx * dx + dy * dy) / 256 - 120) / 12;
            put(img, x, y, {c.r + n - vig, c.g + n - vig, c.b + n - vig});
        }
}

}  // namespace

Image paint_plate(const PaintOptions& opt) {
    Image img(PW, PH, true);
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
