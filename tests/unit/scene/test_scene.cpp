// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The whole scene frame after frame: repainting only what changed gives the very frames a
// full repaint gives, and the changes it reports cover every pixel that changed.
#include "layer_test.hpp"
#include "scene/scene.hpp"

#include <gtest/gtest.h>

namespace dw {
namespace {

const Image& painting() {
    static const Image p = graphics().load_opaque(std::string(DW_SOURCE_DIR) + "/assets/plate.png");
    return p;
}

// The delivered paintings at two sizes, each drawn from the plate that serves it: at t = 0 both
// crops are the screen's own size, so inside its feathered rim the scarecrow's unturned patch
// repeats the painting under it exactly, at most a pixel off (the canvas and the pivot are placed
// on whole pixels), and every lit opening of the flame table lands on candle-lit painting.
TEST(SceneAnchors, EveryLayerLandsOnThePaintingAtEitherPlate) {
    const std::string assets = std::string(DW_SOURCE_DIR) + "/assets/";
    const Painting paintings(graphics(), assets + "plate.png", assets + "plate@2x.png");
    const struct {
        int w, h, pw;
    } cases[] = {{1920, 1080, 1920}, {3840, 2160, 3840}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        Plate plate(paintings, c.w, c.h);
        ASSERT_EQ(plate.pw, c.pw);
        Image frame(c.w, c.h, true);
        plate.step(frame, 0);
        const Image bare = frame.clone();
        ScarecrowSway crow(graphics(), plate);
        crow.step(frame, 0, plate);
        const int x0 = int(CROW_RECT.x0 * plate.pw) - plate.crop.x, y0 = int(CROW_RECT.y0 * plate.ph) - plate.crop.y;
        const int inset = int(0.16 * std::min(crow.pw, crow.ph)) + 2;
        long best = -1;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                long differ = 0;
                for (int y = y0 + inset; y < y0 + crow.ph - inset; ++y)
                    for (int x = x0 + inset; x < x0 + crow.pw - inset; ++x) differ += frame.at(x, y) != bare.at(x - dx, y - dy);
                if (best < 0 || differ < best) best = differ;
            }
        EXPECT_EQ(best, 0) << "the scarecrow's patch is off its painted place";
        for (const FlameEntry& e : FLAMES) {
            const PointF p = plate.to_screen(e.cx, e.cy);
            const Rgba q = bare.at(int(p.x), int(p.y));
            EXPECT_GE(q.r, 200) << e.cx << ", " << e.cy;
            EXPECT_GT(q.r, q.b + 60) << e.cx << ", " << e.cy;
        }
    }
}

// A run of frame times: steady frames through the zoom's fastest change, a stall, a few
// irregular steps, and long jumps, so the crop, the glow and the veil all change; 12.9 s to 17.1 s
// straddles the zoom's turn, so the crop holds while the veil rolls on by several pixels.
std::vector<double> times() {
    std::vector<double> t;
    for (int k = 0; k < 90; ++k) t.push_back(k / 30.0);
    for (double v : {3.5, 3.52, 3.9, 4.0, 9.3, 9.31, 9.35, 12.9, 17.1, 30.0, 30.05, 44.7}) t.push_back(v);
    for (int k = 0; k < 40; ++k) t.push_back(45.0 + k / 60.0);
    return t;
}

class SceneRepaint : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(SceneRepaint, OnlyWhatChangedGivesTheFullFrames) {
    const auto [w, h] = GetParam();
    const double saved = _DT;
    Scene kept(graphics(), Plate(painting(), w, h)), fresh(graphics(), Plate(painting(), w, h));
    Image frame(w, h, true), before;
    double last = 0;
    int k = 0;
    for (double t : times()) {
        _DT = std::min(0.05, t - last);
        last = t;
        kept.step(frame, t);
        Image full(w, h, true);  // a new surface every frame: drawn whole, from nothing kept
        fresh.repaint_all();
        fresh.step(full, t);
        expect_same(frame, full, "frame " + std::to_string(k) + " at t=" + std::to_string(t));
        if (HasFatalFailure()) break;
        if (!before.empty()) {
            // Every pixel that differs from the frame before lies in what the step reported.
            Damage seen = kept.changed();
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    if (frame.row(y)[x] != before.row(y)[x]) seen.add({x, y, 1, 1});
            ASSERT_EQ(seen.rects(), kept.changed().rects()) << "frame " << k;
        }
        before = frame.clone();
        ++k;
    }
    _DT = saved;
}

// Tile multiples, and sizes that leave partial tiles on both edges.
INSTANTIATE_TEST_SUITE_P(Sizes, SceneRepaint, ::testing::Values(std::pair{320, 184}, std::pair{251, 149}, std::pair{640, 360}),
                         [](const auto& i) { return std::to_string(i.param.first) + "x" + std::to_string(i.param.second); });

TEST(SceneRepaint, ASurfaceDrawnOnElsewhereIsRepaintedWhole) {
    Scene a(graphics(), Plate(painting(), 200, 120)), b(graphics(), Plate(painting(), 200, 120));
    Image fa(200, 120, true), fb(200, 120, true);
    a.step(fa, 1.0);
    b.step(fb, 1.0);
    fill_rect(fa, {0, 0, 200, 120}, {255, 0, 255, 255});
    a.repaint_all();
    a.step(fa, 1.01);
    b.step(fb, 1.01);
    expect_same(fa, fb, "after repaint_all");
    // A different surface, even one reusing the same storage, is drawn whole.
    fa.reset(200, 120, true);
    a.step(fa, 1.02);
    b.step(fb, 1.02);
    expect_same(fa, fb, "after reset");
    EXPECT_EQ(a.changed().rects(), (std::vector<Rect>{{0, 0, 200, 120}}));
}

TEST(SceneRepaint, ASurfaceOfAnotherSizeIsDrawnStraight) {
    Scene a(graphics(), Plate(painting(), 200, 120)), b(graphics(), Plate(painting(), 200, 120));
    Image big(260, 150, true), exact(200, 120, true);
    for (double t : {0.5, 0.52}) {
        a.step(big, t);
        b.step(exact, t);
        expect_same(big.view({0, 0, 200, 120}), exact, "t=" + std::to_string(t));
    }
}

// ---- Reduced motion ----

// A frame as a scene's layers draw it one after another, the figures that travel left out.
Image without_figures(Scene& s, double t) {
    Image f(s.w, s.h, true);
    s.plate.step(f, t);
    s.moonglow.step(f, t, s.plate);
    s.veil.step(f, t);
    s.twinkle.step(f, t, s.plate);
    s.crow.step(f, t, s.plate);
    s.flames.step_back(f, t, s.plate);
    s.fog.step(f, t);
    s.flames.step_front(f, t, s.plate);
    return f;
}

// The scarecrow's head and arms, above the ground fog: only the scarecrow draws there.
Rect crow_top(const Plate& plate) {
    const int x0 = int(CROW_RECT.x0 * plate.w), x1 = int(CROW_RECT.x1 * plate.w);
    const int y0 = int(CROW_RECT.y0 * plate.h), y1 = int(0.53 * plate.h);
    return {x0, y0, x1 - x0, y1 - y0};
}

bool same_pixels(const Image& a, const Image& b, Rect r) {
    for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x)
            if (pack(a.at(x, y)) != pack(b.at(x, y))) return false;
    return true;
}

// Times through the scarecrow's whole swing (9.5 s) and the zoom's crest (15 s).
constexpr double REST_TIMES[] = {0.0, 1.2, 2.4, 4.75, 7.1, 15.0, 33.3};

TEST(ReducedMotion, TheZoomAndTheScarecrowRest) {
    const int w = 320, h = 184;
    Scene full(graphics(), Plate(painting(), w, h)), reduced(graphics(), Plate(painting(), w, h), Motion::reduced);
    const Rect rest_crop = full.plate.crop_for(0);
    Image first_full, first_reduced;
    bool full_moved = false, full_zoomed = false;
    for (double t : REST_TIMES) {
        SCOPED_TRACE("t=" + std::to_string(t));
        Image ff(w, h, true), fr(w, h, true);
        full.step(ff, t);
        reduced.step(fr, t);
        EXPECT_EQ(reduced.plate.crop, rest_crop) << "the zoom moved";
        full_zoomed = full_zoomed || full.plate.crop != rest_crop;
        if (first_full.empty()) {
            first_full = ff.clone();
            first_reduced = fr.clone();
            continue;
        }
        EXPECT_TRUE(same_pixels(fr, first_reduced, crow_top(reduced.plate))) << "the scarecrow moved";
        full_moved = full_moved || !same_pixels(ff, first_full, crow_top(full.plate));
    }
    // The same frames with full motion do zoom and sway.
    EXPECT_TRUE(full_zoomed);
    EXPECT_TRUE(full_moved);
}

TEST(ReducedMotion, NoEmbersLeavesOrBats) {
    const int w = 320, h = 184;
    const double saved = _DT;
    _DT = 1.0 / 30;
    Scene full(graphics(), Plate(painting(), w, h)), reduced(graphics(), Plate(painting(), w, h), Motion::reduced);
    Scene full_layers(graphics(), Plate(painting(), w, h)), reduced_layers(graphics(), Plate(painting(), w, h), Motion::reduced);
    Image ff(w, h, true), fr(w, h, true);
    bool figures_seen = false;
    // Long enough for embers to rise and the first bats to cross (from 30 s).
    for (int k = 0; k <= 40 * 30; ++k) {
        const double t = k / 30.0;
        full.step(ff, t);
        reduced.step(fr, t);
        if (k % 150 != 0) continue;
        SCOPED_TRACE("t=" + std::to_string(t));
        expect_same(fr, without_figures(reduced_layers, t), "reduced motion");
        figures_seen = figures_seen || !same_pixels(ff, without_figures(full_layers, t), {0, 0, w, h});
    }
    EXPECT_TRUE(figures_seen) << "full motion shows the figures";
    _DT = saved;
}

TEST(ReducedMotion, MistDriftsAtAQuarterSpeedWhileFlamesAndStarsFlicker) {
    const int w = 320, h = 184;
    Scene full(graphics(), Plate(painting(), w, h)), reduced(graphics(), Plate(painting(), w, h), Motion::reduced);
    for (double t : {1.0, 2.5, 7.0, 20.0, 61.0}) {
        SCOPED_TRACE("t=" + std::to_string(t));
        EXPECT_EQ(reduced.veil.bank.offset(4 * t), full.veil.bank.offset(t));
        for (size_t k = 0; k < full.fog.banks.size(); ++k) EXPECT_EQ(reduced.fog.banks[k].offset(4 * t), full.fog.banks[k].offset(t)) << k;
    }
    EXPECT_NE(reduced.fog.banks[0].offset(40), full.fog.banks[0].offset(40));
    // Two frames a fifth of a second apart with the mist where it was: the flames and the stars
    // still change.
    auto mist_held = [&](double from, double to) {
        bool held = reduced.veil.bank.offset(from) == reduced.veil.bank.offset(to);
        for (const FogBank& bank : reduced.fog.banks) held = held && bank.offset(from) == bank.offset(to);
        return held;
    };
    double t0 = 10.0;
    while (!mist_held(t0, t0 + 0.2) && t0 < 20) t0 += 0.05;
    const double t1 = t0 + 0.2;
    ASSERT_TRUE(mist_held(t0, t1)) << "no fifth of a second without a step of the mist";
    Image a(w, h, true), b(w, h, true);
    reduced.step(a, t0);
    reduced.step(b, t1);
    int flames_changed = 0, stars_changed = 0;
    for (const FlameEntry& e : FLAMES) {
        const PointF p = reduced.plate.to_screen(e.cx, e.cy);
        flames_changed += a.at(int(p.x), int(p.y)) != b.at(int(p.x), int(p.y));
    }
    const Rect glow = reduced.moonglow.bounds(reduced.plate);
    for (const Star& s : reduced.twinkle.stars) {
        const int x = int(s.x), y = int(s.y);
        if (x >= glow.x && x < glow.x + glow.w && y >= glow.y && y < glow.y + glow.h) continue;
        stars_changed += a.at(x, y) != b.at(x, y);
    }
    EXPECT_GT(flames_changed, 20);
    EXPECT_GT(stars_changed, 20);
}

// Repainting only what changed holds with reduced motion too.
TEST(ReducedMotion, OnlyWhatChangedGivesTheFullFrames) {
    const int w = 251, h = 149;
    const double saved = _DT;
    Scene kept(graphics(), Plate(painting(), w, h), Motion::reduced), fresh(graphics(), Plate(painting(), w, h), Motion::reduced);
    Image frame(w, h, true);
    double last = 0;
    for (double t : times()) {
        _DT = std::min(0.05, t - last);
        last = t;
        kept.step(frame, t);
        Image full(w, h, true);
        fresh.repaint_all();
        fresh.step(full, t);
        expect_same(frame, full, "t=" + std::to_string(t));
    }
    _DT = saved;
}

}  // namespace
}  // namespace dw
