// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The committed paintings (plate.png and plate@2x.png) are exactly what the painter makes, the
// larger one is the same picture at twice the size, and they agree with the anchors the
// program draws by: the moon, the lit openings of the flame table and the scarecrow's
// rectangle. Below, the painter's own tools: shapes laid down with their coverage, and noise
// without seams.
#include "fine.hpp"
#include "layers/figures/scarecrow_sway.hpp"
#include "layers/flames/flame_table.hpp"
#include "noise.hpp"
#include "paint.hpp"
#include "raster/image_files.hpp"
#include "scene/plate.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace {

using dw::Image;

int luma(dw::Rgba p) { return (p.r * 299 + p.g * 587 + p.b * 114) / 1000; }

struct Painting : ::testing::Test {
    static void SetUpTestSuite() {
        dw::ImageFiles g;
        committed = new Image(g.load_opaque(std::string(DW_SOURCE_DIR) + "/assets/plate.png"));
        committed2 = new Image(g.load_opaque(std::string(DW_SOURCE_DIR) + "/assets/plate@2x.png"));
    }
    static void TearDownTestSuite() {
        delete committed;
        delete committed2;
        delete bare_painting;
        delete fresh2_painting;
        committed = committed2 = bare_painting = fresh2_painting = nullptr;
    }
    static Image* committed;
    static Image* committed2;
    static Image* bare_painting;
    static Image* fresh2_painting;

    // The painter's output at twice the size, painted once.
    static const Image& fresh2() {
        if (!fresh2_painting) fresh2_painting = new Image(painter::paint_plate({.scale = 2}));
        return *fresh2_painting;
    }

    // What lies behind the figure: the same painting without the scarecrow, painted once.
    static const Image& bare() {
        if (!bare_painting) bare_painting = new Image(painter::paint_plate({.scarecrow = false}));
        return *bare_painting;
    }

    // The scarecrow's rectangle in painting pixels and the band the sway layer fades.
    struct CrowBox {
        int x0, y0, x1, y1, band;
        bool in_band(int x, int y) const { return x < x0 + band || x >= x1 - band || y < y0 + band || y >= y1 - band; }
    };
    static CrowBox crow_box(const Image& img) {
        const auto& r = dw::CROW_RECT;
        const int x0 = int(r.x0 * img.width()), y0 = int(r.y0 * img.height());
        const int x1 = int(r.x1 * img.width()), y1 = int(r.y1 * img.height());
        return {x0, y0, x1, y1, int(0.16 * std::min(x1 - x0, y1 - y0))};
    }

    static double mean_luma(const Image& img, int x0, int y0, int x1, int y1) {
        long sum = 0, n = 0;
        for (int y = std::max(0, y0); y < std::min(img.height(), y1); ++y)
            for (int x = std::max(0, x0); x < std::min(img.width(), x1); ++x) sum += luma(img.at(x, y)), ++n;
        return n ? double(sum) / double(n) : 0;
    }
};
Image* Painting::committed = nullptr;
Image* Painting::committed2 = nullptr;
Image* Painting::bare_painting = nullptr;
Image* Painting::fresh2_painting = nullptr;

TEST_F(Painting, CommittedFilesAreWhatThePainterMakes) {
    const Image fresh1 = painter::paint_plate();
    const struct {
        const char* file;
        const Image* committed;
        const Image* fresh;
        int w, h;
    } cases[] = {{"plate.png", committed, &fresh1, 1920, 1280}, {"plate@2x.png", committed2, &fresh2(), 3840, 2560}};
    for (const auto& c : cases) {
        ASSERT_EQ(c.fresh->width(), c.w) << c.file;
        ASSERT_EQ(c.fresh->height(), c.h) << c.file;
        ASSERT_EQ(c.committed->width(), c.w) << c.file;
        ASSERT_EQ(c.committed->height(), c.h) << c.file;
        long differ = 0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                const auto a = c.committed->at(x, y), b = c.fresh->at(x, y);
                differ += a.r != b.r || a.g != b.g || a.b != b.b;
            }
        EXPECT_EQ(differ, 0) << "regenerate assets/" << c.file << " with the painter";
    }
}

TEST_F(Painting, TwiceTheSizeShrunkIsThePaintingItself) {
    // The same geometry at two pixels to the unit: shrunk back by area averaging it differs from
    // the 1x painting by a grey level or two on average, and no region of it is displaced or
    // repainted: every 32 x 32 block agrees in mean brightness within a few levels.
    const Image& one = *committed;
    const Image shrunk = dw::smooth_scale(*committed2, one.width(), one.height());
    double sum = 0;
    for (int y = 0; y < one.height(); ++y)
        for (int x = 0; x < one.width(); ++x) {
            const auto a = one.at(x, y), b = shrunk.at(x, y);
            sum += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
        }
    const double mean = sum / (3.0 * one.width() * one.height());
    RecordProperty("mean_difference", std::to_string(mean));
    std::printf("2x shrunk to 1x: mean difference %.3f grey levels per channel\n", mean);
    EXPECT_LT(mean, 2.0);
    double worst = 0;
    int wx = 0, wy = 0;
    for (int by = 0; by + 32 <= one.height(); by += 32)
        for (int bx = 0; bx + 32 <= one.width(); bx += 32) {
            const double d = std::abs(mean_luma(one, bx, by, bx + 32, by + 32) - mean_luma(shrunk, bx, by, bx + 32, by + 32));
            if (d > worst) worst = d, wx = bx, wy = by;
        }
    std::printf("worst 32 x 32 block: %.2f levels of brightness apart, at %d, %d\n", worst, wx, wy);
    EXPECT_LT(worst, 3.0);
}

TEST_F(Painting, MoonIsTheBrightestLargeRegionCentredOnItsAnchor) {
    for (const Image* painting : {committed, committed2}) {
        SCOPED_TRACE(std::to_string(painting->width()) + " wide");
        const Image& img = *painting;
        const double mx = dw::MOON_C.x * img.width(), my = dw::MOON_C.y * img.height();
        const double r = dw::MOON_R_W * img.width();
        const int half = int(r * 0.5);
        const double moon = mean_luma(img, int(mx) - half, int(my) - half, int(mx) + half, int(my) + half);
        // Every other window of the same size, anywhere off the disc, is darker.
        for (int y = 0; y + 2 * half <= img.height(); y += half / 2)
            for (int x = 0; x + 2 * half <= img.width(); x += half / 2) {
                if (std::hypot(x + half - mx, y + half - my) < r + half * 1.5) continue;
                EXPECT_LT(mean_luma(img, x, y, x + 2 * half, y + 2 * half), moon * 0.5) << x << ", " << y;
            }
        // The disc's rim lies at the anchor's radius: left, right and below the centre.
        const int threshold = (luma(img.at(int(mx), int(my))) + luma(img.at(int(mx - 1.3 * r), int(my)))) / 2;
        struct Case {
            const char* name;
            int dx, dy;
        };
        for (const Case c : {Case{"left", -1, 0}, Case{"right", 1, 0}, Case{"below", 0, 1}}) {
            int d = 0;
            while (luma(img.at(int(mx) + c.dx * d, int(my) + c.dy * d)) > threshold) ++d;
            EXPECT_NEAR(d, r, 3.0 * img.width() / 1920) << c.name;
        }
    }
}

TEST_F(Painting, EveryOpeningIsLitWarmAgainstDarkerSurroundings) {
    for (const Image* painting : {committed, committed2}) {
        SCOPED_TRACE(std::to_string(painting->width()) + " wide");
        const Image& img = *painting;
        for (size_t i = 0; i < dw::FLAMES.size(); ++i) {
            const auto& e = dw::FLAMES[i];
            SCOPED_TRACE("entry " + std::to_string(i));
            const double w = std::round(e.wf * img.width()), h = std::round(e.hf * img.height());
            const int cx = int(e.cx * img.width()), cy = int(e.cy * img.height());
            // The middle of the opening: candle-lit, red above green above blue.
            const auto p = img.at(cx, cy);
            EXPECT_GE(p.r, 200);
            EXPECT_GT(p.r, p.g);
            EXPECT_GT(p.g, p.b);
            // A ring just outside the rectangle is darker than its middle.
            const int pad = int(std::max(4.0, std::min(w, h) * 0.6));
            const int x0 = int(cx - w / 2) - pad, x1 = int(cx + w / 2) + pad;
            const int y0 = int(cy - h / 2) - pad, y1 = int(cy + h / 2) + pad;
            long sum = 0, n = 0;
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x)
                    if (x == x0 || x == x1 || y == y0 || y == y1) sum += luma(img.at(x, y)), ++n;
            EXPECT_LT(double(sum) / double(n), luma(p) * 0.8);
        }
    }
}

TEST_F(Painting, ScarecrowKeepsOutOfItsFadingBand) {
    // What lies behind the figure, painted without it: the band must match it, but for the
    // foot of the pole, which meets the ground at the pivot.
    const Image& img = *committed;
    const CrowBox c = crow_box(img);
    const int pole = int(dw::CROW_PIVOT.x * img.width());
    long figure = 0, inner = 0;
    for (int y = c.y0; y < c.y1; ++y)
        for (int x = c.x0; x < c.x1; ++x) {
            const auto a = img.at(x, y), b = bare().at(x, y);
            const bool same = a.r == b.r && a.g == b.g && a.b == b.b;
            const bool in_band = c.in_band(x, y);
            const bool foot = y >= c.y1 - c.band && std::abs(x - pole) <= 4;
            if (in_band && !foot) figure += !same;
            if (!in_band) inner += !same;
        }
    EXPECT_EQ(figure, 0);
    EXPECT_GT(inner, 1000) << "the scarecrow is missing";
}

TEST_F(Painting, ScarecrowStandsOutFromTheHorizonBehindIt) {
    // A figure that reads at a glance: its rectangle's inside (the band left out) spreads far
    // wider in brightness than the same stretch of horizon without it, and the figure stands
    // through most of that inside's height.
    const Image& img = *committed;
    const CrowBox c = crow_box(img);
    const auto spread = [&](const Image& p) {
        double sum = 0, sq = 0, n = 0;
        for (int y = c.y0 + c.band; y < c.y1 - c.band; ++y)
            for (int x = c.x0 + c.band; x < c.x1 - c.band; ++x) {
                const double l = luma(p.at(x, y));
                sum += l, sq += l * l, ++n;
            }
        return std::sqrt(sq / n - (sum / n) * (sum / n));
    };
    EXPECT_GE(spread(img), 25.0);
    EXPECT_LT(spread(bare()), 15.0) << "the horizon alone is already busy";
    int top = c.y1, bottom = c.y0;
    for (int y = c.y0 + c.band; y < c.y1 - c.band; ++y)
        for (int x = c.x0 + c.band; x < c.x1 - c.band; ++x) {
            const auto a = img.at(x, y), b = bare().at(x, y);
            if (std::abs(luma(a) - luma(b)) > 12) top = std::min(top, y), bottom = std::max(bottom, y);
        }
    const int inner_height = c.y1 - c.y0 - 2 * c.band;
    EXPECT_GE(bottom - top + 1, inner_height * 3 / 4) << "rows " << top << " to " << bottom;
}

// Shapes on the finely sampled canvas cover each pixel by the share of its 8 x 8 sample centres
// inside them (the centre of an edge sample counts on the shape's left and top edges only).
struct CoverCase {
    const char* name;
    std::vector<dw::PointF> shape;
    int x, y, coverage;  // a pixel and its share of 256
};

const CoverCase COVER_CASES[] = {
    {"left_quarter_off", {{1.25, 0}, {3.5, 0}, {3.5, 2}, {1.25, 2}}, 1, 0, 192},
    {"inside", {{1.25, 0}, {3.5, 0}, {3.5, 2}, {1.25, 2}}, 2, 1, 256},
    {"right_half", {{1.25, 0}, {3.5, 0}, {3.5, 2}, {1.25, 2}}, 3, 0, 128},
    {"beside", {{1.25, 0}, {3.5, 0}, {3.5, 2}, {1.25, 2}}, 0, 0, 0},
    {"lower_half_row", {{0, 0.5}, {4, 0.5}, {4, 1}, {0, 1}}, 1, 0, 128},
    {"diagonal", {{0, 0}, {4, 0}, {0, 4}}, 1, 2, 112},  // 28 of 64 centres below x + y = 4
};

void PrintTo(const CoverCase& c, std::ostream* os) { *os << c.name; }

struct FineCoverage : ::testing::TestWithParam<CoverCase> {};

TEST_P(FineCoverage, IsTheShareOfSamplesInside) {
    const CoverCase& c = GetParam();
    painter::Fine f(0, 0, 5, 5, 8);
    f.polygon(c.shape, dw::Rgba(200, 0, 0, 255));
    EXPECT_EQ(f.coverage(c.x, c.y), c.coverage);
}

INSTANTIATE_TEST_SUITE_P(Shapes, FineCoverage, ::testing::ValuesIn(COVER_CASES),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(FineCompose, BlendsByCoverageAndLeavesUncoveredPixelsAlone) {
    Image img(5, 2, true);
    img.clear(dw::Rgba(100, 100, 100, 255));
    painter::Fine f(0, 0, 5, 2, 8);
    const std::vector<dw::PointF> rect{{1.25, 0}, {3.5, 0}, {3.5, 2}, {1.25, 2}};
    f.polygon(rect, dw::Rgba(200, 0, 0, 255));
    f.compose(img);
    EXPECT_EQ(img.at(0, 0), dw::Rgba(100, 100, 100, 255));  // no sample: not even rounded
    EXPECT_EQ(img.at(4, 1), dw::Rgba(100, 100, 100, 255));
    EXPECT_EQ(img.at(2, 0), dw::Rgba(200, 0, 0, 255));
    const dw::Rgba half = img.at(3, 1);  // half its samples red
    EXPECT_NEAR(half.r, 150, 1);
    EXPECT_NEAR(half.g, 50, 1);
}

// Gradient noise has no seams at its cell borders, on either side of zero: no step between
// neighbouring pixels exceeds what its steepest smooth slope allows.
struct NoiseCell {
    int cell;
};

void PrintTo(const NoiseCell& c, std::ostream* os) { *os << "cell " << c.cell; }

struct GradientNoise : ::testing::TestWithParam<NoiseCell> {};

TEST_P(GradientNoise, StepsStaySmallAcrossCellBordersAndZero) {
    const int cell = GetParam().cell;
    const int limit = 800 / cell + 2;
    int lo = 0, hi = 0;
    for (int y = -300; y < 300; y += 7)
        for (int x = -1000; x < 1000; ++x) {
            const int across = painter::gnoise(x + 1, y, cell, 5) - painter::gnoise(x, y, cell, 5);
            const int down = painter::gnoise(y, x + 1, cell, 5) - painter::gnoise(y, x, cell, 5);
            ASSERT_LE(std::max(std::abs(across), std::abs(down)), limit) << "at " << x << ", " << y;
            lo = std::min(lo, painter::gnoise(x, y, cell, 9)), hi = std::max(hi, painter::gnoise(x, y, cell, 9));
        }
    // And it uses its range: a flat or halved noise would paint no maria.
    EXPECT_LT(lo, -150);
    EXPECT_GT(hi, 150);
}

INSTANTIATE_TEST_SUITE_P(Cells, GradientNoise, ::testing::Values(NoiseCell{16}, NoiseCell{64}, NoiseCell{256}),
                         [](const auto& i) { return "cell" + std::to_string(i.param.cell); });

}  // namespace
