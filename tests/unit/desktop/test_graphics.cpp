// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// Presenting frames in a window (SDL's dummy driver keeps the window's pixels readable): the
// canvas is the window's own pixels, a new surface gives a new canvas, and a frame of another
// pixel layout is copied over, changed rectangles only.
#include "desktop/graphics.hpp"
#include "layer_test.hpp"
#include "raster/raster.hpp"

#include <SDL.h>

#include <cstring>

#include <gtest/gtest.h>

namespace dw {
namespace {

// What a surface shows, read back through its own format.
Image read_back(SDL_Surface* s) {
    Image img(s->w, s->h, true);
    for (int y = 0; y < s->h; ++y)
        for (int x = 0; x < s->w; ++x) {
            const uint8_t* p = static_cast<const uint8_t*>(s->pixels) + y * s->pitch + x * s->format->BytesPerPixel;
            uint32_t v = 0;
            std::memcpy(&v, p, s->format->BytesPerPixel);
            uint8_t r, g, b;
            SDL_GetRGB(v, s->format, &r, &g, &b);
            img.row(y)[x] = pack({r, g, b, 255});
        }
    return img;
}

class Present : public ::testing::Test {
protected:
    void SetUp() override {
        static const Graphics video;  // SDL's video, once for the whole test program
        window = SDL_CreateWindow("present", 0, 0, W, H, SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        presenter = std::make_unique<SurfacePresenter>(window);
    }
    void TearDown() override {
        presenter.reset();
        if (window) SDL_DestroyWindow(window);
    }
    static constexpr int W = 100, H = 60;
    SDL_Window* window = nullptr;
    std::unique_ptr<SurfacePresenter> presenter;
};

TEST_F(Present, TheCanvasIsTheWindowsOwnPixels) {
    ASSERT_NE(presenter->canvas(), nullptr);
    Image& canvas = *presenter->canvas();
    ASSERT_EQ(canvas.width(), W);
    ASSERT_EQ(canvas.height(), H);
    fill_rect(canvas, {0, 0, W, H}, {10, 20, 30, 255});
    fill_rect(canvas, {40, 20, 5, 5}, {200, 0, 0, 255});
    Damage changed(W, H);
    changed.add({40, 20, 5, 5});
    presenter->show(changed);
    expect_same(read_back(SDL_GetWindowSurface(window)), canvas, "shown");
    // The same surface keeps its canvas, and so the scene's record of what it drew there.
    EXPECT_EQ(presenter->canvas()->serial(), canvas.serial());
}

TEST_F(Present, ANewSurfaceGivesANewCanvas) {
    const uint64_t first = presenter->canvas()->serial();
    presenter->drop_surface();
    EXPECT_NE(presenter->canvas()->serial(), first);
    SDL_SetWindowSize(window, W / 2, H);
    SDL_PumpEvents();
    const Image& resized = *presenter->canvas();
    EXPECT_EQ(resized.width(), SDL_GetWindowSurface(window)->w);
}

TEST(CopyToSurface, ConvertsToTheSurfacesFormatInsideTheRectangleOnly) {
    graphics();
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 20, 10, 16, SDL_PIXELFORMAT_RGB565);
    ASSERT_NE(s, nullptr);
    SDL_FillRect(s, nullptr, 0);
    Image frame(20, 10, true);
    fill_rect(frame, {0, 0, 20, 10}, {255, 255, 255, 255});
    copy_to_surface(frame, s, {5, 2, 30, 3});
    const Image back = read_back(s);
    EXPECT_EQ(back.at(5, 2), Rgba(255, 255, 255, 255));
    EXPECT_EQ(back.at(19, 4), Rgba(255, 255, 255, 255));
    EXPECT_EQ(back.at(4, 2), Rgba(0, 0, 0, 255));
    EXPECT_EQ(back.at(5, 5), Rgba(0, 0, 0, 255));
    SDL_FreeSurface(s);
}

}  // namespace
}  // namespace dw
