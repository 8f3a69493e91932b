// Presenting frames in a window (SDL's dummy driver keeps the window's pixels readable): only
// the changed parts are sent while the window holds the frame before, the whole frame otherwise.
#include "layer_test.hpp"
#include "platform/raster.hpp"

#include <SDL.h>

#include <gtest/gtest.h>

namespace dw {
namespace {

class Present : public ::testing::Test {
protected:
    void SetUp() override {
        graphics();
        window = SDL_CreateWindow("present", 0, 0, W, H, SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        fill_rect(frame, {0, 0, W, H}, {10, 20, 30, 255});
        all.add_all();
    }
    void TearDown() override {
        if (window) SDL_DestroyWindow(window);
    }
    // What the window shows, read back from its surface.
    Image shown() {
        SDL_Surface* s = SDL_GetWindowSurface(window);
        Image img(W, H, true);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                uint8_t r, g, b;
                SDL_GetRGB(reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(s->pixels) + y * s->pitch)[x], s->format, &r, &g, &b);
                img.row(y)[x] = pack({r, g, b, 255});
            }
        return img;
    }

    static constexpr int W = 100, H = 60;
    SDL_Window* window = nullptr;
    Image frame{W, H, true};
    Damage all{W, H}, none{W, H};
    Presenter presenter;
};

TEST_F(Present, TheFirstFrameIsSentWhole) {
    presenter.show(window, frame, none);
    expect_same(shown(), frame, "first frame");
}

TEST_F(Present, ThenOnlyTheChangedPartsAreSent) {
    presenter.show(window, frame, all);
    fill_rect(frame, {40, 20, 5, 5}, {200, 0, 0, 255});
    fill_rect(frame, {0, 59, 100, 1}, {0, 200, 0, 255});
    Damage changed(W, H);
    changed.add({40, 20, 5, 5});
    presenter.show(window, frame, changed);
    const Image s = shown();
    EXPECT_EQ(s.at(42, 22), Rgba(200, 0, 0, 255));
    // A change the damage does not name is not sent: the damage is what decides.
    EXPECT_EQ(s.at(50, 59), Rgba(10, 20, 30, 255));
    changed.add({0, 59, 100, 1});
    presenter.show(window, frame, changed);
    expect_same(shown(), frame, "second update");
}

TEST_F(Present, AfterInvalidateOrWithDamageOfAnotherSizeTheWholeFrameIsSent) {
    presenter.show(window, frame, all);
    fill_rect(frame, {0, 0, W, H}, {1, 2, 3, 255});
    presenter.invalidate();
    presenter.show(window, frame, none);
    expect_same(shown(), frame, "after invalidate");
    fill_rect(frame, {0, 0, W, H}, {4, 5, 6, 255});
    presenter.show(window, frame, Damage(10, 10));
    expect_same(shown(), frame, "damage of another size");
}

}  // namespace
}  // namespace dw
