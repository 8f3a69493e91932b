// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The scene at the edges of what it may be given: screens from one pixel to thousands, and
// paintings from one pixel to long thin strips. Every layer must draw each frame without
// touching memory outside a surface (the sanitizer build checks every access) and without
// building buffers out of all proportion to the screen.
#include "raster/image_files.hpp"
#include "scene/scene.hpp"

#include <gtest/gtest.h>

#include <string>

namespace dw {
namespace {

const ImageFiles& graphics() {
    static const ImageFiles* pg = new ImageFiles();
    return *pg;
}

// A painting with some structure, so the plate's resampling has real work to do.
Image painting(int w, int h) {
    Image img(w, h, true);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.row(y)[x] = pack(Rgba(uint8_t(40 + x % 97), uint8_t(30 + y % 89), 90, 255));
    return img;
}

TEST(Extreme, EveryLayerDrawsAtEverySize) {
    const struct {
        int pw, ph;  // painting
        int w, h;    // screen
    } cases[] = {
        {1920, 1280, 1, 1},     {1920, 1280, 2, 2},    {1920, 1280, 7, 3},     {1920, 1280, 1, 5000},
        {1920, 1280, 5000, 1},  {1920, 1280, 3, 2000}, {1920, 1280, 4000, 3000},
        {1, 1, 1, 1},           {1, 1, 320, 180},      {1, 1, 1920, 1080},     {2, 2, 7, 3},
        {5000, 40, 1, 1},       {5000, 40, 320, 180},  {5000, 40, 1920, 1080}, {5000, 40, 40, 5000},
        {40, 5000, 320, 180},   {40, 5000, 1920, 1080}, {40, 5000, 5000, 40},
        {100, 20000, 1920, 1080}, {20000, 2, 1920, 1080}, {2, 20000, 1280, 720}, {1, 4000, 1920, 1080},
        {4000, 1, 1920, 1080},
    };
    for (const auto& c : cases) {
        const std::string what = std::to_string(c.pw) + "x" + std::to_string(c.ph) + " painting on a " +
                                 std::to_string(c.w) + "x" + std::to_string(c.h) + " screen";
        Scene scene(graphics(), Plate(painting(c.pw, c.ph), c.w, c.h));
        Image frame(c.w, c.h, true);
        _DT = 1.0 / 60;
        // Through the zoom's extremes (15 s and 45 s) and past the bats' first crossings.
        for (const double t : {0.0, 1.0 / 60, 7.3, 15.0, 45.0, 61.0}) scene.step(frame, t);
        // The painting's colours show: the frame is not left black anywhere on its edge.
        EXPECT_NE(frame.at(0, 0), Rgba(0, 0, 0, 255)) << what;
        EXPECT_NE(frame.at(c.w - 1, c.h - 1), Rgba(0, 0, 0, 255)) << what;
        // The scarecrow, the one layer sized by the painting rather than the screen, keeps its
        // buffers within a few screens, however many screens long its patch is at this scale.
        const auto area = [](const Image& i) { return int64_t(i.width()) * i.height(); };
        const int64_t screens = 4 * int64_t(c.w + 64) * (c.h + 64);
        EXPECT_LE(area(scene.crow.scaled), screens) << what;
        EXPECT_LE(area(scene.crow.turned), screens) << what;
    }
}

}  // namespace
}  // namespace dw
