// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The flickering flames: radius classes and brightness from the flame size, the back and front
// passes, the generator's layout, the flicker and where and how bright each flame is drawn.
#include "layers/flames/flames.hpp"

#include "layer_test.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace dw {
namespace {

// A painting the size of the screen, so the plate maps fractions straight to pixels at t = 0.
Plate flat_plate(int w, int h) { return Plate(Image(w, h, true), w, h); }

TEST(Flames, ClassAndDimFollowTheFlameSize) {
    const struct {
        double wf, hf;
        int li;
        double dim;
    } cases[] = {
        {0.00585, 0, 0, 0.610875},  // the smallest delivered size
        {0.0093, 0, 0, 0.70575},    // either side of each class boundary
        {0.0095, 0, 1, 0.71125},
        {0.0152, 0, 1, 0.868},
        {0.0154, 0, 2, 0.8735},
        {0.0235, 0, 2, 1.0},
        {0.0236, 0, 3, 1.0},
        {0.0341, 0, 3, 1.0},
        {0.0342, 0, 4, 1.0},
        {0.0470, 0, 4, 1.0},
        {0.0471, 0, 5, 1.0},
        {0.0849, 0.0539, 5, 1.0},  // the largest delivered opening
        {0.01, 0, 1, 0.725},
        {0.02, 0, 2, 1.0},          // full brightness from 0.02 on
        {0.003, 0.02, 3, 1.0},      // a tall opening is measured by 1.5 times its height
        {0.003, 0.0015, 0, 0.5325}, // ... unless its width is larger
    };
    std::vector<FlameEntry> table;
    for (const auto& c : cases) table.push_back({0.5, 0.6, c.wf, c.hf});
    const Flames flames(graphics(), 1280, 720, table);
    ASSERT_EQ(flames.back.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(flames.back[i].li, cases[i].li) << "wf " << cases[i].wf << " hf " << cases[i].hf;
        EXPECT_NEAR(flames.back[i].dim, cases[i].dim, 1e-12) << "wf " << cases[i].wf << " hf " << cases[i].hf;
    }
}

TEST(Flames, OnThePaintingsTable) {
    const Flames flames(graphics(), 1280, 720);
    EXPECT_EQ(flames.back.size(), 133u);
    EXPECT_EQ(flames.front.size(), 26u);
    std::array<int, 6> classes{};
    int full = 0;
    for (const auto* pass : {&flames.back, &flames.front})
        for (const FlameRec& r : *pass) {
            ++classes[size_t(r.li)];
            full += r.dim == 1.0;
        }
    EXPECT_EQ(classes, (std::array<int, 6>{32, 45, 42, 15, 15, 10}));
    EXPECT_EQ(full, 49);
    EXPECT_EQ(flames.front.front().cy, 0.7559);
    EXPECT_EQ(flames.back.back().cy, 0.7497);
}

TEST(Flames, PassesSplitAtThreeQuartersInTableOrder) {
    const std::vector<FlameEntry> table = {
        {0.10, 0.5723, 0.005, 0.004}, {0.20, 0.5952, 0.005, 0.004}, {0.30, 0.5952, 0.005, 0.004},
        {0.40, 0.7497, 0.015, 0.009}, {0.50, 0.75, 0.006, 0.009},   {0.60, 0.7559, 0.006, 0.009},
        {0.70, 0.8545, 0.005, 0.010},
    };
    const Flames flames(graphics(), 640, 360, table);
    std::vector<double> back, front;
    for (const auto& r : flames.back) back.push_back(r.cx);
    for (const auto& r : flames.front) front.push_back(r.cx);
    EXPECT_EQ(back, (std::vector<double>{0.10, 0.20, 0.30, 0.40}));
    EXPECT_EQ(front, (std::vector<double>{0.50, 0.60, 0.70}));
}

TEST(Flames, OneGeneratorLaysOutTheWholeTableInOrder) {
    // Values from Python's random.Random(20261028): the first entry takes the first eight draws
    // even though it lands in the front pass, and the second entry continues the sequence.
    const std::vector<FlameEntry> table = {{0.5, 0.8, 0.01, 0.01}, {0.5, 0.6, 0.01, 0.01}};
    const Flames flames(graphics(), 640, 360, table);
    ASSERT_EQ(flames.front.size(), 1u);
    ASSERT_EQ(flames.back.size(), 1u);
    const FlameRec& a = flames.front[0];
    EXPECT_DOUBLE_EQ(a.p1, 6.1073956912855);
    EXPECT_DOUBLE_EQ(a.p2, 3.507261275997256);
    EXPECT_DOUBLE_EQ(a.p3, 4.550251846801083);
    EXPECT_DOUBLE_EQ(a.p4, 5.886848035196287);
    EXPECT_DOUBLE_EQ(a.f1, 9.312985768427804);
    EXPECT_DOUBLE_EQ(a.f2, 3.5818470274483563);
    EXPECT_DOUBLE_EQ(a.f3, 17.995509291024156);
    EXPECT_DOUBLE_EQ(a.f4, 0.2854888771136105);
    const FlameRec& b = flames.back[0];
    EXPECT_DOUBLE_EQ(b.p1, 1.650723837356102);
    EXPECT_DOUBLE_EQ(b.p4, 5.197376358205573);

    const struct {
        double t, flick;
    } flicks[] = {{0.0, 0.6217651770995922}, {1.25, 0.6581769341902389}, {7.5, 0.8074982710310089}, {33.3, 0.7572720372004704}};
    for (const auto& f : flicks) EXPECT_NEAR(a.flick(f.t), f.flick, 1e-12) << "t " << f.t;
}

TEST(Flames, GlowSizesFollowTheScreenWidth) {
    const Flames flames(graphics(), 1280, 720, std::span<const FlameEntry>());
    const int halo_r[] = {7, 12, 20, 30, 43, 58}, core_r[] = {3, 5, 9, 13, 19, 26};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(flames.halos[i].width(), 2 * halo_r[i]) << "class " << i;
        EXPECT_EQ(flames.halos[i].height(), 2 * halo_r[i]) << "class " << i;
        EXPECT_EQ(flames.cores[i].width(), 2 * core_r[i]) << "class " << i;
        EXPECT_EQ(flames.halos[i].at(halo_r[i], halo_r[i]), Rgba(255, 166, 66, 96)) << "class " << i;
        EXPECT_EQ(flames.cores[i].at(core_r[i], core_r[i]).a, 105) << "class " << i;
    }
}

// One flame drawn at a chosen flicker: its halo and core land centred on the truncated screen
// position of the opening, with sprite-wide alphas int(132·flick·dim) and int(150·flick·dim).
TEST(Flames, BrightnessAndPlaceOfOneFlame) {
    const double up = M_PI / 2, down = -M_PI / 2;
    const struct {
        const char* name;
        double wf;             // opening width: the class and dim
        double p1, p2, p3, p4; // phases; every frequency is 0, so t only moves the plate
        double t;
        int halo_alpha, core_alpha;
    } cases[] = {
        {"brightest", 0.03, up, up, up, up, 0, 139, 159},
        {"brightest under zoom", 0.03, up, up, up, up, 15, 139, 159},
        {"dimmest smallest", 0.00585, up, down, down, down, 0, 34, 39},
        {"dimmest smallest, zoomed out", 0.00585, up, down, down, down, 45, 34, 39},
        {"steady", 0.01, 0, 0, 0, 0, 30, 68, 78},  // flick 0.8 · 0.9, dim 0.725
    };
    const Image painting = [] {
        Image img(384, 256, true);
        fill_rect(img, {0, 0, 384, 256}, Rgba(20, 30, 60, 255));
        return img;
    }();
    for (const auto& c : cases) {
        Flames flames(graphics(), 320, 180, std::vector<FlameEntry>{{0.4137, 0.6123, c.wf, 0}});
        FlameRec& r = flames.back.at(0);
        r.p1 = c.p1, r.p2 = c.p2, r.p3 = c.p3, r.p4 = c.p4;
        r.f1 = r.f2 = r.f3 = r.f4 = 0;

        Plate plate(painting, 320, 180);
        Image screen(320, 180, true);
        plate.step(screen, c.t);
        Image expected = screen.clone();
        flames.step_back(screen, c.t, plate);
        flames.step_front(screen, c.t, plate);  // nothing in front

        const PointF p = plate.to_screen(0.4137, 0.6123);
        const Image& halo = flames.halos[size_t(r.li)];
        const Image& core = flames.cores[size_t(r.li)];
        blit(expected, halo, int(p.x) - halo.width() / 2, int(p.y) - halo.height() / 2, c.halo_alpha);
        blit(expected, core, int(p.x) - core.width() / 2, int(p.y) - core.height() / 2, c.core_alpha);
        int differing = 0;
        for (int y = 0; y < 180; ++y)
            for (int x = 0; x < 320; ++x) differing += screen.at(x, y) != expected.at(x, y);
        EXPECT_EQ(differing, 0) << c.name;
    }
}

TEST(Flames, LaterFlamesPaintOverEarlierOnesWithinAPass) {
    // Two openings on the same spot: drawing them in the other order gives another picture.
    const std::vector<FlameEntry> table = {{0.5, 0.76, 0.0849, 0}, {0.5, 0.76, 0.00585, 0}};
    Flames flames(graphics(), 256, 256, table);
    Plate plate = flat_plate(256, 256);
    Image screen(256, 256, true), expected(256, 256, true);
    flames.step_front(screen, 3.0, plate);
    for (const FlameRec& r : flames.front) {
        const double f = r.flick(3.0);
        const Image& halo = flames.halos[size_t(r.li)];
        const Image& core = flames.cores[size_t(r.li)];
        blit(expected, halo, 128 - halo.width() / 2, int(0.76 * 256) - halo.height() / 2, int(132 * f * r.dim));
        blit(expected, core, 128 - core.width() / 2, int(0.76 * 256) - core.height() / 2, int(150 * f * r.dim));
    }
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) ASSERT_EQ(screen.at(x, y), expected.at(x, y)) << x << "," << y;
}

}  // namespace
}  // namespace dw
