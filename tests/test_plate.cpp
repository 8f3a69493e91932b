// The painting's crop, zoom and mapping, and where the program looks for it.
#include "scene/plate.hpp"

#include "run_process.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace dw {
namespace {

// Red holds the column and green the row, each wrapping at 256, so in a painting of up to 256 x
// 256 no two pixels are alike and a shifted copy can't pass for the original.
Image painting(int w, int h) {
    Image img(w, h, true);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) fill_pixel(img, x, y, Rgba(uint8_t(x), uint8_t(y), uint8_t(x ^ y), 255));
    return img;
}

TEST(Plate, CropFollowsTheZoom) {
    const struct {
        int w, h;
        double t;
        Rect crop;
    } cases[] = {
        {1920, 1080, 0, {0, 100, 1920, 1080}},
        {1920, 1080, 15, {19, 111, 1882, 1058}},
        {1920, 1080, 45, {0, 89, 1920, 1102}},
        {1920, 1280, 0, {0, 0, 1920, 1280}},
        {1280, 720, 0, {0, 100, 1920, 1080}},
        {4, 4, 15, {333, 13, 1254, 1254}},
    };
    const Image img = painting(1920, 1280);
    for (const auto& c : cases) {
        Plate p(img, c.w, c.h);
        Image screen(c.w, c.h, true);
        // The crop is read only after a step, because until then it spans the whole painting.
        p.step(screen, c.t);
        EXPECT_EQ(p.crop, c.crop) << c.w << "x" << c.h << " t=" << c.t;
    }
}

TEST(Plate, ZoomPeriod) {
    EXPECT_DOUBLE_EQ(Plate::zoom(0), 1.0);
    EXPECT_NEAR(Plate::zoom(15), 1.02, 1e-12);
    EXPECT_NEAR(Plate::zoom(45), 0.98, 1e-12);
}

// Equal sizes at zoom 1 leave nothing to resample, so the copy must be exact to the pixel.
TEST(Plate, UnscaledWhenTheCropIsTheScreen) {
    const Image img = painting(64, 48);
    Plate p(img, 64, 48);
    Image screen(64, 48, true);
    p.step(screen, 0);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) ASSERT_EQ(screen.at(x, y), img.at(x, y));
}

TEST(Plate, CentreMapsToTheScreenCentreAtEveryTime) {
    const Image img = painting(1920, 1280);
    for (auto [w, h] : {std::pair{1920, 1080}, {1280, 720}, {333, 777}}) {
        Plate p(img, w, h);
        Image screen(w, h, true);
        for (double t : {0.0, 7.0, 15.0, 31.3, 45.0}) {
            p.step(screen, t);
            const PointF c = p.to_screen(0.5, 0.5);
            // Whole-pixel crops can sit half a painting pixel off centre; this is that half in
            // screen pixels, e.g. 0.5 * 1280 / 1920 = 0.33.
            const double half = 0.5 * double(w) / p.crop.w + 1e-9;
            EXPECT_NEAR(c.x, w / 2.0, half) << w << " " << t;
            EXPECT_NEAR(c.y, h / 2.0, 0.5 * double(h) / p.crop.h + 1e-9) << h << " " << t;
        }
    }
}

TEST(Plate, MappingBeforeTheFirstStepUsesTheWholePainting) {
    Plate p(painting(1920, 1280), 1920, 1080);
    const PointF a = p.to_screen(1, 1);
    EXPECT_DOUBLE_EQ(a.x, 1920);
    // With the crop of t = 0, which starts at row 100, this corner would map to 1180 instead.
    EXPECT_DOUBLE_EQ(a.y, 1080);
    const MoonPos m = p.moon_screen();
    EXPECT_DOUBLE_EQ(m.r, MOON_R_W * 1920);
}

TEST(Plate, PatchSharesThePaintingsPixels) {
    Plate p(painting(100, 50), 100, 50);
    const Image v = p.patch({0.1, 0.2, 0.5, 0.6});
    EXPECT_EQ(v.width(), 40);
    EXPECT_EQ(v.height(), 20);
    // Comparing addresses, not colours, proves that the patch is a view: its corner fractions 0.1
    // and 0.2 of 100 x 50 land on column 10, row 10.
    EXPECT_EQ(v.row(0), p.img.row(10) + 10);
}

TEST(Plate, TinyAndOddPaintingsAnimate) {
    for (auto [pw, ph, w, h] : {std::array{1, 1, 64, 48}, {5000, 40, 64, 48}, {3, 2, 1, 1}, {40, 5000, 7, 300}}) {
        Plate p(painting(pw, ph), w, h);
        Image screen(w, h, true);
        for (double t : {0.0, 15.0, 45.0}) p.step(screen, t);
        EXPECT_GE(p.crop.w, 1);
        // The last step, at zoom 0.98, asks for more than the full width of a narrow painting, so
        // this bound needs the clamp.
        EXPECT_LE(p.crop.w, pw);
    }
}

TEST(FindPlate, CandidatesInOrder) {
    const auto beside = dwtest::scratch("beside"), unpack = dwtest::scratch("unpack"), empty = dwtest::scratch("empty");
    std::ofstream(beside / "plate.png") << "x";
    std::ofstream(unpack / "plate.png") << "x";
    // Both folders hold the file here, so the result shows which is tried first.
    EXPECT_EQ(find_plate(beside.string(), unpack.string()), (beside / "plate.png").string());
    EXPECT_EQ(find_plate(empty.string(), unpack.string()), (unpack / "plate.png").string());
    // This must run before the directory below is made, which would count as a find.
    EXPECT_EQ(find_plate(empty.string(), ""), std::nullopt);
    std::filesystem::create_directory(empty / "plate.png");  // existence, not being a file, counts
    EXPECT_EQ(find_plate(empty.string()), (empty / "plate.png").string());
}

}  // namespace
}  // namespace dw
