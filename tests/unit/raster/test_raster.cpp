// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The raster toolkit, one table of cases per convention.
#include "raster/raster.hpp"
#include "raster/rng.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cctype>

#include <cmath>
#include <functional>
#include <string>
#include <optional>
#include <tuple>
#include <utility>

namespace dw {
namespace {

constexpr Rgba RED{255, 0, 0, 255}, CLEAR{};

Image sprite_filled(int w, int h, Rgba c) {
    Image s(w, h);
    s.clear(c);
    return s;
}

int count_alpha(const Image& img, int min_a = 1) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) n += img.at(x, y).a >= min_a;
    return n;
}

TEST(Image, NewSpriteIsTransparentAndNewOpaqueIsBlack) {
    EXPECT_EQ(Image(3, 2).at(2, 1), CLEAR);
    EXPECT_EQ(Image(3, 2, true).at(2, 1), Rgba(0, 0, 0, 255));
}

// Storage from the heap, mapped pages, and mapped huge pages: each new image and each image
// reset over pixels drawn before holds only the fill it was made with.
TEST(Image, EveryKindOfStorageStartsCleared) {
    for (const auto& [w, h] : {std::pair{3, 2}, {600, 600}, {1100, 1000}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        for (const bool opaque : {false, true}) {
            const Rgba fill = opaque ? Rgba(0, 0, 0, 255) : CLEAR;
            Image img(w, h, opaque);
            EXPECT_EQ(count_alpha(img, opaque ? 255 : 1), opaque ? w * h : 0);
            EXPECT_EQ(img.at(w - 1, h - 1), fill);
            fill_rect(img, {0, 0, w, h}, Rgba(9, 8, 7, 200));
            img.reset(w, h - 1, opaque);
            EXPECT_EQ(img.at(0, 0), fill);
            EXPECT_EQ(img.at(w - 1, h - 2), fill);
            EXPECT_EQ(count_alpha(img, opaque ? 255 : 1), opaque ? w * (h - 1) : 0);
        }
    }
}

TEST(Image, ViewSharesPixelsAndIsClipped) {
    Image img(10, 10);
    Image v = img.view({2, 3, 4, 20});
    EXPECT_EQ(v.width(), 4);
    EXPECT_EQ(v.height(), 7);
    fill_pixel(v, 0, 0, RED);
    EXPECT_EQ(img.at(2, 3), RED);
    Image c = v.clone();
    fill_pixel(c, 1, 0, RED);
    EXPECT_EQ(img.at(3, 3), CLEAR);
}

struct FillCase {
    const char* name;
    void (*draw)(Image&);
    int expect_pixels;  // pixels set in a 10 x 10 sprite
    int probe_x, probe_y;
    bool probe_set;
};

const FillCase FILLS[] = {
    {"rect", [](Image& i) { fill_rect(i, {2, 3, 4, 5}, RED); }, 20, 5, 7, true},
    {"rect clipped", [](Image& i) { fill_rect(i, {-3, 8, 5, 9}, RED); }, 4, 0, 9, true},
    {"rect empty", [](Image& i) { fill_rect(i, {3, 3, 0, 4}, RED); }, 0, 3, 3, false},
    {"pixel", [](Image& i) { fill_pixel(i, 9, 9, RED); }, 1, 9, 9, true},
    {"pixel outside", [](Image& i) { fill_pixel(i, 10, 0, RED); }, 0, 0, 0, false},
    // Radius 5 at (5, 5) fills the 10 x 10 square but its corners.
    {"circle fills its square", [](Image& i) { fill_circle(i, 5, 5, 5, RED); }, 80, 0, 0, false},
    {"circle edge", [](Image& i) { fill_circle(i, 5, 5, 5, RED); }, 80, 0, 4, true},
    {"circle radius 1", [](Image& i) { fill_circle(i, 5, 5, 1, RED); }, 4, 4, 4, true},
    {"circle clipped", [](Image& i) { fill_circle(i, 0, 0, 3, RED); }, 8, 0, 0, true},
    {"ellipse 9x6", [](Image& i) { fill_ellipse(i, {0, 0, 9, 6}, RED); }, 42, 4, 0, true},
    {"ellipse corner empty", [](Image& i) { fill_ellipse(i, {0, 0, 9, 6}, RED); }, 42, 0, 0, false},
    {"polygon square", [](Image& i) { const PointF p[] = {{1, 1}, {5, 1}, {5, 4}, {1, 4}}; fill_polygon(i, p, RED); }, 12, 1, 1, true},
    {"polygon half pixels", [](Image& i) { const PointF p[] = {{1.4, 1.6}, {5.6, 1.6}, {5.6, 4.4}, {1.4, 4.4}}; fill_polygon(i, p, RED); }, 10, 1, 2, true},
    {"polygon triangle", [](Image& i) { const PointF p[] = {{0, 0}, {10, 0}, {0, 10}}; fill_polygon(i, p, RED); }, 45, 0, 8, true},
    {"polygon clipped", [](Image& i) { const PointF p[] = {{-5, -5}, {20, -5}, {20, 20}, {-5, 20}}; fill_polygon(i, p, RED); }, 100, 9, 9, true},
    {"polygon degenerate", [](Image& i) { const PointF p[] = {{1, 1}, {5, 1}, {9, 1}}; fill_polygon(i, p, RED); }, 0, 1, 1, false},
};

void PrintTo(const FillCase& c, std::ostream* os) { *os << c.name; }

class Fills : public ::testing::TestWithParam<FillCase> {};

TEST_P(Fills, ReplaceTheTargetAndClip) {
    const FillCase& c = GetParam();
    // Over a translucent target a fill replaces, never blends.
    Image img = sprite_filled(10, 10, Rgba(0, 0, 255, 100));
    c.draw(img);
    int set = 0;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            const Rgba p = img.at(x, y);
            ASSERT_TRUE(p == RED || p == Rgba(0, 0, 255, 100));
            set += p == RED;
        }
    EXPECT_EQ(set, c.expect_pixels);
    EXPECT_EQ(img.at(c.probe_x, c.probe_y) == RED, c.probe_set);
}

INSTANTIATE_TEST_SUITE_P(Raster, Fills, ::testing::ValuesIn(FILLS), [](const auto& info) {
    std::string n = info.param.name;
    for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});

// Arguments far past the target, still finite: the toolkit clips them like any others, with
// its arithmetic done wide enough that nothing overflows on the way (the sanitizer build checks).
constexpr int BIG = INT32_MAX, SMALL = INT32_MIN;
constexpr double EDGE = 0x1p1023;  // twice this is past the largest double

const FillCase HUGE_ARGUMENTS[] = {
    {"blit from the far left", [](Image& i) { blit(i, sprite_filled(4, 4, RED), SMALL, 2); }, 0, 0, 2, false},
    {"blit from the far top", [](Image& i) { blit(i, sprite_filled(4, 4, RED), 2, SMALL); }, 0, 2, 0, false},
    {"multiply from the far left", [](Image& i) { blit_multiply(i, sprite_filled(4, 4, CLEAR), SMALL, SMALL); }, 0, 0, 0, false},
    {"circle of radius 2e9 covers the target", [](Image& i) { fill_circle(i, 5, 5, 2'000'000'000, RED); }, 100, 9, 9, true},
    {"circle of the largest radius from the right", [](Image& i) { fill_circle(i, BIG, 5, BIG, RED); }, 100, 0, 0, true},
    {"ellipse 60000 x 60000 covers the target", [](Image& i) { fill_ellipse(i, {-29995, -29995, 60000, 60000}, RED); }, 100, 0, 9, true},
    {"ellipse of the largest size", [](Image& i) { fill_ellipse(i, {-(1 << 30), -(1 << 30), BIG, BIG}, RED); }, 100, 9, 0, true},
    {"polygon far below", [](Image& i) { const PointF p[] = {{0, 1e10}, {10, 1e10}, {0, 2e10}}; fill_polygon(i, p, RED); }, 0, 0, 9, false},
    {"polygon far above", [](Image& i) { const PointF p[] = {{0, -2e10}, {10, -1e10}, {0, -1e10}}; fill_polygon(i, p, RED); }, 0, 0, 0, false},
    // An edge whose run across overflows a double: rows 5 to 7 lie right of its crossing.
    {"polygon edge wider than a double", [](Image& i) { const PointF p[] = {{-EDGE, 0.5}, {EDGE, 8.5}, {-EDGE, 8.5}}; fill_polygon(i, p, RED); }, 30, 9, 5, true},
    {"view to the largest size", [](Image& i) { Image v = i.view({2, 3, BIG, BIG}); fill_rect(v, {0, 0, 100, 100}, RED); }, 56, 2, 3, true},
    {"view from the far right", [](Image& i) { Image v = i.view({BIG - 5, 0, 100, 5}); fill_rect(v, {0, 0, 100, 100}, RED); }, 0, 9, 0, false},
};

INSTANTIATE_TEST_SUITE_P(HugeArguments, Fills, ::testing::ValuesIn(HUGE_ARGUMENTS), [](const auto& info) {
    std::string n = info.param.name;
    for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});

TEST(Fills, CircleIsSymmetric) {
    Image img(40, 40);
    fill_circle(img, 20, 20, 13, RED);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            ASSERT_EQ(img.at(x, y), img.at(39 - x, y));
            ASSERT_EQ(img.at(x, y), img.at(y, x));
        }
}

// The shapes filled on a mask's alphas cover exactly the pixels the image fills cover, shapes
// cut by every edge and lying wholly outside included.
TEST(Fills, OnAMaskTheSamePixelsAsOnAnImage) {
    const std::array<PointF, 4> wing{PointF{-3.5, 2.2}, {20.7, -4.1}, {36.3, 11.9}, {9.5, 17.25}};
    const std::array<PointF, 3> ear{PointF{30.2, 14.0}, {31.0, 25.5}, {33.9, 15.1}};
    const std::array<PointF, 3> away{PointF{-50, -50}, {-40, -45}, {-45, -30}};
    const struct {
        const char* name;
        std::function<void(Image&)> on_image;
        std::function<void(Mask&)> on_mask;
    } cases[] = {
        {"circle", [](Image& i) { fill_circle(i, 12, 9, 7, RED); }, [](Mask& m) { fill_circle(m, 12, 9, 7); }},
        {"circle past the corner", [](Image& i) { fill_circle(i, 31, 19, 9, RED); }, [](Mask& m) { fill_circle(m, 31, 19, 9); }},
        {"ellipse", [](Image& i) { fill_ellipse(i, {3, 4, 21, 11}, RED); }, [](Mask& m) { fill_ellipse(m, {3, 4, 21, 11}); }},
        {"ellipse cut at the left", [](Image& i) { fill_ellipse(i, {-9, 6, 20, 30}, RED); }, [](Mask& m) { fill_ellipse(m, {-9, 6, 20, 30}); }},
        {"polygon cut at two edges", [&](Image& i) { fill_polygon(i, wing, RED); }, [&](Mask& m) { fill_polygon(m, wing); }},
        {"thin triangle", [&](Image& i) { fill_polygon(i, ear, RED); }, [&](Mask& m) { fill_polygon(m, ear); }},
        {"off the canvas", [&](Image& i) { fill_polygon(i, away, RED); }, [&](Mask& m) { fill_polygon(m, away); }},
    };
    for (const auto& c : cases) {
        Image img(34, 22);
        c.on_image(img);
        Mask m;
        m.reset(34, 22);
        c.on_mask(m);
        ASSERT_EQ(m.alpha.size(), size_t(34 * 22)) << c.name;
        int covered = 0;
        for (int y = 0; y < 22; ++y)
            for (int x = 0; x < 34; ++x) {
                ASSERT_EQ(m.row(y)[x], img.at(x, y).a) << c.name << " at " << x << "," << y;
                covered += m.row(y)[x] != 0;
            }
        if (std::string(c.name) != "off the canvas") {
            EXPECT_GT(covered, 10) << c.name;
        }
    }
    // reset() clears what was drawn and takes a new size.
    Mask m;
    m.reset(8, 8);
    fill_circle(m, 4, 4, 3);
    m.reset(5, 3);
    EXPECT_EQ(m.alpha, std::vector<uint8_t>(15, 0));
}

// A mask shrunk by four has the alphas smooth scaling gives a sprite of those alphas shrunk by
// four, any alphas, not only a shape's 0 and 255.
TEST(Fills, ShrinkByFourRoundsAsSmoothScaling) {
    Rng rng(5);
    for (const auto& [w, h] : {std::pair{4, 4}, {36, 12}, {684, 228}}) {
        Mask big;
        big.reset(w, h);
        Image sprite(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t a = rng.next_u32() % 3 == 0 ? 255 : uint8_t(rng.next_u32());
                big.alpha[size_t(y) * w + x] = a;
                fill_pixel(sprite, x, y, Rgba(6, 5, 10, a));
            }
        Mask small;
        small.color = {6, 5, 10};
        small.runs = {{0, 1}};  // left from before: every row is whole after
        shrink4(small, big);
        const Image expected = smooth_scale(sprite, w / 4, h / 4);
        ASSERT_EQ(small.w, w / 4);
        ASSERT_EQ(small.h, h / 4);
        EXPECT_TRUE(small.runs.empty() && small.first_run.empty());
        EXPECT_EQ(small.color, (Rgb{6, 5, 10}));
        for (int y = 0; y < h / 4; ++y)
            for (int x = 0; x < w / 4; ++x) ASSERT_EQ(small.row(y)[x], expected.at(x, y).a) << w << "x" << h << " at " << x << "," << y;
    }
}

struct BlendCase {
    const char* name;
    Rgba dst;
    bool dst_opaque;
    Rgba src;
    int sprite_alpha;
    Rgba expect;
};

const BlendCase BLENDS[] = {
    {"opaque target, opaque pixel", {10, 20, 30, 255}, true, {200, 100, 50, 255}, 255, {200, 100, 50, 255}},
    {"opaque target, half alpha", {0, 0, 0, 255}, true, {255, 255, 255, 128}, 255, {128, 128, 128, 255}},
    {"opaque target, transparent pixel", {9, 9, 9, 255}, true, {255, 255, 255, 0}, 255, {9, 9, 9, 255}},
    {"opaque target, sprite-wide alpha", {0, 0, 0, 255}, true, {255, 255, 255, 255}, 51, {51, 51, 51, 255}},
    {"sprite-wide alpha multiplies pixel alpha", {0, 0, 0, 255}, true, {255, 255, 255, 128}, 128, {64, 64, 64, 255}},
    {"sprite-wide alpha 0 leaves target", {7, 7, 7, 255}, true, {255, 255, 255, 255}, 0, {7, 7, 7, 255}},
    {"sprite onto transparent copies", {0, 0, 0, 0}, false, {200, 100, 50, 77}, 255, {200, 100, 50, 77}},
    {"sprite onto transparent with wide alpha", {0, 0, 0, 0}, false, {200, 100, 50, 200}, 128, {200, 100, 50, 100}},
    {"transparent source leaves sprite", {1, 2, 3, 40}, false, {200, 100, 50, 0}, 255, {1, 2, 3, 40}},
    {"same colour combines alphas", {168, 172, 184, 100}, false, {168, 172, 184, 100}, 255, {168, 172, 184, 161}},
    {"same colour, full over half", {5, 6, 7, 128}, false, {5, 6, 7, 255}, 255, {5, 6, 7, 255}},
    {"different colours blend over", {0, 0, 0, 255}, false, {255, 255, 255, 128}, 255, {128, 128, 128, 255}},
};

void PrintTo(const BlendCase& c, std::ostream* os) { *os << c.name; }

class Blends : public ::testing::TestWithParam<BlendCase> {};

TEST_P(Blends, FollowTheAlphaRules) {
    const BlendCase& c = GetParam();
    Image dst(3, 3, c.dst_opaque);
    dst.clear(c.dst);
    blit(dst, sprite_filled(1, 1, c.src), 1, 1, c.sprite_alpha);
    EXPECT_EQ(dst.at(1, 1), c.expect);
    EXPECT_EQ(dst.at(0, 0), c.dst);
}

INSTANTIATE_TEST_SUITE_P(Raster, Blends, ::testing::ValuesIn(BLENDS), [](const auto& info) {
    std::string name;
    for (char c : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
});

TEST(Blit, ClipsOnEverySide) {
    const Rect places[] = {{-2, -2, 0, 0}, {3, -1, 0, 0}, {-1, 3, 0, 0}, {3, 3, 0, 0}, {-4, 0, 0, 0}, {5, 5, 0, 0}};
    const int expect[] = {4, 6, 6, 4, 0, 0};
    for (size_t i = 0; i < std::size(places); ++i) {
        Image dst(5, 5);
        blit(dst, sprite_filled(4, 4, RED), places[i].x, places[i].y);
        EXPECT_EQ(count_alpha(dst), expect[i]) << i;
    }
}

TEST(Blit, OpaqueImageIsCopied) {
    Image dst(4, 4);
    Image src(2, 2, true);
    src.clear({1, 2, 3, 255});
    blit(dst, src, 1, 1);
    EXPECT_EQ(dst.at(1, 1), Rgba(1, 2, 3, 255));
}

TEST(Blit, SpriteWideAlphaLeavesTheSpriteUnchanged) {
    Image src = sprite_filled(2, 2, Rgba(9, 9, 9, 200));
    Image dst(2, 2, true);
    blit(dst, src, 0, 0, 10);
    EXPECT_EQ(src.at(0, 0), Rgba(9, 9, 9, 200));
}

TEST(Blend, RoundingIsExactForEveryAlpha) {
    for (int a = 0; a < 256; ++a)
        for (int s : {0, 1, 127, 128, 254, 255})
            for (int d : {0, 3, 128, 255}) {
                Image dst(1, 1, true);
                dst.clear(Rgba(uint8_t(d), 0, 0, 255));
                blit(dst, sprite_filled(1, 1, Rgba(uint8_t(s), 0, 0, uint8_t(a))), 0, 0);
                ASSERT_EQ(dst.at(0, 0).r, (s * a + d * (255 - a) + 127) / 255) << a << " " << s << " " << d;
            }
}

// A one-coloured sprite blitted from its mask: the sprite's own pixels on either kind of
// target, wherever it lands, also where its rows have long clear stretches (stepped over, not
// blended through) cut by the target's edge; a sprite of two visible colours has no mask. The
// sprite rebuilt from the mask shows the same pixels.
TEST(Mask, BlitsAsTheSpriteItCameFrom) {
    Rng rng(5);
    Image sprite(137, 9);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 137; ++x) {
            const bool clear = (y % 2 == 1 && x >= 30 && x < 110) || (y == 4 && x < 70) || rng.next_u32() % 5 == 0;
            const uint8_t a = uint8_t(clear ? 0 : rng.next_u32());
            // Transparent pixels may hold any colour: nothing of them is ever seen.
            sprite.row(y)[x] = a ? pack(Rgba(168, 172, 184, a)) : rng.next_u32() & 0x00ffffffu;
        }
    const std::optional<Mask> m = mask_of(sprite);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->color, Rgb(168, 172, 184));
    // And the sprite a mask stands for: every visible pixel as it was, nothing where none was.
    const Image back = image_of(*m);
    ASSERT_EQ(back.width(), 137);
    ASSERT_EQ(back.height(), 9);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 137; ++x) {
            const uint32_t was = sprite.row(y)[x];
            ASSERT_EQ(back.row(y)[x], (was >> 24) != 0 ? was : 0u) << x << "," << y;
        }
    for (const bool opaque : {true, false})
        for (const auto& [x, y, alpha] : {std::tuple{0, 0, 255}, {-5, 3, 255}, {20, -4, 90}, {-30, 6, 1}, {-75, 1, 200}, {-100, 0, 255}, {50, 0, 255}}) {
            Image a(90, 12, opaque), b(90, 12, opaque);
            for (int j = 0; j < 12; ++j)
                for (int i = 0; i < 90; ++i) a.row(j)[i] = b.row(j)[i] = rng.next_u32() | (opaque ? 0xff000000u : 0);
            blit(a, sprite, x, y, alpha);
            blit_mask(b, *m, x, y, alpha);
            for (int j = 0; j < 12; ++j)
                for (int i = 0; i < 90; ++i) ASSERT_EQ(b.row(j)[i], a.row(j)[i]) << x << "," << y << " opaque " << opaque;
        }
    // A dense sprite, blended row by row in whole (no runs), several rows in one call.
    Image dense(53, 21);
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 53; ++x) dense.row(y)[x] = pack(Rgba(255, 166, 66, uint8_t(1 + rng.next_u32() % 255)));
    const std::optional<Mask> dm = mask_of(dense);
    ASSERT_TRUE(dm);
    EXPECT_TRUE(dm->first_run.empty());
    for (const auto& [x, y, alpha] : {std::tuple{0, 0, 255}, {-7, 3, 77}, {40, -9, 255}, {-20, -2, 140}}) {
        Image a(60, 24, true), b(60, 24, true);
        for (int j = 0; j < 24; ++j)
            for (int i = 0; i < 60; ++i) a.row(j)[i] = b.row(j)[i] = rng.next_u32() | 0xff000000u;
        blit(a, dense, x, y, alpha);
        blit_mask(b, *dm, x, y, alpha);
        for (int j = 0; j < 24; ++j)
            for (int i = 0; i < 60; ++i) ASSERT_EQ(b.row(j)[i], a.row(j)[i]) << "dense " << x << "," << y << " at " << i << "," << j;
    }
    fill_pixel(sprite, 3, 3, Rgba(168, 172, 185, 1));
    EXPECT_FALSE(mask_of(sprite));
    EXPECT_FALSE(mask_of(Image(2, 2, true)));
}

TEST(Multiply, ScalesEveryChannelIncludingAlpha) {
    const struct {
        Rgba dst, src, expect;
    } cases[] = {
        {{200, 100, 50, 255}, {255, 255, 255, 128}, {200, 100, 50, 128}},
        {{200, 100, 50, 200}, {255, 255, 255, 0}, {200, 100, 50, 0}},
        {{200, 100, 50, 200}, {128, 0, 255, 255}, {100, 0, 50, 200}},
    };
    for (const auto& c : cases) {
        Image dst = sprite_filled(2, 2, c.dst);
        blit_multiply(dst, sprite_filled(1, 1, c.src), 1, 1);
        EXPECT_EQ(dst.at(1, 1), c.expect);
        EXPECT_EQ(dst.at(0, 0), c.dst);
    }
}

TEST(Rotate, SizesKeepCentreAndTurnCounterClockwise) {
    const struct {
        int w, h;
        double deg;
        int ew, eh;
    } cases[] = {
        {9, 6, 0, 9, 6}, {9, 6, 90, 6, 9}, {9, 6, 180, 9, 6}, {9, 6, -90, 6, 9},
        {10, 10, 45, 15, 15}, {100, 50, 0.9, 101, 52}, {1, 1, 30, 2, 2},
    };
    for (const auto& c : cases) {
        const Image r = rotate(sprite_filled(c.w, c.h, RED), c.deg);
        EXPECT_EQ(r.width(), c.ew) << c.deg;
        EXPECT_EQ(r.height(), c.eh) << c.deg;
    }
    // A mark at the right end of a bar ends up at the top after a quarter turn to the left.
    Image bar = sprite_filled(9, 3, Rgba(0, 0, 255, 255));
    fill_pixel(bar, 8, 1, RED);
    const Image up = rotate(bar, 90);
    EXPECT_EQ(up.at(1, 0), RED);
    const Image down = rotate(bar, -90);
    EXPECT_EQ(down.at(1, 8), RED);
}

TEST(Rotate, CornersAreTransparentAndZeroIsACopy) {
    Image src = sprite_filled(20, 10, RED);
    fill_pixel(src, 3, 7, Rgba(1, 2, 3, 4));
    const Image same = rotate(src, 0);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) ASSERT_EQ(same.at(x, y), src.at(x, y));
    const Image turned = rotate(src, 30);
    EXPECT_EQ(turned.at(0, 0), CLEAR);
    EXPECT_EQ(turned.at(turned.width() - 1, turned.height() - 1), CLEAR);
    EXPECT_EQ(turned.at(turned.width() / 2, turned.height() / 2), RED);
}

// The filtered turn: copies where its samples fall on pixel centres, keeps a flat colour exact
// however alpha varies (transparent neighbours never darken it), and gives turned edges
// partial coverage where the nearest turn has only 0 or 255.
TEST(SmoothRotate, CopiesOnCentresKeepsColourAndSoftensEdges) {
    Image pattern(12, 12);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) fill_pixel(pattern, x, y, Rgba(uint8_t(x * 20), uint8_t(y * 20), uint8_t(x ^ y), uint8_t(40 + 17 * ((x + y) % 13))));
    // A turn of 0 and a quarter turn of a square: every sample on a pixel centre.
    const Image same = smooth_rotate(pattern, 0);
    const Image quarter = smooth_rotate(pattern, 90), nearest = rotate(pattern, 90);
    ASSERT_EQ(same.width(), 12);
    ASSERT_EQ(quarter.width(), 12);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) {
            ASSERT_EQ(same.at(x, y), pattern.at(x, y)) << x << "," << y;
            ASSERT_EQ(quarter.at(x, y), nearest.at(x, y)) << x << "," << y;
        }
    // A red sprite with a row of alphas from 0 up, turned by odd angles: every visible pixel
    // stays exactly red, its rim is partly covered and its middle opaque.
    const struct {
        double deg;
        int w, h;
        Rgba expect_colour;
        int min_a, max_a;
    } flat[] = {{0.9, 40, 30, RED, 1, 254}, {30, 20, 10, RED, 1, 254}, {-137, 17, 23, RED, 1, 254}};
    for (const auto& c : flat) {
        Image src = sprite_filled(c.w, c.h, RED);
        for (int x = 0; x < c.w; ++x) fill_pixel(src, x, c.h / 2, Rgba(255, 0, 0, uint8_t(x * 6)));
        const Image turned = smooth_rotate(src, c.deg);
        int soft = 0;
        for (int y = 0; y < turned.height(); ++y)
            for (int x = 0; x < turned.width(); ++x) {
                const Rgba p = turned.at(x, y);
                if (p.a == 0) continue;
                ASSERT_EQ(Rgba(p.r, p.g, p.b, 255), c.expect_colour) << c.deg << " at " << x << "," << y;
                soft += p.a >= c.min_a && p.a <= c.max_a;
            }
        EXPECT_GT(soft, c.w + c.h) << c.deg << ": an edge of partly covered pixels";
        EXPECT_EQ(turned.at(turned.width() / 2, turned.height() / 2 - 2).a, 255) << c.deg;
    }
    Image two(2, 1);
    fill_pixel(two, 0, 0, RED);
    fill_pixel(two, 1, 0, Rgba(0, 0, 255, 255));
    // Turned by 180°, samples again on centres: the pixels swap exactly.
    const Image back = smooth_rotate(two, 180);
    EXPECT_EQ(back.at(0, 0), Rgba(0, 0, 255, 255));
    EXPECT_EQ(back.at(1, 0), RED);
}

// The filtered turn against its formula written out plainly (every sample the alpha-weighted
// sum and a division), on pixels of their own colour in blocks of one alpha, as a feathered
// patch is, in alphas that differ from pixel to pixel, and opaque: the shortcuts for neighbours
// of one alpha and the division by a reciprocal give the same bytes.
Rgba smooth_sample_by_formula(const Image& src, int64_t sx, int64_t sy) {
    const int64_t u = sx - 32768, v = sy - 32768;
    const int64_t x0 = u >> 16, y0 = v >> 16;
    const uint64_t fx = uint64_t(u >> 8) & 255u, fy = uint64_t(v >> 8) & 255u;
    uint64_t sa = 0, sc[3] = {};
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            const int64_t x = x0 + i, y = y0 + j;
            if (x < 0 || y < 0 || x >= src.width() || y >= src.height()) continue;
            const Rgba p = src.at(int(x), int(y));
            const uint64_t w = (i ? fx : 256 - fx) * (j ? fy : 256 - fy) * (src.opaque() ? 255u : p.a);
            sa += w;
            sc[0] += w * p.r, sc[1] += w * p.g, sc[2] += w * p.b;
        }
    const uint64_t a = (sa + 32768) >> 16;
    if (a == 0) return CLEAR;
    auto c = [&](int k) { return uint8_t((sc[k] + sa / 2) / sa); };
    return Rgba(c(0), c(1), c(2), uint8_t(a));
}

TEST(SmoothRotate, EverySampleAsTheFormulaGives) {
    Rng rng(31);
    enum Alphas { Rings, Each, Opaque };
    for (const Alphas alphas : {Rings, Each, Opaque})
        for (const double deg : {0.9, -0.37, 0.0123, 17.0, -95.5}) {
            Image src(37, 29, alphas == Opaque);
            const auto byte = [&] { return uint8_t(rng.uniform(0, 256)); };
            for (int y = 0; y < src.height(); ++y)
                for (int x = 0; x < src.width(); ++x) {
                    const int ring = std::min({x, y, src.width() - 1 - x, src.height() - 1 - y}) / 3;
                    const uint8_t a = alphas == Rings ? uint8_t(std::min(255, ring * 60)) : alphas == Each ? byte() : 255;
                    fill_pixel(src, x, y, Rgba(byte(), byte(), byte(), a));
                }
            const Image turned = smooth_rotate(src, deg);
            const double rad = deg * M_PI / 180;
            const int64_t C = std::llround(std::cos(rad) * 65536), S = std::llround(std::sin(rad) * 65536);
            for (int j = 0; j < turned.height(); ++j)
                for (int i = 0; i < turned.width(); ++i) {
                    const int64_t xh = 2 * i + 1 - turned.width(), yh = 2 * j + 1 - turned.height();
                    const int64_t sx = ((xh * C - yh * S) >> 1) + int64_t(src.width()) * 32768;
                    const int64_t sy = ((xh * S + yh * C) >> 1) + int64_t(src.height()) * 32768;
                    ASSERT_EQ(turned.at(i, j), smooth_sample_by_formula(src, sx, sy)) << deg << " at " << i << "," << j;
                }
        }
}

// The vector path of the filtered turn gives the scalar path's bytes, over sprites of one
// alpha, of rings of alphas, of alphas that differ pixel by pixel, opaque, and turns that carry
// whole groups of samples past the sprite's edge.
TEST(SmoothRotate, VectorPathGivesTheScalarBytes) {
    if (!cpu_has_avx2()) GTEST_SKIP() << "no AVX2 here";
    Rng rng(4);
    const auto byte = [&] { return uint8_t(rng.uniform(0, 256)); };
    for (int kind = 0; kind < 4; ++kind)
        for (const double deg : {0.0, 0.9, -0.61, 3.3, 45.0, -170.2}) {
            Image src(61 + kind, 47, kind == 3);
            for (int y = 0; y < src.height(); ++y)
                for (int x = 0; x < src.width(); ++x) {
                    const int ring = std::min({x, y, src.width() - 1 - x, src.height() - 1 - y}) / 2;
                    const uint8_t a = kind == 0 ? 200 : kind == 1 ? uint8_t(std::min(255, ring * 23)) : kind == 2 ? byte() : 255;
                    fill_pixel(src, x, y, Rgba(byte(), byte(), byte(), a));
                }
            const Image scalar = smooth_rotate_on(InstructionSet::Scalar, src, deg), vector = smooth_rotate_on(InstructionSet::Avx2, src, deg);
            ASSERT_EQ(vector.width(), scalar.width());
            ASSERT_EQ(vector.height(), scalar.height());
            for (int y = 0; y < scalar.height(); ++y)
                for (int x = 0; x < scalar.width(); ++x) ASSERT_EQ(vector.at(x, y), scalar.at(x, y)) << kind << " " << deg << " at " << x << "," << y;
        }
}

// Hand-computed resamples: growing is centre-aligned bilinear, shrinking averages areas.
TEST(SmoothScale, GrowsBilinearAndShrinksByArea) {
    Image src(2, 1);
    fill_pixel(src, 0, 0, Rgba(0, 0, 0, 255));
    fill_pixel(src, 1, 0, Rgba(100, 0, 0, 255));
    const Image up = smooth_scale(src, 4, 1);
    const int expect_up[] = {0, 25, 75, 100};
    for (int x = 0; x < 4; ++x) EXPECT_EQ(up.at(x, 0).r, expect_up[x]) << x;

    Image row(3, 1);
    fill_pixel(row, 0, 0, Rgba(0, 0, 0, 255));
    fill_pixel(row, 1, 0, Rgba(90, 0, 0, 255));
    fill_pixel(row, 2, 0, Rgba(180, 0, 0, 255));
    const Image down = smooth_scale(row, 2, 1);
    EXPECT_EQ(down.at(0, 0).r, 30);   // (0 + 0.5·90) / 1.5
    EXPECT_EQ(down.at(1, 0).r, 150);  // (0.5·90 + 180) / 1.5
    const Image col = smooth_scale(row, 3, 2);
    EXPECT_EQ(col.at(2, 1).r, 180);
}

TEST(SmoothScale, FlatStaysFlatAtAnySize) {
    const Rgba c(37, 201, 3, 119);
    const Image src = sprite_filled(17, 11, c);
    for (auto [w, h] : {std::pair{1, 1}, {5, 3}, {17, 11}, {40, 7}, {3, 90}, {123, 77}}) {
        const Image out = smooth_scale(src, w, h);
        ASSERT_EQ(out.width(), w);
        ASSERT_EQ(out.height(), h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) ASSERT_EQ(out.at(x, y), c) << w << "x" << h;
    }
}

TEST(SmoothScale, SameSizeIsACopyAndViewsAreRespected) {
    Image big(8, 8, true);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) fill_pixel(big, x, y, Rgba(uint8_t(x * 30), uint8_t(y * 30), 0, 255));
    const Image v = big.view({2, 3, 4, 4});
    const Image same = smooth_scale(v, 4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) ASSERT_EQ(same.at(x, y), v.at(x, y));
    EXPECT_TRUE(same.opaque());
}

TEST(Scale, RepeatsPixels) {
    Image col(1, 4);
    for (int k = 0; k < 4; ++k) fill_pixel(col, 0, k, Rgba(255, 255, 255, uint8_t(k * 80)));
    const Image wide = scale(col, 5, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 5; ++x) ASSERT_EQ(wide.at(x, y).a, (y / 2) * 80);
}

}  // namespace
}  // namespace dw

namespace dw {
namespace {

Image noise(Rng& rng, int w, int h) {
    Image img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.row(y)[x] = rng.next_u32();
    return img;
}

// The vector blend paths give exactly the scalar path's bytes, at every length and alpha.
TEST(InstructionSets, VectorPathsEqualTheScalarPath) {
    std::vector<InstructionSet> paths = {InstructionSet::Sse2};
    if (cpu_has_avx2()) paths.push_back(InstructionSet::Avx2);
    if (cpu_has_avx512()) paths.push_back(InstructionSet::Avx512);
    Rng rng(99);
    for (int n : {0, 1, 3, 4, 5, 8, 9, 15, 16, 17, 24, 31, 32, 33, 47, 48, 100, 255, 256, 257, 700}) {
        std::vector<uint32_t> src(static_cast<size_t>(n)), dst(static_cast<size_t>(n));
        for (int round = 0; round < 40; ++round) {
            for (int i = 0; i < n; ++i) {
                src[size_t(i)] = rng.next_u32();
                // Runs of fully transparent and fully opaque pixels exercise the skips.
                if (round % 3 == 0 && i % 5 < 3) src[size_t(i)] &= 0x00ffffffu;
                if (round % 4 == 1 && i % 3 == 0) src[size_t(i)] |= 0xff000000u;
                // Whole blocks of sixteen and of eight transparent pixels, beside blocks with some alpha.
                if (round % 5 == 2 && (i / 8) % 3 != 1) src[size_t(i)] &= 0x00ffffffu;
                // Alphas so faint that a sprite-wide alpha takes them to nothing.
                if (round % 7 == 3) src[size_t(i)] &= 0x01ffffffu;
                dst[size_t(i)] = rng.next_u32() | 0xff000000u;
            }
            for (int alpha : {255, 0, 1, 12, 128, 254}) {
                auto expect = dst;
                blend_row_over_opaque(InstructionSet::Scalar, expect.data(), src.data(), n, alpha);
                for (InstructionSet p : paths) {
                    auto got = dst;
                    blend_row_over_opaque(p, got.data(), src.data(), n, alpha);
                    ASSERT_EQ(got, expect) << "n=" << n << " alpha=" << alpha << " path=" << int(p);
                }
                // A mask row: the same alphas in one colour, against that colour's sprite row.
                std::vector<uint8_t> mask(static_cast<size_t>(n));
                std::vector<uint32_t> tinted(static_cast<size_t>(n));
                const Rgb tint{168, 172, uint8_t(round * 6)};
                for (int i = 0; i < n; ++i) {
                    mask[size_t(i)] = uint8_t(src[size_t(i)] >> 24);
                    tinted[size_t(i)] = pack(Rgba(tint, mask[size_t(i)]));
                }
                auto expect_mask = dst;
                blend_row_over_opaque(InstructionSet::Scalar, expect_mask.data(), tinted.data(), n, alpha);
                paths.insert(paths.begin(), InstructionSet::Scalar);
                for (InstructionSet p : paths) {
                    auto got = dst;
                    blend_mask_row_over_opaque(p, got.data(), mask.data(), tint, n, alpha);
                    ASSERT_EQ(got, expect_mask) << "mask n=" << n << " alpha=" << alpha << " path=" << int(p);
                    // Restored from another opaque row in the same pass: that row, then the blend.
                    std::vector<uint32_t> under(dst.size()), expect_from(dst.size());
                    for (size_t i = 0; i < dst.size(); ++i) under[i] = dst[i] ^ 0x005aa5c3u;
                    expect_from = under;
                    blend_mask_row_over_opaque(InstructionSet::Scalar, expect_from.data(), mask.data(), tint, n, alpha);
                    got = dst;
                    blend_mask_row_from(p, got.data(), under.data(), mask.data(), tint, n, alpha);
                    ASSERT_EQ(got, expect_from) << "mask from n=" << n << " alpha=" << alpha << " path=" << int(p);
                }
                paths.erase(paths.begin());
            }
        }
    }
}


// The vector scaling paths give exactly the plain formula's bytes: growing, shrinking slightly
// (the pair kernels), shrinking a lot, mixed, tiny sources, tails shorter than a vector, views.
TEST(ScalePaths, VectorPathsEqualThePlainFormula) {
    std::vector<InstructionSet> paths = {InstructionSet::Sse2};
    if (cpu_has_avx2()) paths.push_back(InstructionSet::Avx2);
    Rng rng(7);
    const Image big = noise(rng, 90, 70);
    struct Case {
        int sw, sh, w, h;
    };
    const Case cases[] = {{40, 30, 41, 33}, {40, 30, 97, 61}, {40, 30, 39, 29}, {40, 30, 23, 17}, {40, 30, 7, 3},
                          {40, 30, 55, 12}, {40, 30, 12, 55}, {1, 1, 9, 9},     {2, 5, 17, 4},   {1, 6, 16, 6},
                          {3, 3, 2, 2},     {33, 1, 40, 1},   {64, 8, 65, 8},   {37, 9, 36, 10},
                          // Shrinking by up to about three (the quad kernels), down to four pixels.
                          {80, 4, 53, 4},   {64, 3, 30, 3},   {85, 2, 29, 2},   {50, 3, 17, 5},  {4, 2, 3, 2},  {9, 1, 4, 1},
                          // Grown past 16384 outputs: output 13666's second weight rounds up to
                          // the whole 2^14, across and down.
                          {3, 2, 16400, 2}, {3, 3, 8, 16400}};
    for (const Case& c : cases) {
        const Image src = noise(rng, c.sw, c.sh);
        const Image expect = smooth_scale_on(InstructionSet::Scalar, src, c.w, c.h);
        const Image part = big.view({5, 3, c.sw, c.sh});
        const Image expect_part = smooth_scale_on(InstructionSet::Scalar, part, c.w, c.h);
        for (InstructionSet p : paths) {
            const Image got = smooth_scale_on(p, src, c.w, c.h), got_part = smooth_scale_on(p, part, c.w, c.h);
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x) {
                    ASSERT_EQ(got.row(y)[x], expect.row(y)[x]) << c.sw << "x" << c.sh << " to " << c.w << "x" << c.h << " path " << int(p) << " at " << x << "," << y;
                    ASSERT_EQ(got_part.row(y)[x], expect_part.row(y)[x]) << "view " << c.sw << "x" << c.sh << " path " << int(p);
                }
        }
    }
}

// A scaler that keeps the image's rows resampled across, started again on views of the same
// image as a zoom moves its crop (the same columns with other rows, other columns, another
// width, the same view again, then a view of another image at the same place), gives each view
// smooth_scale()'s pixels.
TEST(SmoothScaler, RowsKeptAcrossStartsGiveEachViewsScale) {
    Rng rng(47);
    const Image big = noise(rng, 90, 70), other = noise(rng, 90, 70);
    const struct {
        const Image* image;
        Rect view;
        int w, h;
    } steps[] = {{&big, {5, 10, 60, 40}, 73, 45}, {&big, {5, 9, 60, 42}, 73, 45}, {&big, {5, 12, 60, 37}, 73, 45},
                 {&big, {5, 12, 60, 37}, 73, 45}, {&big, {4, 12, 62, 37}, 73, 45}, {&big, {4, 0, 62, 70}, 73, 30},
                 {&big, {4, 3, 62, 40}, 51, 45},  {&other, {4, 3, 62, 40}, 51, 45}, {&big, {0, 0, 90, 70}, 90, 33}};
    SmoothScaler scaler;
    for (const auto& s : steps) {
        const Image src = s.image->view(s.view);
        scaler.start(src, s.w, s.h, s.view.y, s.image->height());
        Image got(s.w, s.h);
        scaler.rows_into(got, {0, s.h / 3, s.w, s.h});
        scaler.rows_into(got, {0, 0, s.w, s.h / 3});
        const Image expect = smooth_scale(src, s.w, s.h);
        for (int y = 0; y < s.h; ++y)
            for (int x = 0; x < s.w; ++x)
                ASSERT_EQ(got.row(y)[x], expect.row(y)[x]) << s.view.x << "," << s.view.y << " " << s.view.w << "x" << s.view.h << " to "
                                                           << s.w << "x" << s.h << " at " << x << "," << y;
    }
}

// A scale taken a part at a time gives smooth_scale()'s pixels in every part: bands in order,
// bands backwards, single rows, narrow columns, parts reaching outside the result.
TEST(SmoothScaler, PartsEqualTheWholeScale) {
    Rng rng(31);
    const Image big = noise(rng, 90, 70);
    struct Case {
        int sw, sh, w, h;
    };
    const Case cases[] = {{40, 30, 41, 33}, {40, 30, 97, 61}, {40, 30, 39, 29}, {40, 30, 23, 17}, {40, 30, 55, 12},
                          {40, 30, 40, 61}, {40, 30, 97, 30}, {40, 30, 40, 30}, {1, 6, 16, 6},   {80, 4, 53, 9}};
    for (const Case& c : cases)
        for (const Image& src : {noise(rng, c.sw, c.sh), big.view({7, 2, c.sw, c.sh})}) {
            const Image expect = smooth_scale(src, c.w, c.h);
            SmoothScaler scaler;
            scaler.start(src, c.w, c.h);
            const std::vector<std::vector<Rect>> orders = {
                {{0, 0, c.w, 5}, {0, 5, c.w, 7}, {0, 12, c.w, c.h}},
                {{0, c.h / 2, c.w, c.h}, {0, 0, c.w, c.h / 2}},
                {{0, 3, c.w, 1}, {0, 1, c.w, 1}, {0, 2, c.w, 1}, {0, 0, c.w, 1}, {0, 4, c.w, c.h}},
                {{3, 0, 9, c.h}, {-5, -5, 8, c.h + 10}, {12, 0, c.w, c.h}, {0, 0, 3, c.h}},
            };
            for (const auto& parts : orders) {
                Image got(c.w, c.h);
                for (const Rect& part : parts) scaler.rows_into(got, part);
                for (int y = 0; y < c.h; ++y)
                    for (int x = 0; x < c.w; ++x)
                        ASSERT_EQ(got.row(y)[x], expect.row(y)[x])
                            << c.sw << "x" << c.sh << " to " << c.w << "x" << c.h << " at " << x << "," << y;
            }
            // The target's clip holds.
            Image clipped(c.w, c.h);
            clipped.set_clip({2, 1, 5, 3});
            scaler.rows_into(clipped, {0, 0, c.w, c.h});
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x) {
                    const bool inside = x >= 2 && x < 7 && y >= 1 && y < 4;
                    ASSERT_EQ(clipped.row(y)[x], inside ? expect.row(y)[x] : 0u) << x << "," << y;
                }
            // A twin gets the same pixels, inside both its clip and the part asked for alone,
            // whatever clip the target has.
            const struct {
                Rect dst_clip, twin_clip, part;
            } twins[] = {{{0, 0, c.w, c.h}, {0, 0, c.w, c.h}, {0, 0, c.w, c.h}},
                         {{0, 0, c.w, c.h}, {3, 2, 6, 4}, {0, 0, c.w, c.h}},
                         {{1, 0, 9, c.h}, {4, 1, c.w, 5}, {0, 1, c.w, 3}},
                         {{0, 0, c.w, c.h}, {0, 9, c.w, 1}, {0, 0, c.w, 4}}};
            for (const auto& tw : twins) {
                Image got(c.w, c.h), twin(c.w, c.h);
                got.set_clip(tw.dst_clip);
                twin.set_clip(tw.twin_clip);
                scaler.rows_into(got, tw.part, &twin);
                const Rect in = intersect(intersect(intersect(tw.part, tw.dst_clip), tw.twin_clip), {0, 0, c.w, c.h});
                for (int y = 0; y < c.h; ++y)
                    for (int x = 0; x < c.w; ++x) {
                        const bool inside = x >= in.x && x < in.x + in.w && y >= in.y && y < in.y + in.h;
                        ASSERT_EQ(twin.row(y)[x], inside ? expect.row(y)[x] : 0u) << "twin " << x << "," << y;
                    }
            }
        }
}

// Row copies of every length, from any offset, give exactly the source's pixels and leave the
// pixels around them.
TEST(CopyRow, CopiesExactlyTheRow) {
    Rng rng(5);
    std::vector<uint32_t> src(2200);
    for (uint32_t& p : src) p = rng.next_u32();
    for (const int n : {0, 1, 7, 8, 9, 31, 32, 33, 300, 1024, 1025, 1031, 1032, 1033, 1055, 1056, 1057, 1063, 1064, 2000}) {
        for (const int off : {0, 1, 3}) {
            std::vector<uint32_t> dst(2200, 0xdeadbeefu);
            copy_row(dst.data() + off, src.data() + 2 * off, n);
            for (int i = 0; i < 2200; ++i) {
                const bool inside = i >= off && i < off + n;
                ASSERT_EQ(dst[size_t(i)], inside ? src[size_t(i + off)] : 0xdeadbeefu) << "n " << n << " off " << off << " at " << i;
            }
        }
    }
}

}  // namespace
}  // namespace dw
