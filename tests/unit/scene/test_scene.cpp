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

}  // namespace
}  // namespace dw
