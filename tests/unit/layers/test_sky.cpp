// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The sky: the glow disc's stepped profile, the moon glow's swell and centring, and the stars'
// layout, twinkle, moon exclusion and overlay semantics.
#include "layers/sky/moon_glow.hpp"
#include "layers/sky/twinkle.hpp"
#include "layers/soft_disc.hpp"

#include "layer_test.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

namespace dw {
namespace {

// A painting of one flat colour, so a screen shows only what the layers add.
Plate flat_plate(int pw, int ph, int w, int h, Rgba c = {20, 24, 40, 255}) {
    Image img(pw, ph, true);
    img.clear(c);
    return Plate(img, w, h);
}

TEST(SoftDisc, RingAlphasOfAPeak100DiscFromTheRimInward) {
    // R = 280: ring i has radius 10·i, so the pixel whose centre is 10·i − 4.5 from the middle
    // lies in ring i alone.
    const int expected[28] = {2, 2, 3, 4, 6, 8, 10, 12, 15, 18, 21, 24, 27, 31,
                              34, 38, 42, 47, 51, 55, 60, 65, 69, 74, 80, 85, 90, 96};
    const Rgb colour{255, 243, 208};
    const Image disc = soft_disc(graphics(), 280, colour, 100);
    ASSERT_EQ(disc.width(), 560);
    for (int k = 0; k < 28; ++k) {
        const int i = 28 - k, x = 280 + 10 * i - 5;
        EXPECT_EQ(disc.at(x, 280), Rgba(colour, uint8_t(expected[k]))) << "ring " << i;
        EXPECT_EQ(disc.at(559 - x, 279), Rgba(colour, uint8_t(expected[k]))) << "ring " << i << ", mirrored";
    }
    EXPECT_EQ(disc.at(0, 0), Rgba()) << "corners stay transparent";
    EXPECT_EQ(disc.at(559, 559), Rgba());
}

TEST(SoftDisc, SizeAndInnermostAlpha) {
    const struct {
        double radius;
        int peak, side, centre_alpha;
    } cases[] = {
        {0, 100, 4, 96},      // below 2: R = 2
        {-5, 100, 4, 96},     //
        {1.99, 100, 4, 96},   //
        {2, 100, 4, 96},      //
        {7.9, 100, 14, 96},   // truncated, not rounded
        {100.5, 110, 200, 105},
        {50, 1000, 100, 255},  // capped
    };
    for (const auto& c : cases) {
        const Image disc = soft_disc(graphics(), c.radius, {10, 20, 30}, c.peak);
        EXPECT_EQ(disc.width(), c.side) << c.radius;
        EXPECT_EQ(disc.height(), c.side) << c.radius;
        EXPECT_EQ(disc.at(c.side / 2, c.side / 2).a, c.centre_alpha) << c.radius;
    }
}

TEST(MoonGlow, SpritesFollowTheScreenWidth) {
    const struct {
        int w, halo, face;
    } cases[] = {{1280, 556, 378}, {1920, 834, 566}, {640, 278, 188}};
    for (const auto& c : cases) {
        const MoonGlow glow(graphics(), c.w);
        EXPECT_EQ(glow.halo().width(), c.halo) << c.w;
        EXPECT_EQ(glow.face().width(), c.face) << c.w;
        EXPECT_EQ(glow.halo().at(c.halo / 2, c.halo / 2), Rgba(255, 243, 208, 96));
        EXPECT_EQ(glow.face().at(c.face / 2, c.face / 2), Rgba(255, 248, 220, 96));
    }
}

TEST(MoonGlow, AlphasFollowTheSwell) {
    const double peak = 19 * (M_PI / 2 + 1.2) / (2 * M_PI);  // about 8.38 s
    const struct {
        double t;
        int halo, face;
    } cases[] = {
        {0, 12, 8},
        {peak, 30, 17},
        {peak + 19, 30, 17},
        {9.5, 29, 16},
        {peak + 9.5, 12, 8},  // the trough, half a cycle later
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MoonGlow::halo_alpha(c.t), c.halo) << c.t;
        EXPECT_EQ(MoonGlow::face_alpha(c.t), c.face) << c.t;
    }
}

TEST(MoonGlow, CentredOnTheTruncatedMoon) {
    // A 1300 x 800 painting on a 1300 x 800 screen puts the moon at (644.8, 139.2): the glow is
    // drawn as if at (644, 139), symmetric about the pixel corner there.
    const Plate plate = flat_plate(1300, 800, 1300, 800);
    ASSERT_DOUBLE_EQ(plate.moon_screen().mx, 644.8);
    MoonGlow glow(graphics(), 1300);
    Image screen(1300, 800, true);
    screen.clear({20, 24, 40, 255});
    glow.step(screen, 3, plate);
    EXPECT_NE(screen.at(644, 139), Rgba(20, 24, 40, 255));
    for (int k = 0; k < 400; k += 7) EXPECT_EQ(screen.at(643 - k, 139), screen.at(644 + k, 139)) << k;
    for (int k = 0; k < 139; k += 3) EXPECT_EQ(screen.at(644, 138 - k), screen.at(644, 139 + k)) << k;
}

TEST(Twinkle, LayoutMatchesTheSeededDraws) {
    // Reference values from an independent Mersenne Twister (seed 463, the same draw order).
    const struct {
        int w, h;
        size_t index;
        Star star;
    } cases[] = {
        {1280, 720, 0, {260.9613493187112, 135.77898549781204, 5.6649046108046, 1, 1.5351649854073706}},
        {1280, 720, 169, {205.68852083228094, 77.43059768745385, 3.8428698188622357, 2, 1.189193526501025}},
        {64, 40, 0, {13.04806746593556, 7.543276972100669, 5.6649046108046, 1, 1.5351649854073706}},
        {64, 40, 169, {10.284426041614047, 4.301699871525214, 3.8428698188622357, 2, 1.189193526501025}},
    };
    for (const auto& c : cases) {
        const Twinkle sky(c.w, c.h);
        ASSERT_EQ(sky.stars.size(), 170u);
        const Star& s = sky.stars[c.index];
        EXPECT_DOUBLE_EQ(s.x, c.star.x);
        EXPECT_DOUBLE_EQ(s.y, c.star.y);
        EXPECT_DOUBLE_EQ(s.ph, c.star.ph);
        EXPECT_EQ(s.sz, c.star.sz);
        EXPECT_DOUBLE_EQ(s.sp, c.star.sp);
    }
    const Twinkle sky(1280, 720);
    for (const Star& s : sky.stars) {
        EXPECT_TRUE(s.x >= 0 && s.x < 1280 && s.y >= 0 && s.y < 0.4 * 720);
        EXPECT_TRUE(s.sz == 1 || s.sz == 2);
        EXPECT_TRUE(s.sp >= 0.7 && s.sp < 1.7 && s.ph >= 0 && s.ph < 6.28);
    }
}

TEST(Twinkle, StarsGrowWithTheHeightAbove1080Lines) {
    // The same draws on every screen; a star's square keeps its 1 or 2 pixels up to 1080 lines
    // and grows with the height above (rounded to whole pixels), so it keeps its size on the glass.
    const Twinkle base(1280, 720);
    const struct {
        int w, h;
        int small, large;  // the sides of size-1 and size-2 stars
    } cases[] = {{1920, 1080, 1, 2}, {1920, 1200, 1, 2}, {2560, 1440, 1, 3}, {3840, 2160, 2, 4}, {7680, 4320, 4, 8}};
    for (const auto& c : cases) {
        const Twinkle sky(c.w, c.h);
        for (size_t i = 0; i < sky.stars.size(); ++i) {
            EXPECT_DOUBLE_EQ(sky.stars[i].x / c.w, base.stars[i].x / 1280) << c.h << " star " << i;
            EXPECT_EQ(sky.stars[i].sz, base.stars[i].sz == 1 ? c.small : c.large) << c.h << " star " << i;
        }
        // A square drawn whole: every pixel of a shown star's square is lit.
        Plate plate(Image(c.w, c.h, true), c.w, c.h);
        Image screen(c.w, c.h, true);
        Twinkle(sky).step(screen, 0, plate);
        const Star& s = sky.stars[0];
        for (int dy = 0; dy < s.sz; ++dy)
            for (int dx = 0; dx < s.sz; ++dx) EXPECT_NE(screen.at(int(s.x) + dx, int(s.y) + dy), Rgba(0, 0, 0, 255)) << c.h;
    }
}

TEST(Twinkle, AlphaRunsFrom24To94) {
    const struct {
        double ph, sp, t;
        int alpha;
    } cases[] = {
        {M_PI / 2, 1, 0, 94},       // v = 1
        {-M_PI / 2, 1, 0, 24},      // v = 0: dim, never gone
        {0, 1, 0, 41},              // v = 0.5
        {M_PI / 6, 1, 0, 63},       // v = 0.75
        {0, 2, M_PI / 4, 94},       // the speed scales t
        {M_PI, 1.5, M_PI / 3, 24},  // t·sp + ph = 3π/2
    };
    for (const auto& c : cases)
        EXPECT_EQ(Twinkle::alpha_at(Star{0, 0, c.ph, 1, c.sp}, c.t), c.alpha) << c.ph << " " << c.sp << " " << c.t;

    const Twinkle sky(1280, 720);
    for (double t = 0; t < 10; t += 0.37)
        for (const Star& s : sky.stars) {
            const int a = Twinkle::alpha_at(s, t);
            ASSERT_TRUE(a >= 24 && a <= 94) << a;
        }
}

// The point straight below the moon whose squared distance from it is exactly (1.12·r)² in
// floating point, if there is one on this screen (squares skip some doubles).
std::optional<double> rim_below(const MoonPos& moon) {
    const double reach = 1.12 * moon.r;
    double y = moon.my + reach;
    for (int k = 0; k < 64; ++k) {
        const double d2 = (y - moon.my) * (y - moon.my);
        if (d2 == reach * reach) return y;
        y = std::nextafter(y, d2 < reach * reach ? 1e9 : -1e9);
    }
    return std::nullopt;
}

TEST(Twinkle, StrictMoonExclusion) {
    int w = 400;
    while (w < 500 && !rim_below(flat_plate(w, 300, w, 300).moon_screen())) ++w;
    const Plate plate = flat_plate(w, 300, w, 300, {0, 0, 0, 255});
    const MoonPos moon = plate.moon_screen();
    const double reach = 1.12 * moon.r;
    ASSERT_TRUE(rim_below(moon).has_value());
    const double on = *rim_below(moon);

    const struct {
        const char* what;
        double x, y;
        bool drawn;
    } cases[] = {
        {"exactly on the circle", moon.mx, on, true},
        {"a hair inside", moon.mx, std::nextafter(on, 0.0), false},
        {"well inside", moon.mx, moon.my + 0.9 * reach, false},
        {"on the centre", moon.mx, moon.my, false},
        {"just outside, to the left", moon.mx - 1.001 * reach, moon.my, true},
        {"just inside, to the left", moon.mx - 0.999 * reach, moon.my, false},
        {"far away", 10, 10, true},
    };
    for (const auto& c : cases) {
        Twinkle sky(w, 300, {Star{c.x, c.y, M_PI / 2, 1, 1}});
        Image screen(w, 300, true);
        screen.clear({0, 0, 0, 255});
        sky.step(screen, 0, plate);
        const Rgba px = screen.at(int(c.x), int(c.y));
        EXPECT_EQ(px != Rgba(0, 0, 0, 255), c.drawn) << c.what;
        if (c.drawn) {
            EXPECT_EQ(px, Rgba(94, 93, 87, 255)) << c.what;  // starlight at alpha 94 over black
        }
    }
}

// What the stars must look like: every shown star filled into one transparent w x h overlay,
// later ones replacing earlier ones, and the overlay blended once.
Image stars_through_an_overlay(const Twinkle& sky, const Plate& plate, Image screen, double t) {
    const MoonPos moon = plate.moon_screen();
    Image overlay(sky.w, sky.h);
    for (const Star& s : sky.stars) {
        const double dx = s.x - moon.mx, dy = s.y - moon.my;
        if (dx * dx + dy * dy < (1.12 * moon.r) * (1.12 * moon.r)) continue;
        fill_rect(overlay, {int(s.x), int(s.y), s.sz, s.sz}, Rgba(255, 252, 235, uint8_t(Twinkle::alpha_at(s, t))));
    }
    blit(screen, overlay, 0, 0);
    return screen;
}

TEST(Twinkle, SameAsOneFullScreenOverlay) {
    // Small screens crowd the 170 stars into a few hundred pixels, so squares overlap often,
    // and the moon's exclusion disc cuts through overlapping pairs.
    const struct {
        int w, h;
        double t;
    } cases[] = {{64, 40, 0}, {64, 40, 15}, {64, 40, 44.7}, {97, 61, 3.3}, {30, 20, 7}, {1280, 720, 15}};
    for (const auto& c : cases) {
        Plate plate = flat_plate(1920, 1280, c.w, c.h);
        Image screen(c.w, c.h, true);
        plate.step(screen, c.t);
        const Twinkle sky(c.w, c.h);
        Twinkle drawn(c.w, c.h);
        const Image expected = stars_through_an_overlay(sky, plate, screen.clone(), c.t);
        drawn.step(screen, c.t, plate);
        expect_same(screen, expected, std::to_string(c.w) + "x" + std::to_string(c.h) + " t=" + std::to_string(c.t));
    }
}

TEST(Twinkle, OverlapsEdgesAndTheMoonRimLikeOneOverlay) {
    const Plate plate = flat_plate(400, 300, 400, 300);
    const MoonPos moon = plate.moon_screen();
    const double reach = 1.12 * moon.r;
    const std::vector<Star> stars = {
        {10.2, 10.7, 0, 2, 1},                // covered in part by the next star
        {11.5, 11.1, 1, 2, 1},                //
        {12.9, 12.0, 2, 1, 1},                // a single pixel over the star before
        {399.5, 5, 0.3, 2, 1},                // clipped to the last column
        {50, 0.4 * 300 - 0.01, 0.4, 2, 1},    // reaches a row below the band
        {moon.mx, moon.my + reach + 0.4, 0.5, 2, 1},  // shown ...
        {moon.mx, moon.my + reach - 0.3, 0.9, 2, 1},  // ... and its hidden later neighbour
        {moon.mx + 0.5, moon.my + reach + 0.9, 1.2, 2, 1},  // shown over the first of the pair
        {200.2, 250.6, 1.5, 2, 1},            // the same square twice: the later wins
        {200.7, 250.1, 4.0, 2, 1},
    };
    for (double t : {0.0, 1.1, 2.9}) {
        Image screen(400, 300, true);
        screen.clear({20, 24, 40, 255});
        Twinkle sky(400, 300, stars);
        const Image expected = stars_through_an_overlay(sky, plate, screen.clone(), t);
        sky.step(screen, t, plate);
        expect_same(screen, expected, "t=" + std::to_string(t));
    }
}

TEST(Sky, SameFramesEveryRun) {
    Plate plate = flat_plate(1920, 1280, 640, 360);
    MoonGlow ga(graphics(), 640), gb(graphics(), 640);
    Twinkle sa(640, 360), sb(640, 360);
    for (double t : {0.0, 2.5, 8.38, 31.0}) {
        Image a(640, 360, true), b(640, 360, true);
        plate.step(a, t);
        plate.step(b, t);
        ga.step(a, t, plate);
        sa.step(a, t, plate);
        gb.step(b, t, plate);
        sb.step(b, t, plate);
        expect_same(a, b, "t=" + std::to_string(t));
    }
}

}  // namespace
}  // namespace dw
