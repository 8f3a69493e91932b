// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The painting's crop, zoom and mapping, and where the program looks for it.
#include "raster/image_files.hpp"
#include "scene/plate.hpp"

#include "run_process.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace dw {
namespace {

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
        p.step(screen, c.t);
        EXPECT_EQ(p.crop, c.crop) << c.w << "x" << c.h << " t=" << c.t;
    }
}

TEST(Plate, ZoomPeriod) {
    EXPECT_DOUBLE_EQ(Plate::zoom(0), 1.0);
    EXPECT_NEAR(Plate::zoom(15), 1.02, 1e-12);
    EXPECT_NEAR(Plate::zoom(45), 0.98, 1e-12);
}

TEST(Plate, UnscaledWhenTheCropIsTheScreen) {
    const Image img = painting(64, 48);
    Plate p(img, 64, 48);
    Image screen(64, 48, true);
    p.step(screen, 0);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) ASSERT_EQ(screen.at(x, y), img.at(x, y));
}

// Whichever rows are kept resampled, drawing the plate in bands, whole, or in parts again while
// the crop holds gives the pixels of one whole draw.
TEST(Plate, KeptRowsChangeNoPixel) {
    const Image img = painting(200, 140);
    const struct {
        int y0, y1;
    } keeps[] = {{0, 1 << 30}, {0, 0}, {10, 40}, {-20, 7}, {75, 90}, {89, 200}};
    for (const double t : {0.0, 7.0, 7.02, 44.0}) {
        Plate whole(img, 160, 90);
        Image expect(160, 90, true);
        whole.step(expect, t);
        for (const auto& k : keeps) {
            Plate p(img, 160, 90);
            p.keep_rows(k.y0, k.y1);
            Image screen(160, 90, true);
            for (int y = 0; y < 90; y += 16) {
                screen.set_clip({0, y, 160, 16});
                p.step(screen, t);
            }
            // The first draw of kept rows through a narrow clip: only its columns are drawn.
            Plate narrow(img, 160, 90);
            narrow.keep_rows(k.y0, k.y1);
            Image part(160, 90, true);
            part.set_clip({37, 5, 61, 70});
            narrow.step(part, t);
            part.clear_clip();
            for (int y = 0; y < 90; ++y)
                for (int x = 0; x < 160; ++x) {
                    const bool inside = x >= 37 && x < 98 && y >= 5 && y < 75;
                    ASSERT_EQ(part.at(x, y), inside ? expect.at(x, y) : Rgba(0, 0, 0, 255)) << "narrow, keep " << k.y0 << ".." << k.y1 << " at " << x << "," << y;
                }
            // Parts drawn again over a scribble, as the moon glow's and the veil's are.
            for (const Rect r : {Rect{30, 20, 50, 30}, Rect{0, 70, 160, 20}, Rect{100, 0, 60, 90}}) {
                screen.clear_clip();
                fill_rect(screen, r, Rgba(9, 9, 9, 255));
                screen.set_clip(r);
                p.step(screen, t);
            }
            screen.clear_clip();
            for (int y = 0; y < 90; ++y)
                for (int x = 0; x < 160; ++x)
                    ASSERT_EQ(screen.at(x, y), expect.at(x, y)) << "keep " << k.y0 << ".." << k.y1 << " t=" << t << " at " << x << "," << y;
        }
    }
}

TEST(Plate, CentreMapsToTheScreenCentreAtEveryTime) {
    const Image img = painting(1920, 1280);
    for (auto [w, h] : {std::pair{1920, 1080}, {1280, 720}, {333, 777}}) {
        Plate p(img, w, h);
        Image screen(w, h, true);
        for (double t : {0.0, 7.0, 15.0, 31.3, 45.0}) {
            p.step(screen, t);
            const PointF c = p.to_screen(0.5, 0.5);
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
    EXPECT_DOUBLE_EQ(a.y, 1080);
    const MoonPos m = p.moon_screen();
    EXPECT_DOUBLE_EQ(m.r, MOON_R_W * 1920);
}

TEST(Plate, PatchSharesThePaintingsPixels) {
    Plate p(painting(100, 50), 100, 50);
    const Image v = p.patch({0.1, 0.2, 0.5, 0.6});
    EXPECT_EQ(v.width(), 40);
    EXPECT_EQ(v.height(), 20);
    EXPECT_EQ(v.row(0), p.img.row(10) + 10);
}

TEST(Plate, TinyAndOddPaintingsAnimate) {
    for (auto [pw, ph, w, h] : {std::array{1, 1, 64, 48}, {5000, 40, 64, 48}, {3, 2, 1, 1}, {40, 5000, 7, 300}}) {
        Plate p(painting(pw, ph), w, h);
        Image screen(w, h, true);
        for (double t : {0.0, 15.0, 45.0}) p.step(screen, t);
        EXPECT_GE(p.crop.w, 1);
        EXPECT_LE(p.crop.w, pw);
    }
}

TEST(FindPlate, CandidatesInOrder) {
    const auto beside = dwtest::scratch("beside"), unpack = dwtest::scratch("unpack"), empty = dwtest::scratch("empty");
    std::ofstream(beside / "plate.png") << "x";
    std::ofstream(unpack / "plate.png") << "x";
    EXPECT_EQ(find_plate(beside.string(), unpack.string()), (beside / "plate.png").string());
    EXPECT_EQ(find_plate(empty.string(), unpack.string()), (unpack / "plate.png").string());
    EXPECT_EQ(find_plate(empty.string(), ""), std::nullopt);
    std::filesystem::create_directory(empty / "plate.png");  // existence, not being a file, counts
    EXPECT_EQ(find_plate(empty.string()), (empty / "plate.png").string());
}

// The larger painting serves screens that would stretch plate.png by more than 1.25, decided
// for each screen on its own.
TEST(Painting, EachScreenGetsThePlateThatServesIt) {
    const Painting both(Image(1920, 1280, true), Image(3840, 2560, true));
    const Painting one(Image(1920, 1280, true));
    const struct {
        int w, h;
        bool fine;
    } cases[] = {
        {1280, 720, false}, {1920, 1080, false}, {1920, 1200, false}, {2400, 1350, false},  // 1.25: not more
        {2401, 1350, true}, {2560, 1440, true},  {3440, 1440, true},  {3840, 2160, true},
        {1280, 1600, false}, {1200, 1700, true},  // portrait: the height decides
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        EXPECT_EQ(both.fine_for(c.w, c.h), c.fine);
        EXPECT_EQ(both.for_screen(c.w, c.h).width(), c.fine ? 3840 : 1920);
        EXPECT_EQ(Plate(both, c.w, c.h).pw, c.fine ? 3840 : 1920);
        // Without the larger painting every screen takes plate.png.
        EXPECT_FALSE(one.fine_for(c.w, c.h));
        EXPECT_EQ(one.for_screen(c.w, c.h).width(), 1920);
    }
}

// On the larger painting the crop steps by two of its pixels, one of plate.png's: the same crop
// as plate.png's at every moment, twice the size, so the zoom redraws a 4K screen no more often
// than plate.png's zoom would.
TEST(Painting, TheLargerPaintingsCropStepsAsPlatePngs) {
    const Painting both(Image(1920, 1280, true), Image(3840, 2560, true));
    const Painting one(Image(1920, 1280, true));
    for (const auto& [w, h] : {std::pair{3840, 2160}, {2560, 1440}, {3440, 1440}, {2560, 1600}}) {
        const Plate fine(both, w, h), plain(one, w, h);
        EXPECT_EQ(fine.grid, 2) << w << "x" << h;
        int changes = 0;
        Rect last = fine.crop_for(0);
        for (int k = 0; k <= 60 * 60; ++k) {
            const double t = k / 60.0;
            const Rect c = fine.crop_for(t), half = plain.crop_for(t);
            ASSERT_EQ(c.w, 2 * half.w) << w << "x" << h << " t=" << t;
            ASSERT_EQ(c.h, 2 * half.h) << w << "x" << h << " t=" << t;
            EXPECT_EQ(c.x, (fine.pw - c.w) / 2);
            EXPECT_EQ(c.y, (fine.ph - c.h) / 2);
            changes += c != last;
            last = c;
        }
        // A 2% zoom each way over a minute: a few hundred crops, not twice as many.
        EXPECT_LE(changes, 320) << w << "x" << h;
    }
    // A pixel of plate.png spans about one screen pixel up to 2560 columns, two at 3840.
    EXPECT_EQ(Plate(both, 3840, 2160).pixel_span(), 2);
    EXPECT_EQ(Plate(both, 2560, 1440).pixel_span(), 1);
    EXPECT_EQ(Plate(both, 1920, 1080).pixel_span(), 1);
    EXPECT_EQ(Plate(both, 1280, 720).pixel_span(), 1);
    EXPECT_EQ(Plate(both, 16, 9).pixel_span(), 1);
    EXPECT_EQ(Plate(one, 3840, 2160).pixel_span(), 2);  // plate.png stretched twice over
    // plate.png and paintings given alone step by one pixel; a painting too small for two
    // steps by one.
    EXPECT_EQ(Plate(both, 1920, 1080).grid, 1);
    EXPECT_EQ(Plate(Image(3840, 2560, true), 3840, 2160).grid, 1);
    EXPECT_EQ(Plate(Image(3, 40, true), 30, 400, 2).grid, 1);
    EXPECT_EQ(Plate(Image(3, 40, true), 30, 400, 2).crop_for(50), Plate(Image(3, 40, true), 30, 400).crop_for(50));
}

TEST(Painting, FilesAreDecodedOnlyForTheScreensThatNeedThem) {
    // A fine painting that cannot be read fails only the screens that take it: the choice comes
    // from plate.png's header, and nothing is decoded before a screen asks.
    ImageFiles pg;
    const auto dir = dwtest::scratch("paintings");
    pg.save_png(painting(96, 64), (dir / "plate.png").string());
    std::ofstream(dir / "plate@2x.png") << "not a png at all";
    const Painting p(pg, (dir / "plate.png").string(), (dir / "plate@2x.png").string());
    EXPECT_TRUE(p.fine_for(240, 100));
    EXPECT_FALSE(p.fine_for(96, 54));
    EXPECT_EQ(p.for_screen(96, 54).width(), 96);
    EXPECT_THROW(p.for_screen(240, 100), Failure);
    const Painting alone(pg, (dir / "plate.png").string(), "");
    EXPECT_EQ(alone.for_screen(240, 100).width(), 96);
}

TEST(Painting, BothPlatesLineUp) {
    // The same picture at twice the size: the mapping agrees to within one pixel of plate.png
    // on screen (each crop is rounded to whole pixels of its own painting), and where neither
    // crop is rounded the two plates line up, best at no offset.
    const Image one = painting(192, 128);
    Image two(384, 256, true);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 384; ++x) fill_pixel(two, x, y, one.at(x / 2, y / 2));
    const auto diff = [](const Image& a, const Image& b, int dx, int dy) {
        long sum = 0, n = 0;
        for (int y = 8; y < a.height() - 8; ++y)
            for (int x = 8; x < a.width() - 8; ++x) {
                const Rgba p = a.at(x, y), q = b.at(x + dx, y + dy);
                sum += std::abs(p.r - q.r) + std::abs(p.g - q.g), ++n;
            }
        return double(sum) / double(n);
    };
    for (auto [w, h] : {std::pair{384, 216}, {480, 270}}) {
        for (double t : {0.0, 15.0, 45.0}) {
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " t=" + std::to_string(t));
            Plate a(one, w, h), b(two, w, h);
            Image sa(w, h, true), sb(w, h, true);
            a.step(sa, t);
            b.step(sb, t);
            const double px = a.s * Plate::zoom(t);
            for (const PointF n : {MOON_C, PointF{0.1, 0.9}, PointF{0.9, 0.3}}) {
                EXPECT_NEAR(a.to_screen(n.x, n.y).x, b.to_screen(n.x, n.y).x, px);
                EXPECT_NEAR(a.to_screen(n.x, n.y).y, b.to_screen(n.x, n.y).y, px);
            }
            EXPECT_NEAR(a.moon_screen().r, b.moon_screen().r, px);
            if (t != 0) continue;
            const double at_zero = diff(sa, sb, 0, 0);
            for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) EXPECT_LT(at_zero, diff(sa, sb, dx, dy)) << dx << "," << dy;
        }
    }
}

// The build writes plate@2x.png beside the program with its image data stored, for a quicker
// decode: the very pixels of the committed painting, in a file that inflates nothing.
TEST(Painting, TheBuiltLargerPaintingHoldsTheCommittedPixelsStored) {
    const std::filesystem::path built = std::filesystem::path(DW_PROGRAM).parent_path() / PLATE_FINE;
    const std::string committed = std::string(DW_SOURCE_DIR) + "/assets/" + PLATE_FINE;
    ImageFiles pg;
    const Image a = pg.load_opaque(built.string()), b = pg.load_opaque(committed);
    ASSERT_EQ(a.width(), b.width());
    ASSERT_EQ(a.height(), b.height());
    for (int y = 0; y < a.height(); ++y)
        ASSERT_EQ(0, std::memcmp(a.row(y), b.row(y), size_t(a.width()) * 4)) << "row " << y;
    // Stored deflate blocks hold every byte of every row and its filter byte, and a little more.
    const uintmax_t raw = uintmax_t(a.width() * 3 + 1) * uintmax_t(a.height());
    EXPECT_GE(std::filesystem::file_size(built), raw);
    EXPECT_LT(std::filesystem::file_size(built), raw + raw / 100);
}

}  // namespace
}  // namespace dw
