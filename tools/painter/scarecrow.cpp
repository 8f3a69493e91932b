// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The scarecrow: a dark, moonlit silhouette that reads at a glance against the violet sky:
// a slouched hat, a stitched sackcloth head, a ragged coat on a cross-bar with straw spilling
// from the cuffs and the hem. Drawn eight times finer than the painting, then lit: a pale rim
// on every edge that faces the moon and a deeper shade on the edges turned away from it.
// Everything but the pole's foot stays inside the rectangle less the band the sway layer fades.
#include "scarecrow.hpp"

#include "fine.hpp"
#include "layers/figures/scarecrow_sway.hpp"
#include "noise.hpp"
#include "paint.hpp"
#include "raster/rng.hpp"
#include "scene/plate.hpp"

#include <cmath>
#include <vector>

namespace painter {
namespace {

using dw::PointF;
using dw::Rgba;

enum Material : uint8_t { NONE, COAT, HAT, SACK, STRAW, WOOD, ROPE, THREAD };

struct Light {
    int rim, shade;  // how strongly a material takes the moon's rim and the far side's shade, of 256
    C3 moon;         // the rim's colour
};

constexpr Light LIGHT[] = {
    {0, 0, {0, 0, 0}},           // none
    {230, 150, {176, 182, 204}},  // coat
    {220, 150, {160, 160, 182}},  // hat
    {120, 110, {226, 214, 186}},  // sack
    {90, 60, {250, 232, 180}},    // straw
    {170, 120, {170, 160, 150}},  // wood
    {110, 90, {220, 200, 160}},   // rope
    {0, 0, {0, 0, 0}},            // thread
};

struct Box {
    double left, top, right, bottom;  // where the figure may go, painting pixels
};

// A fan of straw from (x, y) toward direction (dx, dy), each strand kept inside the box.
void straw_fan(Fine& f, dw::Rng& rng, double x, double y, double dx, double dy, double spread, double len0, double len1,
               int n, const Box& box) {
    for (int i = 0; i < n; ++i) {
        double ux = dx + rng.uniform(-spread, spread), uy = dy + rng.uniform(-spread, spread);
        const double m = std::sqrt(ux * ux + uy * uy);
        ux /= m, uy /= m;
        double len = rng.uniform(len0, len1);
        // Shorten any strand that would reach into the fading band.
        if (x + ux * len < box.left) len = (box.left - x) / ux;
        if (x + ux * len > box.right) len = (box.right - x) / ux;
        if (y + uy * len > box.bottom) len = (box.bottom - y) / uy;
        if (y + uy * len < box.top) len = (box.top - y) / uy;
        const int v = int(rng.uniform(-34, 26));
        const double sx = x + rng.uniform(-1.5, 1.5) * uy, sy = y - rng.uniform(-1.5, 1.5) * ux;
        f.stroke(sx, sy, sx + ux * len, sy + uy * len, rng.uniform(1.0, 1.6), 0.5,
                 rgba({206 + v, 168 + v, 92 + v / 2}), STRAW);
    }
}

}  // namespace

void paint_scarecrow(dw::Image& img) {
    const double x0 = dw::CROW_RECT.x0 * PW, y0 = dw::CROW_RECT.y0 * PH;
    const double x1 = dw::CROW_RECT.x1 * PW, y1 = dw::CROW_RECT.y1 * PH;
    const double band = 0.16 * std::min(x1 - x0, y1 - y0) + 3;
    const double cx = dw::CROW_PIVOT.x * PW, foot = dw::CROW_PIVOT.y * PH;
    // Two pixels more, so no edge's coverage reaches the band.
    const Box box{x0 + band + 2, y0 + band + 2, x1 - band - 2, y1 - band - 2};
    Fine f(box.left - 1, box.top - 1, box.right + 1, foot + 1, 8, img.width() / PW);
    dw::Rng rng(1031);

    // Moonlight comes from up and to the right, where the moon stands.
    const double mx = dw::MOON_C.x * PW - cx, my = dw::MOON_C.y * PH - (y0 + y1) / 2;
    const double ml = std::sqrt(mx * mx + my * my);
    const double lx = mx / ml, ly = my / ml;

    const double T = box.top, L = box.left, R = box.right;
    // A body turned a little toward the light: dark on its left, dim on its right.
    const auto across = [cx](double x, double half, C3 dark, C3 lit) {
        return rgba(mix(dark, lit, std::clamp(int((x - cx + half) * 256 / (2 * half)), 0, 256)));
    };

    // The pole, behind everything, down to its foot on the ground.
    const PointF pole[] = {{cx - 2.6, 676}, {cx + 2.4, 676}, {cx + 2.2, foot + 0.5}, {cx - 2.3, foot + 0.5}};
    f.polygon(pole, [&](double x, double) { return across(x, 2.5, {30, 22, 18}, {74, 56, 42}); }, WOOD);

    // Sleeves on the cross-bar, sagging a little toward ragged cuffs.
    const double arm = T + 56;  // the cross-bar's height
    const double lcuff = L + 16, rcuff = R - 16;
    // Each sleeve hangs between shoulder and cuff, the cloth sagging under its own weight.
    const double lmid = (cx - 12 + lcuff) / 2, rmid = (cx + 12 + rcuff) / 2;
    const PointF lsleeve[] = {{cx - 8, arm - 7},      {lmid, arm - 3},         {lcuff + 2, arm - 4},  {lcuff - 1, arm - 4.5},
                              {lcuff + 1, arm + 0.5}, {lcuff - 1.5, arm + 4},  {lcuff + 1, arm + 7.5}, {lcuff + 3, arm + 8},
                              {lmid, arm + 12.5},     {cx - 16, arm + 12}};
    const PointF rsleeve[] = {{cx + 8, arm - 7.5},    {rmid, arm - 4},         {rcuff - 2, arm - 6},  {rcuff + 1, arm - 6.5},
                              {rcuff - 0.5, arm - 1.5}, {rcuff + 1.5, arm + 2}, {rcuff - 1, arm + 6},  {rcuff - 3, arm + 6.5},
                              {rmid, arm + 11},       {cx + 16, arm + 12}};
    const auto cloth = [&](double x, double y) {
        // Folds: a slow ripple across the cloth.
        const int fold = gnoise(int(x * 16), int(y * 4), 16 * 7, 301) / 24;
        C3 c = mix(C3{9, 8, 13}, C3{34, 30, 40}, std::clamp(int((x - cx + 30) * 256 / 70), 0, 256));
        return rgba({c.r + fold, c.g + fold, c.b + fold});
    };
    // Straw hands first, so the cuffs lie over their roots.
    straw_fan(f, rng, lcuff + 2, arm + 1.5, -1, 0.2, 0.6, 10, 17, 17, box);
    straw_fan(f, rng, rcuff - 2, arm, 1, 0.1, 0.6, 10, 17, 17, box);
    f.polygon(lsleeve, cloth, COAT);
    f.polygon(rsleeve, cloth, COAT);

    // Straw hanging from under the hem.
    for (int i = 0; i < 44; ++i) {
        const double sx = cx + rng.uniform(-24, 24), sy = T + 92;
        straw_fan(f, rng, sx, sy, rng.uniform(-0.25, 0.25), 1, 0.15, 7, 13, 1, box);
    }
    // The coat, hanging from the shoulders to a ragged hem, longer on the right where it sags.
    const PointF coat[] = {{cx - 20, arm - 5}, {cx - 8, arm - 8}, {cx + 8, arm - 8}, {cx + 21, arm - 5.5}, {cx + 24, arm + 12},
                           {cx + 28, T + 95}, {cx + 23, T + 90}, {cx + 18, T + 99}, {cx + 11, T + 91}, {cx + 6, T + 97},
                           {cx + 1, T + 92},  {cx - 3, T + 96}, {cx - 9, T + 88},  {cx - 14, T + 94}, {cx - 19, T + 87},
                           {cx - 23, T + 93}, {cx - 28, T + 89},
                           {cx - 23, arm + 12}};
    f.polygon(coat, cloth, COAT);
    // A patch sewn on the lit side, and a rope belt.
    const PointF patch[] = {{cx + 6, T + 73}, {cx + 14, T + 72}, {cx + 15, T + 80}, {cx + 7, T + 81}};
    f.polygon(patch, [](double, double) { return Rgba(70, 52, 50, 255); }, COAT);
    f.stroke(cx - 24.5, T + 67, cx + 25.5, T + 66, 2.6, 2.6, Rgba(116, 92, 60, 255), ROPE);
    f.stroke(cx - 4, T + 66.5, cx - 6, T + 77, 2.0, 1.2, Rgba(116, 92, 60, 255), ROPE);
    // Lapels open at the throat, darker.
    const PointF collar[] = {{cx - 8, arm - 8}, {cx + 8, arm - 8}, {cx + 1, arm + 6}};
    f.polygon(collar, Rgba(10, 8, 14, 255), COAT);
    straw_fan(f, rng, cx, arm - 6, 0, -1, 1.2, 4, 7, 7, box);  // straw at the neck

    // The sackcloth head, round and lit from the moon's side, gathered and tied at the neck.
    const double hy = T + 37, hrx = 13.5, hry = 15;
    const auto sack = [&](double x, double y) {
        const double nx = (x - cx) / hrx, ny = (y - hy) / hry;
        const double z = std::sqrt(std::max(0.0, 1 - nx * nx - ny * ny));
        const double diff = std::max(0.0, nx * lx * 0.8 + ny * ly * 0.8 + z * 0.6);
        C3 c = mix(C3{70, 54, 38}, C3{216, 184, 132}, std::min(256, int(diff * 256)));
        // The weave: cells a painting unit wide, alternately a weft thread, lit along its crown,
        // and a warp thread in its shadow, so it reads as cloth at either scale; and coarse
        // unevenness.
        const double fx = x - std::floor(x), fy = y - std::floor(y);
        const bool weft = (int(std::floor(x)) + int(std::floor(y))) & 1;
        const double across = weft ? fy : fx;  // 0..1 across the thread
        const int weave = (weft ? 4 : -5) + int(6 * (0.5 - std::abs(across - 0.5)) * 2) - 3;
        const int lump = gnoise(int(x * 16), int(y * 16), 16 * 5, 302) / 20;
        return rgba({c.r + weave + lump, c.g + weave + lump, c.b + weave / 2 + lump});
    };
    const PointF neck[] = {{cx - 6, hy + 12}, {cx + 6, hy + 12}, {cx + 9, arm - 4}, {cx - 9, arm - 4}};
    f.polygon(neck, sack, SACK);
    {
        std::vector<PointF> head;
        constexpr double C = 0.99785892323860348, S = 0.065403129230143062;  // a 96th of a turn
        double u = 1, v = 0;
        for (int k = 0; k < 96; ++k) {
            head.push_back({cx + hrx * u, hy + hry * v});
            const double nu = u * C - v * S, nv = u * S + v * C;
            u = nu, v = nv;
        }
        f.polygon(head, sack, SACK);
    }
    f.stroke(cx - 8, hy + 14.5, cx + 8, hy + 14, 2.4, 2.4, Rgba(112, 88, 58, 255), ROPE);
    // The stitched face: a cross for each eye, a sagging seam of a mouth.
    const Rgba thread(34, 24, 22, 255);
    for (double s : {-1.0, 1.0}) {
        const double ex = cx + s * 5.5, ey = hy - 1.5;
        f.stroke(ex - 2.6, ey - 2.6, ex + 2.6, ey + 2.6, 1.5, 1.5, thread, THREAD);
        f.stroke(ex - 2.6, ey + 2.6, ex + 2.6, ey - 2.6, 1.5, 1.5, thread, THREAD);
    }
    const PointF seam[] = {{cx - 7, hy + 6}, {cx - 3, hy + 7.6}, {cx + 3, hy + 7.6}, {cx + 7, hy + 5.6},
                           {cx + 7, hy + 6.9}, {cx + 3, hy + 8.9}, {cx - 3, hy + 8.9}, {cx - 7, hy + 7.3}};
    f.polygon(seam, thread, THREAD);
    for (int k = -2; k <= 2; ++k) {
        const double sx = cx + k * 3.2, sy = hy + 8.2 - (k * k == 4 ? 0.8 : 0.0);
        f.stroke(sx, sy - 2.2, sx, sy + 2.2, 1.1, 1.1, thread, THREAD);
    }

    // Wisps of straw hair under the brim, then the hat: a slouched crown, a band, a wide brim.
    straw_fan(f, rng, cx - 12, hy - 9, -0.5, 1, 0.35, 4, 7, 5, box);
    straw_fan(f, rng, cx + 12, hy - 9, 0.5, 1, 0.35, 4, 7, 5, box);
    const auto felt = [&](double x, double) { return across(x, 28, {12, 10, 16}, {40, 34, 44}); };
    const PointF crown[] = {{cx - 12, T + 21}, {cx - 10, T + 5}, {cx - 6, T + 1}, {cx - 1, T + 3.2},
                            {cx + 5, T + 0.5}, {cx + 10, T + 3}, {cx + 13, T + 21}};
    f.polygon(crown, felt, HAT);
    const PointF hatband[] = {{cx - 11.6, T + 16}, {cx + 12.5, T + 15.5}, {cx + 12.9, T + 20}, {cx - 11.9, T + 20.5}};
    f.polygon(hatband, [](double, double) { return Rgba(70, 30, 28, 255); }, HAT);
    const PointF brim[] = {{cx - 29, T + 25.5}, {cx - 21, T + 21.5}, {cx, T + 20.2}, {cx + 20, T + 20.6},
                           {cx + 29.5, T + 23.5}, {cx + 28.5, T + 25.6}, {cx + 18, T + 24.8}, {cx, T + 24.6},
                           {cx - 18, T + 25.2}, {cx - 27.5, T + 27.6}};
    f.polygon(brim, felt, HAT);

    // Moonlight: a pale rim where the next samples toward the moon are open sky, a deeper shade
    // where the sky lies just behind; both fade over a few pixels.
    // Reaches in samples, which lie on the same places in the painting at every scale.
    const int s = f.per_unit(), sw = f.samples_w(), sh = f.samples_h();
    std::vector<uint8_t> solid(size_t(sw) * size_t(sh));
    for (int j = 0; j < sh; ++j)
        for (int i = 0; i < sw; ++i) solid[size_t(j) * size_t(sw) + size_t(i)] = f.at(i, j).a != 0;
    const auto open_within = [&](int i, int j, double dx, double dy, int reach) {
        for (int k = 1; k <= reach; ++k) {
            const int a = i + int(std::lround(dx * k)), b = j + int(std::lround(dy * k));
            if (a < 0 || b < 0 || a >= sw || b >= sh || !solid[size_t(b) * size_t(sw) + size_t(a)]) return k;
        }
        return 0;
    };
    const int rim_reach = 5 * s / 2, shade_reach = 4 * s;
    for (int j = 0; j < sh; ++j)
        for (int i = 0; i < sw; ++i) {
            const uint8_t m = f.material(i, j);
            if (!solid[size_t(j) * size_t(sw) + size_t(i)] || m == NONE) continue;
            const Light& li = LIGHT[m];
            const dw::Rgba p = f.at(i, j);
            C3 c{p.r, p.g, p.b};
            // The foot of the pole is ground, not sky: no rim below the hem.
            if (f.sample_y(j) < T + 96) {
                if (const int k = open_within(i, j, lx, ly, rim_reach))
                    c = mix(c, li.moon, li.rim * (rim_reach - k + 1) / (rim_reach + 1));
            }
            if (const int k = open_within(i, j, -lx, -ly, shade_reach))
                c = mix(c, C3{6, 5, 10}, li.shade * (shade_reach - k + 1) / (shade_reach + 1));
            f.at(i, j) = rgba(c);
        }
    f.compose(img);
}

}  // namespace painter
