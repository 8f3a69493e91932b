// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The weather: the fog builder's fades and seamless wrap, the banks' rolling offsets, the four
// bands the scene uses, and a captured frame with no seam where the veil ends.
#include "layers/fog/build_fog.hpp"
#include "layers/fog/fog.hpp"
#include "layers/fog/moon_veil.hpp"
#include "raster/raster.hpp"
#include "raster/rng.hpp"

#include "run_process.hpp"

#include "layer_test.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>

namespace dw {
namespace {

constexpr Rgb MIST{168, 172, 184};

int row_max_alpha(const Image& img, int y) {
    int m = 0;
    for (int x = 0; x < img.width(); ++x) m = std::max<int>(m, img.at(x, y).a);
    return m;
}

// Rows of a 200-row band and the alpha the fades leave there: rising over the upper 80 %,
// full below it, falling over the lowest 15 % to nothing on the bottom row.
const struct {
    int row, alpha;
} FADE_200[] = {
    {0, 0},      // top row transparent
    {1, 1},      //
    {40, 63},    // 20 %: a quarter
    {80, 127},   // 40 %: half
    {160, 255},  // 80 %: full
    {164, 255},  // 82 %: still full
    {170, 246},  // 85 %: the bottom fade has begun
    {190, 76},   // 95 %: about a third
    {198, 8},    //
    {199, 0},    // bottom row transparent
};

TEST(FogFade, TopAndBottomRamps) {
    for (const auto& c : FADE_200) EXPECT_EQ(fog_fade(c.row, 200), c.alpha) << "row " << c.row;
    const struct {
        int row, band_h, alpha;
    } more[] = {
        {0, 288, 0}, {115, 288, 127}, {236, 288, 255}, {273, 288, 82}, {287, 288, 0},  // the veil at 720
        {0, 1, 0}, {0, 2, 0}, {1, 2, 0},                                            // too thin to show
    };
    for (const auto& c : more) EXPECT_EQ(fog_fade(c.row, c.band_h), c.alpha) << c.row << " of " << c.band_h;
}

TEST(BuildFog, TheFadesShapeASaturatedBand) {
    // One huge, over-bright blob (its middle capped at 255 far beyond the band): the layer's
    // alpha down the column under the blob's centre is the fade itself.
    const Image band = build_fog(graphics(), 640, 200, 1, 7, 600, 600, 1000, MIST);
    ASSERT_EQ(band.width(), 640);
    ASSERT_EQ(band.height(), 200);
    int col = 0;
    for (int x = 0; x < 640; ++x)
        if (band.at(x, 164).a > band.at(col, 164).a) col = x;
    ASSERT_EQ(band.at(col, 164).a, 255);
    for (const auto& c : FADE_200) {
        EXPECT_EQ(band.at(col, c.row).a, c.alpha) << "row " << c.row;
        if (c.alpha > 0) {
            EXPECT_EQ(band.at(col, c.row), Rgba(MIST, uint8_t(c.alpha))) << "row " << c.row;
        }
    }
}

// The first seed whose single blob (radius 15 to 25 on a 120-wide band) has its centre within
// half a radius of the left or the right edge, replaying the builder's draws: radius, then x.
uint32_t seed_of_a_cut_blob(bool left) {
    for (uint32_t seed = 1; seed < 1000; ++seed) {
        Rng rng(seed);
        const int r = int(rng.uniform(15, 25));
        const double x = rng.uniform(-r, 120);
        if (left ? x < 0.5 * r : x > 120 - 0.5 * r) return seed;
    }
    return 0;
}

TEST(BuildFog, ABlobCutByOneEdgeReentersAtTheOther) {
    for (const bool left : {true, false}) {
        const uint32_t seed = seed_of_a_cut_blob(left);
        ASSERT_NE(seed, 0u);
        const int w = 120;
        const Image band = build_fog(graphics(), w, 60, 1, seed, 15, 25, 100, MIST);
        const std::string what = left ? "cut by the left edge" : "cut by the right edge";
        bool wraps = false;
        for (int y = 0; y < band.height(); ++y) {
            // Read around the band as a ring: the blob's row must be one unbroken, symmetric run.
            auto a = [&](int x) { return int(band.at(((x % w) + w) % w, y).a); };
            int start = -1, lit = 0;
            for (int x = 0; x < w; ++x) {
                lit += a(x) != 0;
                if (a(x) != 0 && a(x - 1) == 0) start = x;
            }
            if (lit == 0) continue;
            ASSERT_GE(start, 0) << what << ", row " << y;
            int run = 0;
            while (run < w && a(start + run) != 0) ++run;
            EXPECT_EQ(run, lit) << what << ", row " << y << " is one run";
            for (int k = 0; k < run / 2; ++k)
                ASSERT_EQ(a(start + k), a(start + run - 1 - k)) << what << ", row " << y << ", " << k << " from the ends";
            wraps = wraps || (a(0) != 0 && a(w - 1) != 0);
        }
        EXPECT_TRUE(wraps) << what << ": the blob should straddle the edge";
    }
}

TEST(BuildFog, SameArgumentsSameLayer) {
    const Image a = build_fog(graphics(), 300, 80, 20, 11, 4, 12, 30, MIST);
    const Image b = build_fog(graphics(), 300, 80, 20, 11, 4, 12, 30, MIST);
    const Image c = build_fog(graphics(), 300, 80, 20, 12, 4, 12, 30, MIST);
    expect_same(a, b, "same seed");
    bool differs = false;
    for (int y = 0; y < 80 && !differs; ++y)
        for (int x = 0; x < 300 && !differs; ++x) differs = a.at(x, y) != c.at(x, y);
    EXPECT_TRUE(differs) << "another seed lays out other blobs";
}

TEST(FogBank, OffsetIsAFlooredModulo) {
    const struct {
        int w;
        double speed, t;
        int off;
    } cases[] = {
        {1280, 1, 0, 0},
        {1280, -0.5, 1, 1279},  // one pixel to the right, never negative
        {1280, -1, 0.5, 1279},  //
        {1280, 0.02 * 1280, 25, 640},
        {1280, -0.005 * 1280, 25, 1120},  // 160 to the right
        {1280, 10, 128, 0},               // a whole turn
        {100, 3, 34, 2},                  //
        {100, -3, 34, 98},                //
        {100, 2.5, 0.5, 1},               // truncated
        {100, -2.5, 0.5, 98},             //
        {100, 7, -3, 79},                 // before the start
    };
    for (const auto& c : cases)
        EXPECT_EQ(FogBank(Image(c.w, 4), c.w, 0, c.speed).offset(c.t), c.off) << c.w << " " << c.speed << " " << c.t;
    // In grains of two pixels: the offset floored to a whole grain, so it changes half as often.
    const struct {
        int w, grain;
        double speed, t;
        int off;
    } grained[] = {
        {3840, 2, 13.44, 0, 0}, {3840, 2, 13.44, 0.1, 0}, {3840, 2, 13.44, 0.15, 2}, {3840, 2, -19.2, 0.2, 3836},
        {101, 2, 10, 10.05, 100}, {101, 2, 10, 10.15, 0},  // an odd width: the grain before the wrap is one pixel
        {101, 3, 10, 0.5, 3},
    };
    for (const auto& c : grained) {
        FogBank bank(Image(c.w, 4), c.w, 0, c.speed);
        bank.grain = c.grain;
        EXPECT_EQ(bank.offset(c.t), c.off) << c.w << " " << c.grain << " " << c.speed << " " << c.t;
    }
}

TEST(FogBank, DrawsTheBandRolledByItsOffset) {
    const int w = 50, top = 3;
    const Image layer = build_fog(graphics(), w, 20, 8, 5, 2, 6, 90, MIST);
    const struct {
        double speed, t;
        int off;
    } cases[] = {{3, 0, 0}, {3, 5, 15}, {-1, 0.5, 49}, {-4, 3, 38}, {7, 100, 0}};
    for (const auto& c : cases) {
        const FogBank bank(layer, w, top, c.speed);
        EXPECT_EQ(bank.offset(c.t), c.off);
        Image screen(w, 30, true), expected(w, 30, true);
        screen.clear({30, 20, 10, 255});
        expected.clear({30, 20, 10, 255});
        bank.step(screen, c.t);
        // Screen column X shows band column (X + off) mod w.
        for (int x = 0; x < w; ++x) blit(expected, layer.view({(x + c.off) % w, 0, 1, 20}), x, top);
        expect_same(screen, expected, "speed " + std::to_string(c.speed) + " t " + std::to_string(c.t));
    }
}

// A bank's changes between two offsets are exactly the tiles where it lays mist at either.
TEST(FogBank, ChangesMarkTheTilesWithMistAtEitherOffset) {
    const int w = 333, top = 5, band_h = 40;
    // Clear gaps wider than a tile, blobs cut by the wrap, a width not a whole number of tiles.
    const Image layer = build_fog(graphics(), w, band_h, 4, 17, 3, 9, 120, MIST);
    const FogBank bank(layer, w, top, 1);
    const int cols = (w + Damage::TILE_W - 1) / Damage::TILE_W, rows = (top + band_h + Damage::TILE_H - 1) / Damage::TILE_H;
    // Screen column x shows band column (x + off) mod w.
    auto misty = [&](int off, int c, int r) {
        for (int y = std::max(r * Damage::TILE_H, top); y < std::min((r + 1) * Damage::TILE_H, top + band_h); ++y)
            for (int x = c * Damage::TILE_W; x < std::min((c + 1) * Damage::TILE_W, w); ++x)
                if (layer.at((x + off) % w, y - top).a != 0) return true;
        return false;
    };
    int clear = 0;
    for (const auto& [from, to] : {std::pair{0, 0}, {0, 1}, {17, 300}, {332, 5}, {200, 31}, {64, 96}}) {
        Damage got(w, top + band_h);
        bank.add_changes(got, from, to);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                EXPECT_EQ(got.marked(c, r), misty(from, c, r) || misty(to, c, r)) << from << "->" << to << " tile " << c << "," << r;
                clear += !got.marked(c, r);
            }
    }
    EXPECT_GT(clear, 20);  // the band has clear tiles between its blobs, so marking all fails
}

struct Band {
    const char* name;
    std::function<const FogBank&(const MoonVeil&, const Fog&)> bank;
    double height, top, speed;
    Rgb tint;
};

const Band BANDS[] = {
    {"moon veil", [](const MoonVeil& v, const Fog&) -> const FogBank& { return v.bank; }, 0.4, 0, 0.0035,
     {208, 212, 222}},
    {"wisp band", [](const MoonVeil&, const Fog& f) -> const FogBank& { return f.banks[0]; }, 0.26, 0.54, 0.02, MIST},
    {"row band", [](const MoonVeil&, const Fog& f) -> const FogBank& { return f.banks[1]; }, 0.36, 0.66, 0.008, MIST},
    {"front band", [](const MoonVeil&, const Fog& f) -> const FogBank& { return f.banks[2]; }, 0.32, 0.78, -0.005,
     MIST},
};

TEST(SceneFog, FourBandsFadeOutAtTheirTopAndBottomRows) {
    for (auto [w, h] : {std::pair{1280, 720}, {333, 201}}) {
        const MoonVeil veil(graphics(), w, h);
        const Fog fog(graphics(), w, h);
        for (const Band& b : BANDS) {
            const FogBank& bank = b.bank(veil, fog);
            const Image layer = bank.layer();
            const std::string what = std::string(b.name) + " at " + std::to_string(w) + "x" + std::to_string(h);
            EXPECT_EQ(layer.width(), w) << what;
            EXPECT_EQ(layer.height(), int(b.height * h)) << what;
            EXPECT_EQ(bank.top, int(b.top * h)) << what;
            EXPECT_EQ(bank.w, w) << what;
            EXPECT_DOUBLE_EQ(bank.speed, b.speed * w) << what;
            EXPECT_EQ(row_max_alpha(layer, 0), 0) << what << ": top row";
            EXPECT_EQ(row_max_alpha(layer, layer.height() - 1), 0) << what << ": bottom row";
            EXPECT_GT(row_max_alpha(layer, int(0.82 * layer.height())), 0) << what << ": mist where it is full";
            for (int y = 0; y < layer.height(); ++y) {
                ASSERT_LE(row_max_alpha(layer, y), fog_fade(y, layer.height())) << what << ": row " << y;
                for (int x = 0; x < w; ++x) {
                    const Rgba p = layer.at(x, y);
                    if (p.a != 0) {
                        ASSERT_EQ((Rgb{p.r, p.g, p.b}), b.tint) << what;
                    }
                }
            }
        }
    }
}

TEST(SceneFog, BankOffsetsAt25SecondsOn1280) {
    const MoonVeil veil(graphics(), 1280, 720);
    const Fog fog(graphics(), 1280, 720);
    const struct {
        const Band& band;
        int at_0, at_25;
    } cases[] = {
        {BANDS[0], 0, 112},
        {BANDS[1], 0, 640},   // 640 px to the left
        {BANDS[2], 0, 256},   //
        {BANDS[3], 0, 1120},  // 160 px to the right
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.band.bank(veil, fog).offset(0), c.at_0) << c.band.name;
        EXPECT_EQ(c.band.bank(veil, fog).offset(25), c.at_25) << c.band.name;
    }
}

TEST(SceneFog, SameFramesEveryRun) {
    MoonVeil veil_a(graphics(), 640, 360), veil_b(graphics(), 640, 360);
    Fog fog_a(graphics(), 640, 360), fog_b(graphics(), 640, 360);
    for (double t : {0.0, 2.5, 25.0, 333.3}) {
        Image a(640, 360, true), b(640, 360, true);
        veil_a.step(a, t);
        fog_a.step(a, t);
        veil_b.step(b, t);
        fog_b.step(b, t);
        expect_same(a, b, "t=" + std::to_string(t));
    }
}

// Mean absolute difference, per channel, between two rows of a frame.
double row_step(const Image& f, int y) {
    double sum = 0;
    for (int x = 0; x < f.width(); ++x) {
        const Rgba a = f.at(x, y), b = f.at(x, y + 1);
        sum += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
    }
    return sum / (3.0 * f.width());
}

TEST(Capture, NoSeamWhereTheVeilEnds) {
    const auto dir = dwtest::scratch("veil-seam");
    const dwtest::Run r = dwtest::run(DW_PROGRAM, {"--capture", dir.string(), "1280x720", "3"}, {}, "SDL_VIDEODRIVER=dummy");
    ASSERT_EQ(r.status, 0) << r.err;
    const Image frame = graphics().load_opaque((dir / "frame_2.5s.png").string());
    ASSERT_EQ(frame.height(), 720);
    // The veil's last row is 287; the step from it to row 288 should be no steeper than the
    // sky's own gradient in the rows around it.
    const int edge = int(0.4 * 720) - 1;
    double around = 0;
    for (int y = edge - 12; y <= edge + 12; ++y)
        if (y != edge) around = std::max(around, row_step(frame, y));
    EXPECT_LE(row_step(frame, edge), around + 0.25) << "around: " << around;
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace dw
