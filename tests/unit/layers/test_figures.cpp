// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The moving figures: the scarecrow's sway, the embers, the falling leaves, the bat figure and
// the bats' flights, and the whole scene's repeatability.
#include "layers/figures/bats.hpp"
#include "layers/figures/draw_bat.hpp"
#include "layers/figures/embers.hpp"
#include "layers/figures/leaves.hpp"
#include "layers/figures/scarecrow_sway.hpp"
#include "scene/scene.hpp"

#include "layer_test.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

namespace dw {
namespace {

// A painting whose every pixel differs from its neighbours, so a shifted copy is told apart.
Image pattern(int w, int h) {
    Image img(w, h, true);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) fill_pixel(img, x, y, Rgba(uint8_t(x * 7 + y), uint8_t(y * 5 + x / 3), uint8_t(x ^ y), 255));
    return img;
}

int count_differing(const Image& a, const Image& b) {
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) n += a.at(x, y) != b.at(x, y);
    return n;
}

// ---- Turning a sprite placed on a virtual canvas ----

TEST(RotatePlaced, SamePixelsAsTurningTheWholeCanvas) {
    const struct {
        int sw, sh, cw, ch, ox, oy;
        double deg;
    } cases[] = {
        {36, 34, 104, 104, 34, 18, 0},     {36, 34, 104, 104, 34, 18, 0.9},  {36, 34, 104, 104, 34, 18, -0.9},
        {119, 114, 340, 340, 111, 56, 0.37}, {8, 8, 30, 30, 11, 7, -0.61},   {20, 13, 51, 40, 3, 2, 30},
        {20, 13, 51, 40, 40, 30, -135},    {20, 13, 33, 20, -5, -4, 90},     {20, 13, 33, 21, 20, 10, 181},
    };
    const struct {
        const char* name;
        Image (*whole)(const Image&, double);
        Turned (*placed)(Image&, const Image&, int, int, int, int, double);
    } turns[] = {{"bilinear", smooth_rotate, smooth_rotate_placed_into}};
    Image src(1, 1);
    for (const auto& turn : turns)
    for (const auto& c : cases) {
        SCOPED_TRACE(turn.name);
        src = Image(c.sw, c.sh);
        for (int y = 0; y < c.sh; ++y)
            for (int x = 0; x < c.sw; ++x)
                // A ring of fully transparent pixels that still carry colour bits.
                fill_pixel(src, x, y, Rgba(uint8_t(x * 9), uint8_t(y * 11), 77, (x + y) % 5 == 0 ? 0 : uint8_t(40 + x + y)));
        Image canvas(c.cw, c.ch);
        blit(canvas, src, c.ox, c.oy);
        const Image whole = turn.whole(canvas, c.deg);

        Image part;
        const Turned t = turn.placed(part, src, c.cw, c.ch, c.ox, c.oy, c.deg);
        ASSERT_EQ(t.w, whole.width()) << c.deg;
        ASSERT_EQ(t.h, whole.height()) << c.deg;
        ASSERT_EQ(part.width(), t.part.w);
        ASSERT_EQ(part.height(), t.part.h);
        int wrong = 0;
        for (int y = 0; y < whole.height(); ++y)
            for (int x = 0; x < whole.width(); ++x) {
                const bool inside = x >= t.part.x && y >= t.part.y && x < t.part.x + t.part.w && y < t.part.y + t.part.h;
                const uint32_t got = inside ? part.row(y - t.part.y)[x - t.part.x] : 0u;
                wrong += got != whole.row(y)[x];
            }
        EXPECT_EQ(wrong, 0) << c.sw << "x" << c.sh << " on " << c.cw << "x" << c.ch << " at " << c.ox << "," << c.oy
                            << " turned " << c.deg;
        // The part costs about the sprite's own area, not the canvas's.
        EXPECT_LE(t.part.w * t.part.h, (c.sw + 8) * (c.sh + 8) * 3) << c.deg;
    }
}

// ---- Scarecrow ----

// The scarecrow drawn the long way: the whole 2d x 2d canvas, turned whole and blitted whole.
void reference_crow(Image& screen, double t, const Plate& plate, const ScarecrowSway& crow) {
    const double ang = crow.turn_angle(t);
    const int sw = std::max(8, int(double(crow.pw) * plate.w / plate.crop.w));
    const int sh = std::max(8, int(double(crow.ph) * plate.h / plate.crop.h));
    const Image scaled = smooth_scale(crow.patch_img, sw, sh);
    const int d = int(std::hypot(sw, sh)) + 4;
    Image canvas(2 * d, 2 * d);
    blit(canvas, scaled, int(d - crow.pfrac.x * sw), int(d - crow.pfrac.y * sh));
    const Image rot = smooth_rotate(canvas, ang);
    const PointF p = plate.to_screen(0.206, 0.575);
    blit(screen, rot, int(p.x - rot.width() / 2.0), int(p.y - rot.height() / 2.0));
}

TEST(Scarecrow, SamePixelsAsTheWholeCanvas) {
    const struct {
        int pw, ph, w, h;
        double t;
    } cases[] = {
        {384, 256, 384, 256, 0},     {384, 256, 1280, 720, 2.375}, {384, 256, 1280, 720, 7.125},
        {960, 640, 1920, 1080, 15},  {960, 640, 333, 777, 45},     {960, 640, 1280, 720, 3.3},
        {384, 256, 16, 10, 1.0},     {384, 256, 37, 23, 5.7},
    };
    for (const auto& c : cases) {
        Plate plate(pattern(c.pw, c.ph), c.w, c.h);
        ScarecrowSway crow(graphics(), plate);
        Image screen(c.w, c.h, true);
        plate.step(screen, c.t);
        Image expected = screen.clone();
        // A frame before, at another crop and angle, so buffers kept from it must not leak.
        plate.step(screen, c.t + 20);
        crow.step(screen, c.t + 20, plate);
        plate.step(screen, c.t);
        crow.step(screen, c.t, plate);
        reference_crow(expected, c.t, plate, crow);
        EXPECT_EQ(count_differing(screen, expected), 0) << c.pw << "x" << c.ph << " on " << c.w << "x" << c.h << " t=" << c.t;
    }
}

// The turn is drawn in steps that move the patch's farthest pixel at most an eighth of the
// span of a painting pixel (one screen pixel up to 1080 lines, two at 3840x2160 from the 2x
// painting), a few hundred steps over a sway; a frame in the step of the one before reuses its
// turn, unless the crop changed the patch's scale in between.
TEST(Scarecrow, TurnsInEighthPixelStepsAndReusesATurnOnlyAtTheSameScale) {
    const struct {
        int pw, w, h, grid, span;
    } cases[] = {{1920, 1280, 720, 1, 1}, {1920, 1920, 1080, 1, 1}, {1920, 3840, 2160, 1, 2}, {3840, 3840, 2160, 2, 2}};
    for (const auto& [pw, w, h, grid, span] : cases) {
        Plate plate(pattern(pw, pw * 2 / 3), w, h, grid);
        ASSERT_EQ(plate.pixel_span(), span) << w << "x" << h;
        ScarecrowSway crow(graphics(), plate);
        const double r = std::hypot(std::max(crow.pfrac.x, 1 - crow.pfrac.x) * crow.pw * plate.s,
                                    std::max(crow.pfrac.y, 1 - crow.pfrac.y) * crow.ph * plate.s);
        EXPECT_LE(crow.turn_step * M_PI / 180 * r, 0.125 * span + 1e-9) << w << "x" << h;
        EXPECT_GE(crow.turn_step * M_PI / 180 * r, 0.1 * span) << w << "x" << h;
        std::set<double> steps;
        for (double t = 0; t < 9.5; t += 1.0 / 240) {
            const double a = crow.turn_angle(t);
            EXPECT_LE(std::abs(a - ScarecrowSway::angle(t)), crow.turn_step / 2 + 1e-12) << t;
            steps.insert(a);
        }
        EXPECT_GE(steps.size(), 30u) << w << "x" << h;
        EXPECT_LE(steps.size(), 1000u) << w << "x" << h;

        // Two times in one step, the crop different between them: the second frame is turned anew.
        double t0 = -1, t1 = -1;
        for (double t = 0; t < 9.5 && t1 < 0; t += 1.0 / 60)
            if (crow.turn_angle(t) == crow.turn_angle(t + 1.0 / 60) && plate.crop_for(t) != plate.crop_for(t + 1.0 / 60)) t0 = t, t1 = t + 1.0 / 60;
        ASSERT_GE(t1, 0) << w << "x" << h;
        Image screen(w, h, true);
        plate.step(screen, t0);
        crow.step(screen, t0, plate);
        plate.step(screen, t1);
        Image expected = screen.clone();
        crow.step(screen, t1, plate);
        reference_crow(expected, t1, plate, crow);
        EXPECT_EQ(count_differing(screen, expected), 0) << w << "x" << h << " t=" << t1;
        // And at the same crop, the same step gives the same pixels as a fresh turn.
        Image again = screen.clone();
        plate.step(again, t1);
        crow.step(again, t1, plate);
        EXPECT_EQ(count_differing(again, expected), 0) << w << "x" << h;
    }
}

TEST(Scarecrow, AtRestItLiesOverThePaintedScarecrow) {
    // Painting and screen of one size: at t = 0 the patch is unscaled and unturned, so it shows
    // the painting's own pixels, at most one pixel off their painted place.
    const Image painting = pattern(768, 512);
    Plate plate(painting, 768, 512);
    ScarecrowSway crow(graphics(), plate);
    Image screen(768, 512, true);
    plate.step(screen, 0);
    crow.step(screen, 0, plate);

    const int x0 = int(0.16 * 768), y0 = int(0.44 * 512), x1 = x0 + crow.pw, y1 = y0 + crow.ph;
    const int inner = int(0.16 * std::min(crow.pw, crow.ph)) + 2;
    int best = -1, matches = 0;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            int same = 0, total = 0;
            for (int y = y0 + inner; y < y1 - inner; ++y)
                for (int x = x0 + inner; x < x1 - inner; ++x, ++total) same += screen.at(x, y) == painting.at(x - dx, y - dy);
            if (same == total) {
                ++matches;
                best = std::max(std::abs(dx), std::abs(dy));
            }
        }
    EXPECT_EQ(matches, 1);
    EXPECT_LE(best, 1);
    EXPECT_GE(best, 0);
    // Outside the rectangle the painting is untouched.
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 768; ++x)
            if (x < x0 - 2 || x >= x1 + 2 || y < y0 - 2 || y >= y1 + 2) {
                ASSERT_EQ(screen.at(x, y), painting.at(x, y)) << x << "," << y;
            }
}

TEST(Scarecrow, EdgeMaskFadesToTransparent) {
    // Alpha along the patch's middle row, from its left edge inward.
    const struct {
        int pw, ph;        // painting size
        int patch_w, patch_h;
        std::vector<int> profile;
    } cases[] = {
        // feather 27.52: all fourteen levels, a two-pixel transparent rim, opaque from 27 in.
        {1920, 1280, 178, 172, {0, 0, 7, 7, 18, 18, 32, 32, 48, 48, 66, 66, 86, 86, 107, 107, 129, 129, 129, 152, 152,
                                176, 176, 201, 201, 227, 227, 255, 255, 255}},
        // feather 5.12: the insets 0,0,0,1,1,1,2,2,3,3,3,4,4,5 leave six levels and no clear rim.
        {400, 240, 37, 32, {18, 66, 107, 176, 227, 255, 255}},
    };
    for (const auto& c : cases) {
        const Image painting = pattern(c.pw, c.ph);
        Plate plate(painting, 64, 64);
        const ScarecrowSway crow(graphics(), plate);
        ASSERT_EQ(crow.pw, c.patch_w);
        ASSERT_EQ(crow.ph, c.patch_h);
        const int mid = crow.ph / 2;
        for (size_t x = 0; x < c.profile.size(); ++x) {
            EXPECT_EQ(crow.patch_img.at(int(x), mid).a, c.profile[x]) << c.pw << " at " << x;
            EXPECT_EQ(crow.patch_img.at(crow.pw - 1 - int(x), mid).a, c.profile[x]) << c.pw << " right at " << x;
            EXPECT_EQ(crow.patch_img.at(crow.pw / 2, int(x)).a, c.profile[x]) << c.pw << " top at " << x;
            EXPECT_EQ(crow.patch_img.at(crow.pw / 2, crow.ph - 1 - int(x)).a, c.profile[x]) << c.pw << " bottom at " << x;
        }
        // The colours are the painting's, under every alpha.
        const int px0 = int(0.16 * c.pw), py0 = int(0.44 * c.ph);
        for (int y = 0; y < crow.ph; y += 3)
            for (int x = 0; x < crow.pw; x += 3) {
                const Rgba a = crow.patch_img.at(x, y), b = painting.at(px0 + x, py0 + y);
                ASSERT_EQ(Rgba(a.r, a.g, a.b, 0), Rgba(b.r, b.g, b.b, 0)) << x << "," << y;
            }
    }
}

TEST(Scarecrow, PatchNeverSmallerThanEightByEight) {
    const struct {
        int w, h, sw, sh;
    } cases[] = {{16, 10, 8, 8}, {40, 30, 8, 8}, {1280, 720, 118, 114}};
    for (const auto& c : cases) {
        Plate plate(pattern(1920, 1280), c.w, c.h);
        ScarecrowSway crow(graphics(), plate);
        Image screen(c.w, c.h, true);
        plate.step(screen, 0);
        crow.step(screen, 0, plate);
        EXPECT_EQ(crow.scaled.width(), c.sw) << c.w << "x" << c.h;
        EXPECT_EQ(crow.scaled.height(), c.sh) << c.w << "x" << c.h;
    }
}

// ---- Embers ----

// Openings of decreasing size along a row at height cy.
std::vector<FlameEntry> openings(int n, double cy, double first_size = 0.08) {
    std::vector<FlameEntry> t;
    for (int i = 0; i < n; ++i) t.push_back({0.05 + 0.04 * i, cy, first_size - 0.002 * i, 0});
    return t;
}

std::vector<double> source_xs(const Embers& e) {
    std::vector<double> xs;
    for (const PointF& s : e.sources) xs.push_back(s.x);
    return xs;
}

TEST(Embers, SourcesAreTheLargestNearOpenings) {
    std::vector<FlameEntry> mixed = openings(20, 0.8);
    mixed[1].cy = 0.69;  // the second largest is too far back
    mixed[0].cy = 0.7;   // 0.7 itself is near enough
    std::vector<FlameEntry> tie = openings(15, 0.75);
    tie[13].wf = tie[14].wf = 0.01;  // 14th and 15th the same size: the earlier one counts
    std::vector<FlameEntry> shuffled = openings(16, 0.72);
    std::swap(shuffled[0], shuffled[15]);
    std::vector<FlameEntry> tall = openings(15, 0.8, 0.04);
    tall[14].hf = 0.03;  // 1.5 · height makes the last one the largest

    auto xs = [](std::initializer_list<int> idx) {
        std::vector<double> v;
        for (int i : idx) v.push_back(0.05 + 0.04 * i);
        return v;
    };
    const struct {
        const char* name;
        std::vector<FlameEntry> table;
        std::vector<double> xs;
    } cases[] = {
        {"all near", openings(20, 0.8), xs({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13})},
        {"all far: first 8 of the 14 largest", openings(20, 0.6), xs({0, 1, 2, 3, 4, 5, 6, 7})},
        {"some far", mixed, xs({0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13})},
        {"tie at the 14th", tie, xs({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13})},
        {"by size, not table order", shuffled, [&] {
             std::vector<double> v{shuffled[15].cx};
             for (int i = 1; i < 14; ++i) v.push_back(shuffled[size_t(i)].cx);
             return v;
         }()},
        {"height counts 1.5 times", tall, xs({14, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})},
        {"fewer than 8, all far", openings(5, 0.6), xs({0, 1, 2, 3, 4})},
        {"empty", {}, {}},
    };
    for (const auto& c : cases) {
        const Embers e(graphics(), 640, 360, c.table);
        EXPECT_EQ(source_xs(e), c.xs) << c.name;
    }
}

TEST(Embers, OnThePaintingsTable) {
    // All 14 largest openings are near; the 14th is the earlier of the two of size 0.04215.
    const Embers e(graphics(), 1280, 720);
    ASSERT_EQ(e.sources.size(), 14u);
    EXPECT_EQ(e.sources[0].x, 0.5936);
    EXPECT_EQ(e.sources[0].y, 0.8477);
    EXPECT_EQ(e.sources[13].x, 0.5632);
    EXPECT_EQ(e.sources[13].y, 0.783);
}

TEST(Embers, FirstReleaseWaitsForTheInterval) {
    const struct {
        double dt;
        int first, second;  // 1-based frames that release a spark
    } cases[] = {{1.0 / 30, 7, 14}, {1.0 / 60, 14, 28}, {0.05, 5, 10}, {0.3, 1, 2}};
    const auto table = openings(14, 0.8);
    for (const auto& c : cases) {
        Embers e(graphics(), 320, 180, table);
        Plate plate(Image(320, 180, true), 320, 180);
        Image screen(320, 180, true);
        std::vector<int> releases;
        size_t seen = 0;
        for (int frame = 1; frame <= c.second; ++frame) {
            e.step(screen, frame * c.dt, plate, c.dt);
            if (e.dots.size() > seen) releases.push_back(frame);
            seen = e.dots.size();
        }
        EXPECT_EQ(releases, (std::vector<int>{c.first, c.second})) << "dt " << c.dt;
    }
}

TEST(Embers, FirstSparkComesFromTheGenerator) {
    // Python's random.Random(555): choice over 14 sources, then offset, life and phase.
    Embers e(graphics(), 320, 180, openings(14, 0.8));
    Plate plate(Image(320, 180, true), 320, 180);
    Image screen(320, 180, true);
    e.step(screen, 0, plate, 0.25);
    ASSERT_EQ(e.dots.size(), 1u);
    EXPECT_DOUBLE_EQ(e.dots[0].nx, e.sources[3].x - 0.003607280235164657);
    EXPECT_DOUBLE_EQ(e.dots[0].ny, e.sources[3].y);
    EXPECT_DOUBLE_EQ(e.dots[0].age, 0.25);
    EXPECT_DOUBLE_EQ(e.dots[0].life, 3.2819845291576506);
    EXPECT_DOUBLE_EQ(e.dots[0].ph, 4.45094079178979);
}

TEST(Embers, NothingWithoutSources) {
    Embers e(graphics(), 320, 180, std::span<const FlameEntry>());
    Plate plate(Image(320, 180, true), 320, 180);
    Image screen(320, 180, true);
    const Image black = screen.clone();
    for (int frame = 0; frame < 600; ++frame) e.step(screen, frame / 30.0, plate, 1.0 / 30);
    EXPECT_TRUE(e.dots.empty());
    EXPECT_EQ(count_differing(screen, black), 0);
}

TEST(Embers, SparksAreTwoByTwoUpTo1080LinesAndRiseInWidthUnits) {
    // A spark at mid-life (alpha 120) with no sway, 2 s old: 32 width units above its birth point.
    // Above 1080 lines the square grows with the height: 2·1440/1080 = 2.67 rounds to 3.
    const struct {
        int w, h;
        int x, y;  // expected top-left corner
        int side;
    } cases[] = {{1280, 720, 640, 360 - 32, 2},   {1920, 1080, 960, 540 - 48, 2}, {2560, 1440, 1280, 720 - 64, 3},
                 {3840, 2160, 1920, 1080 - 96, 4}, {320, 180, 160, 90 - 8, 2},     {64, 36, 32, 16, 2}};
    for (const auto& c : cases) {
        EXPECT_EQ(Embers(graphics(), c.w, c.h, openings(14, 0.8)).side, c.side) << c.w;
        Embers e(graphics(), c.w, c.h, openings(14, 0.8));
        Plate plate(Image(c.w, c.h, true), c.w, c.h);
        e.dots = {{0.5, 0.5, 2.0, 4.0, -2.0 * 1.7}};
        Image screen(c.w, c.h, true);
        e.step(screen, 0, plate, 0);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                const bool spark = x >= c.x && x < c.x + c.side && y >= c.y && y < c.y + c.side;
                // (255, 196, 110) at alpha 120 over black.
                ASSERT_EQ(screen.at(x, y), spark ? Rgba(120, 92, 52, 255) : Rgba(0, 0, 0, 255)) << c.w << ": " << x << "," << y;
            }
    }
}

TEST(Embers, OverlappingSparksLookLikeOneOverlay) {
    // Sparks placed exactly (no sway, whole-pixel births) to overlap in every way, some at
    // alpha 0; the frame must equal filling all of them into one overlay and blitting it.
    const int w = 200, h = 120;
    struct Case {
        double x, y, age, life;
    };
    const Case sparks[] = {
        {50, 50, 1.0, 2.0}, {51, 50, 0.5, 2.0},   {50, 51, 1.5, 2.0},  {51, 51, 0.001, 5.0}, {80, 30, 1.0, 2.0},
        {80, 30, 0.2, 2.0}, {81, 31, 0.0001, 9.0}, {120, 60, 0.7, 3.0}, {121, 59, 1.2, 3.0},  {-1, 10, 1.0, 2.0},
        {199, 119, 1.0, 2.0}, {10, 0, 0.01, 4.0},
    };
    Embers e(graphics(), w, h, openings(14, 0.8));
    Plate plate(pattern(w, h), w, h);
    Image screen(w, h, true);
    plate.step(screen, 0);
    Image expected = screen.clone();
    Image overlay(w, h);
    e.dots.clear();
    for (const Case& s : sparks) {
        // The rise is undone in the birth point so the spark lands on (x, y).
        e.dots.push_back({(s.x + 0.25) / w, (s.y + 0.25 + s.age * 16 * w / 1280.0) / h, s.age, s.life, -s.age * 1.7});
        const int alpha = int(120 * std::sin(M_PI * (s.age / s.life)));
        fill_rect(overlay, {int(s.x + 0.25), int(s.y + 0.25), 2, 2}, Rgba(255, 196, 110, uint8_t(alpha)));
    }
    blit(expected, overlay, 0, 0);
    e.step(screen, 0, plate, 0);
    EXPECT_EQ(count_differing(screen, expected), 0);
}

TEST(Embers, SparksDieAtTheEndOfTheirLife) {
    const struct {
        double age, life, dt;
        bool kept;
    } cases[] = {{2.0, 3.0, 1.0, false}, {2.5, 3.0, 0.25, true}, {2.75, 3.0, 0.25, false}, {0, 3.0, 0.5, true}};
    for (const auto& c : cases) {
        Embers e(graphics(), 320, 180, std::span<const FlameEntry>());
        Plate plate(Image(320, 180, true), 320, 180);
        Image screen(320, 180, true);
        e.dots = {{0.5, 0.5, c.age, c.life, 0}};
        e.step(screen, 0, plate, c.dt);
        EXPECT_EQ(e.dots.size(), c.kept ? 1u : 0u) << c.age << " + " << c.dt << " of " << c.life;
    }
}

// ---- Leaves ----

TEST(Leaves, SpriteIsARimRoundALighterMiddle) {
    const Image leaf = Leaves::make_sprite();
    ASSERT_EQ(leaf.width(), 9);
    ASSERT_EQ(leaf.height(), 6);
    EXPECT_EQ(leaf.at(4, 2), Rgba(122, 78, 36, 235));
    EXPECT_EQ(leaf.at(0, 2), Rgba(94, 56, 24, 235));
    EXPECT_EQ(leaf.at(4, 0), Rgba(94, 56, 24, 235));
    EXPECT_EQ(leaf.at(0, 0), Rgba());
    EXPECT_EQ(leaf.at(8, 5), Rgba());
}

TEST(Leaves, GrowWithTheHeightAbove1080Lines) {
    // Up to 1080 lines the 9 x 6 leaf and its speeds as designed; above, all of it grown with the
    // height: twice on a 2160-line screen, the same draws from the generator.
    const struct {
        int w, h;
        int sw, sh;
        double growth;
    } cases[] = {{640, 360, 9, 6, 1}, {1920, 1080, 9, 6, 1}, {2560, 1440, 12, 8, 1440 / 1080.0}, {3840, 2160, 18, 12, 2}};
    const Leaves base(graphics(), 640, 360);
    for (const auto& c : cases) {
        const Leaves leaves(graphics(), c.w, c.h);
        EXPECT_EQ(leaves.sprite.width(), c.sw) << c.h;
        EXPECT_EQ(leaves.sprite.height(), c.sh) << c.h;
        EXPECT_DOUBLE_EQ(leaves.growth, c.growth) << c.h;
        for (size_t i = 0; i < leaves.leaves.size(); ++i) {
            EXPECT_DOUBLE_EQ(leaves.leaves[i].vy, base.leaves[i].vy * c.growth) << c.h;
            EXPECT_DOUBLE_EQ(leaves.leaves[i].sp, base.leaves[i].sp) << c.h;
        }
    }
    // Twice the size: the same rim round a lighter middle, drawn at its own resolution.
    const Image big = Leaves::make_sprite(2160);
    EXPECT_EQ(big.at(9, 5), Rgba(122, 78, 36, 235));
    EXPECT_EQ(big.at(0, 5), Rgba(94, 56, 24, 235));
    EXPECT_EQ(big.at(9, 0), Rgba(94, 56, 24, 235));
    EXPECT_EQ(big.at(0, 0), Rgba());
    EXPECT_EQ(big.at(17, 11), Rgba());
}

TEST(Leaves, LaidOutByTheGenerator) {
    // Python's random.Random(808) on a 640 x 360 screen.
    const Leaves leaves(graphics(), 640, 360);
    ASSERT_EQ(leaves.leaves.size(), 16u);
    const Leaf& a = leaves.leaves[0];
    EXPECT_DOUBLE_EQ(a.x, 233.203947318973);
    EXPECT_DOUBLE_EQ(a.y, 233.98667501159713);
    EXPECT_DOUBLE_EQ(a.vy, 20.36945668372124);
    EXPECT_DOUBLE_EQ(a.ph, 2.7645092416797596);
    EXPECT_DOUBLE_EQ(a.sf, 1.0625628296767515);
    EXPECT_DOUBLE_EQ(a.sp, 1.487330456631195);
    const Leaf& z = leaves.leaves[15];
    EXPECT_DOUBLE_EQ(z.x, 2.8486507611915357);
    EXPECT_DOUBLE_EQ(z.sp, 3.1793001516425687);
}

TEST(Leaves, RestartAboveTheTopOnceBelowTheBottom) {
    // Every leaf but the first is parked mid-screen with no speed; the first starts at y with
    // the given fall speed. Restart x values continue Python's random.Random(808) after the layout.
    const int w = 640, h = 360;
    const struct {
        const char* name;
        double y, vy, dt;
        bool restarts;
    } cases[] = {
        {"exactly at h + 8 stays", h + 8, 10, 0, false},
        {"falls to exactly h + 8", h, 16, 0.5, false},
        {"just past h + 8", h + 8.001, 10, 0, true},
        {"falls past h + 8", h + 7.9, 16, 0.01, true},
        {"mid-screen", 100, 20, 0.1, false},
    };
    for (const auto& c : cases) {
        Leaves leaves(graphics(), w, h);
        for (Leaf& f : leaves.leaves) f.y = 100, f.vy = 0;
        Leaf& f = leaves.leaves[0];
        f.y = c.y;
        f.vy = c.vy;
        const Leaf before = f;
        Image screen(w, h, true);
        leaves.step(screen, 1.0, c.dt);
        if (c.restarts) {
            EXPECT_EQ(f.y, -8) << c.name;
            EXPECT_DOUBLE_EQ(f.x, 384.75134111755693) << c.name;
        } else {
            EXPECT_DOUBLE_EQ(f.y, c.y + c.vy * c.dt) << c.name;
            EXPECT_NEAR(f.x, before.x, 14 * c.dt + 1e-12) << c.name;
        }
        // Only the position changes.
        EXPECT_EQ(f.vy, before.vy) << c.name;
        EXPECT_EQ(f.ph, before.ph) << c.name;
        EXPECT_EQ(f.sf, before.sf) << c.name;
        EXPECT_EQ(f.sp, before.sp) << c.name;
    }
    // A second restart takes the generator's next value.
    Leaves leaves(graphics(), w, h);
    for (Leaf& f : leaves.leaves) f.y = 100, f.vy = 0;
    leaves.leaves[3].y = h + 9;
    leaves.leaves[7].y = h + 9;
    Image screen(w, h, true);
    leaves.step(screen, 0, 0);
    EXPECT_DOUBLE_EQ(leaves.leaves[3].x, 384.75134111755693);
    EXPECT_DOUBLE_EQ(leaves.leaves[7].x, 114.47390373748156);
}

TEST(Leaves, NotWrappedSideways) {
    Leaves leaves(graphics(), 640, 360);
    Leaf& f = leaves.leaves[0];
    f.x = -40;
    f.y = 50;
    Image screen(640, 360, true);
    for (int frame = 0; frame < 300; ++frame) leaves.step(screen, frame / 30.0, 1.0 / 30);
    EXPECT_LT(f.x, 0);  // swayed, but still off the left edge
    EXPECT_GT(f.x, -70);
}

TEST(Leaves, DrawnTurnedAtTheirCorner) {
    const struct {
        double x, y, t, sp;
        double ang;  // the turn it should be drawn with
    } cases[] = {
        {100.7, 50.2, 1.0, -2.2, 0},  // sin(0): unturned
        {30.2, 40.9, 0.0, M_PI / 2, 55},
        {-3.6, 12.5, 2.0, -4.4 - M_PI / 2, -55},
        {200.5, 100.5, 0.3, 0.4, std::sin(0.3 * 2.2 + 0.4) * 55},
    };
    for (const auto& c : cases) {
        Leaves leaves(graphics(), 320, 180);
        leaves.leaves.resize(1);
        leaves.leaves[0] = {c.x, c.y, 0, 0, 0, c.sp};
        Image screen(320, 180, true), expected(320, 180, true);
        leaves.step(screen, c.t, 0);
        blit(expected, rotate(Leaves::make_sprite(), c.ang), int(c.x), int(c.y));
        EXPECT_EQ(count_differing(screen, expected), 0) << c.x << "," << c.y << " turned " << c.ang;
    }
}

// ---- Bat figure ----

struct Extent {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    int w() const { return x1 - x0 + 1; }
    int h() const { return y1 - y0 + 1; }
};

// Drawn onto a transparent sprite, the bat's pixels are ink with their coverage as alpha: a pixel
// counts as inked when the silhouette covers at least half of it.
bool inked(const Image& img, int x, int y) {
    const Rgba p = img.at(x, y);
    return Rgb{p.r, p.g, p.b} == INK && p.a >= 128;
}

// Touched at all by the silhouette's edge.
bool touched(const Image& img, int x, int y) {
    const Rgba p = img.at(x, y);
    return Rgb{p.r, p.g, p.b} == INK && p.a > 0;
}

// Every pixel the silhouette touches.
Extent ink_extent(const Image& img) {
    Extent e;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (touched(img, x, y)) e = {std::min(e.x0, x), std::min(e.y0, y), std::max(e.x1, x), std::max(e.y1, y)};
    return e;
}

// The length of the inked run through (x, y) along a row or a column.
int run_through(const Image& img, int x, int y, bool across) {
    if (!inked(img, x, y)) return 0;
    int a = 0, b = 0;
    if (across) {
        while (x - a - 1 >= 0 && inked(img, x - a - 1, y)) ++a;
        while (x + b + 1 < img.width() && inked(img, x + b + 1, y)) ++b;
    } else {
        while (y - a - 1 >= 0 && inked(img, x, y - a - 1)) ++a;
        while (y + b + 1 < img.height() && inked(img, x, y + b + 1)) ++b;
    }
    return a + b + 1;
}

TEST(BatFigure, SizeOnA1280WideScreen) {
    // k = 1.05: span about 109 px, body 14 x 11, head radius 4 (a run of 8 through its centre).
    const double cx = 150, cy = 100, k = 1.05;
    for (const int d : {1, -1}) {
        Image img(300, 200);
        draw_bat(img, cx, cy, k, d, 0);
        const Extent e = ink_extent(img);
        // 104 units tip to tip; the sharp tips cover a pixel centre only a pixel or two inside.
        EXPECT_NEAR(e.w(), 104 * k, 3.5) << d;
        const int bx = int(cx - 7 * k) + 7;  // the body's middle column, clear of wings and head
        EXPECT_EQ(run_through(img, bx, int(cy), true), 14) << d;
        EXPECT_EQ(run_through(img, bx, int(cy), false), 11) << d;
        const int hx = int(cx + d * 8 * k), hy = int(cy - 6 * k);
        EXPECT_EQ(run_through(img, hx, hy, true), 8) << d;
        // Ear tips 14 units up, the highest ink at flap 0.
        EXPECT_NEAR(e.y0, cy - 14 * k, 1.0) << d;
    }
}

TEST(BatFigure, WingsBeatWithFlap) {
    // The tips, 52 units out on both sides, stand at 2 − 14·flap: −12 at flap 1, +16 at flap −1.
    const struct {
        double flap, tip_y;
    } cases[] = {{0, 2}, {1, -12}, {-1, 16}, {0.5, -5}, {-0.25, 5.5}};
    const double cx = 200, cy = 100, k = 2;
    for (const auto& c : cases) {
        Image img(400, 200);
        draw_bat(img, cx, cy, k, 1, c.flap);
        const Extent e = ink_extent(img);
        EXPECT_NEAR((e.x1 + 1 - cx) / k, 52, 1.0) << c.flap;
        EXPECT_NEAR((cx - e.x0) / k, 52, 1.0) << c.flap;
        for (const int x : {e.x0, e.x1}) {
            int y = 0;
            while (y < 200 && !touched(img, x, y)) ++y;
            EXPECT_NEAR((y + 0.5 - cy) / k, c.tip_y, 1.5) << c.flap << " at column " << x;
        }
    }
}

TEST(BatFigure, TinyBatKeepsItsMinimumBodyAndHead) {
    const struct {
        double cx, cy, k;
    } cases[] = {{20.5, 20.5, 0.01}, {20.2, 20.9, 0.02}, {21, 20, 0.0001}};
    for (const auto& c : cases) {
        Image img(40, 40);
        draw_bat(img, c.cx, c.cy, c.k, 1, 1);
        const int bx = int(c.cx - 7 * c.k), by = int(c.cy - 5 * c.k);
        for (const auto& [x, y] : {std::pair{bx, by}, {bx + 1, by}, {bx, by + 1}, {bx + 1, by + 1}})
            EXPECT_TRUE(inked(img, x, y)) << "body " << x << "," << y << " k " << c.k;
        const int hx = int(c.cx + 8 * c.k), hy = int(c.cy - 6 * c.k);
        for (const auto& [x, y] : {std::pair{hx - 1, hy - 1}, {hx, hy - 1}, {hx - 1, hy}, {hx, hy}})
            EXPECT_TRUE(inked(img, x, y)) << "head " << x << "," << y << " k " << c.k;
        const Extent e = ink_extent(img);
        EXPECT_LE(e.w(), 4) << c.k;
        EXPECT_LE(e.h(), 4) << c.k;
    }
}

TEST(BatFigure, MirroringMovesOnlyTheHeadAndEars) {
    const double cx = 200, cy = 100, k = 1.5;
    Image right(400, 200), left(400, 200);
    draw_bat(right, cx, cy, k, 1, 0.3);
    draw_bat(left, cx, cy, k, -1, 0.3);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 400; ++x)
            if (std::abs(x - cx) > 14 * k) {
                ASSERT_EQ(inked(right, x, y), inked(left, x, y)) << x << "," << y;
            }
    // Ear tips and the head's middle: ahead of the body in the direction of flight.
    for (const double ex : {4.0, 12.0}) {
        EXPECT_TRUE(inked(right, int(cx + ex * k), int(cy - 12 * k))) << ex;
        EXPECT_FALSE(inked(right, int(cx - ex * k), int(cy - 12 * k))) << ex;
        EXPECT_TRUE(inked(left, int(cx - ex * k), int(cy - 12 * k))) << ex;
        EXPECT_FALSE(inked(left, int(cx + ex * k), int(cy - 12 * k))) << ex;
    }
    EXPECT_TRUE(inked(left, int(cx - 8 * k), int(cy - 6 * k)));
    EXPECT_FALSE(inked(left, int(cx + 8 * k), int(cy - 6 * k)));
}

// ---- Bat flights ----

// A 3:2 painting, small so that stepping the plate every frame is cheap.
Image three_by_two() { return Image(384, 256, true); }

TEST(Bats, EntersAndLeavesBeyondTheEdges) {
    // On a 1920-wide screen (u = 1.5): in flight while −240 < x < 2160.
    const struct {
        double x;
        bool flying;
    } cases[] = {{-180, true}, {-239.99, true}, {-240, false}, {-300, false}, {960, true}, {2159.99, true}, {2160, false}};
    Plate plate(three_by_two(), 1920, 1080);
    Image screen(1920, 1080, true);
    for (const auto& c : cases) {
        Bat bat(c.x, 0, 132, 0);
        EXPECT_EQ(bat.step(screen, 0, 0, plate, 1920), c.flying) << c.x;
        Bat back(c.x, 0, -132, 0);
        EXPECT_EQ(back.step(screen, 0, 0, plate, 1920), c.flying) << c.x;
    }
    // Crossings start 120 width units beyond their edge, wholly off screen, and stay in flight.
    for (const int d : {1, -1}) {
        Bats bats(1920, 1080);
        bats.live.clear();
        bats.pending = {{5.0, d, 0.1, 90 * 1.5}};
        Image fresh(1920, 1080, true);
        bats.step(fresh, 0, 5.0, plate);
        ASSERT_EQ(bats.live.size(), 1u) << d;
        EXPECT_EQ(bats.live[0].x, d > 0 ? -180 : 2100) << d;
        EXPECT_EQ(bats.live[0].speed, d * 135.0) << d;
        const Extent e = ink_extent(fresh);
        EXPECT_EQ(e.x1, -1) << "drawn on screen at entry, d " << d;
    }
}

TEST(Bats, OpeningTimeline) {
    // The capture clock on a 1280 x 720 screen: the first bat leaves near 16.1 s, the second
    // starts at the first frame with t >= 11 s and leaves near 28.7 s, the first scheduled
    // crossing is set up at the first frame with t >= 30 s and starts one frame later. Generator
    // values are Python's random.Random(1717).
    const double dt = 1.0 / 60;
    Plate plate(three_by_two(), 1280, 720);
    Image screen(1280, 720, true);
    Bats bats(1280, 720);
    struct Event {
        int frame;
        size_t live, pending;
    };
    std::vector<Event> events;
    int first_at_11 = 0, first_at_30 = 0;
    while (first_at_11 * dt < 11) ++first_at_11;
    while (first_at_30 * dt < 30) ++first_at_30;
    size_t live = 1, pending = 1;
    for (int k = 0; k < 1900; ++k) {
        const double t = k * dt;
        bats.step(screen, dt, t, plate);
        if (bats.live.size() != live || bats.pending.size() != pending) events.push_back({k, bats.live.size(), bats.pending.size()});
        live = bats.live.size(), pending = bats.pending.size();
        if (k == first_at_11) {
            EXPECT_DOUBLE_EQ(bats.live.back().phase, 4.894479604681226);
        }
        if (k == first_at_30) {
            EXPECT_DOUBLE_EQ(bats.next_group, t + 27.202727878071116);
            ASSERT_EQ(bats.pending.size(), 1u);
            EXPECT_EQ(bats.pending[0].time, t);
            EXPECT_EQ(bats.pending[0].d, 1);
            EXPECT_DOUBLE_EQ(bats.pending[0].frac, -0.3834171962300542);
            EXPECT_DOUBLE_EQ(bats.pending[0].speed, 97.96206553130044);
        }
        if (k == first_at_30 + 1) {
            ASSERT_EQ(bats.live.size(), 1u);
            EXPECT_DOUBLE_EQ(bats.live[0].phase, 3.790309038714907);
            EXPECT_DOUBLE_EQ(bats.live[0].x, -120 + 97.96206553130044 * dt);
        }
    }
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0].frame, first_at_11);  // second bat starts
    EXPECT_EQ(events[0].live, 2u);
    EXPECT_EQ(events[0].pending, 0u);
    EXPECT_NEAR(events[1].frame * dt, 16.07, 0.05);  // first bat gone
    EXPECT_EQ(events[1].live, 1u);
    EXPECT_NEAR(events[2].frame * dt, 28.72, 0.05);  // second bat gone
    EXPECT_EQ(events[2].live, 0u);
    EXPECT_EQ(events[3].frame, first_at_30);  // scheduled
    EXPECT_EQ(events[3].pending, 1u);
    EXPECT_EQ(events[4].frame, first_at_30 + 1);  // started
    EXPECT_EQ(events[4].live, 1u);
    EXPECT_EQ(events[4].pending, 0u);
}

TEST(Bats, ScheduledCrossingsNeverOverlap) {
    // An hour of scene time at 30 frames per second on a 1920-wide screen.
    const double dt = 1.0 / 30;
    Plate plate(three_by_two(), 1920, 1080);
    Image screen(64, 64, true);  // where the bats are drawn does not matter here
    Bats bats(1920, 1080);
    std::vector<double> starts;
    std::set<int> directions;
    size_t live = 1;
    for (int k = 0; k < 3600 * 30; ++k) {
        const double t = k * dt;
        bats.step(screen, dt, t, plate);
        ASSERT_LE(bats.pending.size(), 1u);
        if (t > 29) {
            ASSERT_LE(bats.live.size() + bats.pending.size(), 1u) << "t " << t;
            for (const Crossing& c : bats.pending) {
                EXPECT_GE(c.frac, -0.5);
                EXPECT_LT(c.frac, 0.5);
                EXPECT_GE(c.speed, 84 * 1.5);
                EXPECT_LT(c.speed, 110 * 1.5);
                directions.insert(c.d);
            }
            if (bats.live.size() > live) starts.push_back(t);
        }
        live = bats.live.size();
    }
    ASSERT_GT(starts.size(), 90u);
    for (size_t i = 1; i < starts.size(); ++i) EXPECT_GE(starts[i] - starts[i - 1], 24.0) << starts[i];
    EXPECT_EQ(directions, (std::set<int>{-1, 1}));
}

TEST(Bats, FirstBatCrossesTheMoonInTheMiddleCaptureFrames) {
    // The default capture, 1280 x 720 at 60 frames per second, on a 3:2 painting: the first bat
    // is in front of the moon's disc in the 5.0 s and 5.5 s frames, not the 2.5 s or 9.5 s ones.
    const struct {
        int frame;
        bool over_moon;
    } shots[] = {{150, false}, {300, true}, {330, true}, {570, false}};
    Plate plate(three_by_two(), 1280, 720);
    Image screen(1280, 720, true);
    Bats bats(1280, 720);
    size_t next = 0;
    std::vector<bool> seen;
    for (int k = 0; k <= 570; ++k) {
        const double t = k * (1.0 / 60);
        plate.step(screen, t);
        bats.step(screen, 1.0 / 60, t, plate);
        if (next < std::size(shots) && k == shots[next].frame) {
            const Bat& first = bats.live.at(0);
            ASSERT_EQ(first.phase, 0.9);
            const MoonPos moon = plate.moon_screen();
            const double y = first.height(t, plate);
            seen.push_back(std::hypot(first.x - moon.mx, y - moon.my) < moon.r);
            // Its figure is on the frame, drawn level with the moon.
            EXPECT_TRUE(inked(screen, int(first.x), int(y))) << k;
            ++next;
        }
    }
    std::vector<bool> want;
    for (const auto& s : shots) want.push_back(s.over_moon);
    EXPECT_EQ(seen, want);
}

TEST(Bats, HeightFollowsTheMoonThroughTheZoom) {
    const struct {
        double t, frac;
    } cases[] = {{0, -0.05}, {15, 0.3}, {45, -0.5}, {30, 0.5}};
    for (const auto& c : cases) {
        Plate plate(three_by_two(), 1280, 720);
        Image screen(1280, 720, true);
        plate.step(screen, c.t);
        // A phase that cancels the bob at time t.
        const Bat bat(640, c.frac, 88, -1.6 * c.t);
        const MoonPos moon = plate.moon_screen();
        EXPECT_NEAR(bat.height(c.t, plate), moon.my + c.frac * moon.r, 1e-9) << c.t;
    }
}

// ---- Motion reads dt, not the clock ----

TEST(Figures, MotionFollowsDtNotTheClock) {
    Plate plate(three_by_two(), 640, 360);
    Image screen(640, 360, true);
    Embers embers(graphics(), 640, 360, openings(14, 0.8));
    Leaves leaves(graphics(), 640, 360);
    Bats bats(640, 360);
    const double y0 = leaves.leaves[0].y, x0 = bats.live[0].x;
    // Jumps of the clock with no frame step move nothing and release nothing.
    for (const double t : {0.0, 5.0, 9.0, 10.5}) {
        embers.step(screen, t, plate, 0);
        leaves.step(screen, t, 0);
        bats.step(screen, 0, t, plate);
    }
    EXPECT_TRUE(embers.dots.empty());
    EXPECT_EQ(embers.acc, 0);
    EXPECT_EQ(leaves.leaves[0].y, y0);
    EXPECT_EQ(bats.live[0].x, x0);
}

// ---- The whole scene ----

TEST(Scene, TwoScenesOfOneSizeDrawTheSameFrames) {
    const double saved = _DT;
    _DT = 1.0 / 60;
    const Image painting = pattern(384, 256);
    Scene a(graphics(), Plate(painting, 320, 180));
    Scene b(graphics(), Plate(painting, 320, 180));
    Image fa(320, 180, true), fb(320, 180, true);
    for (int k = 0; k < 240; ++k) {
        a.step(fa, k / 60.0);
        b.step(fb, k / 60.0);
        ASSERT_EQ(count_differing(fa, fb), 0) << "frame " << k;
    }
    _DT = saved;
}

}  // namespace
}  // namespace dw
