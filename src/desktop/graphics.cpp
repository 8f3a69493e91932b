// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
#include "desktop/graphics.hpp"

#include "base/process.hpp"
#include "desktop/event_loop.hpp"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace dw {

namespace {

void set_hints(const char* driver) {
    // A screensaver must not keep the desktop's own blanking and power saving from running.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // Signals stay ours: the drivers decide how SIGINT and SIGTERM end a run.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // One full-screen window per monitor: the ones without focus must stay up.
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    if (driver) SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, driver, SDL_HINT_OVERRIDE);
}

}  // namespace

Graphics::Graphics(const char* driver) {
    set_hints(driver);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        const std::string why = SDL_GetError();
        SDL_Quit();  // so the next driver tried starts from nothing
        throw Failure("cannot start graphics: " + why);
    }
    // Frames are composed in memory. X11 shows a window surface through shared memory with a
    // plain copy, cheaper than a GL texture.
    const char* name = SDL_GetCurrentVideoDriver();
    if (name && std::strcmp(name, "x11") == 0) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
}

Graphics::Graphics(const char* driver, VideoLater) {
    set_hints(driver);
    if (SDL_Init(0) != 0) throw Failure(std::string("cannot start graphics: ") + SDL_GetError());
    if (driver && std::strcmp(driver, "x11") == 0) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
}

Graphics::~Graphics() { SDL_Quit(); }

void copy_to_surface(const Image& img, SDL_Surface* surface) { copy_to_surface(img, surface, {0, 0, img.width(), img.height()}); }

void copy_to_surface(const Image& img, SDL_Surface* surface, Rect r) {
    r = intersect(r, intersect({0, 0, img.width(), img.height()}, {0, 0, surface->w, surface->h}));
    if (r.w <= 0 || r.h <= 0) return;
    SDL_LockSurface(surface);
    const bool same_layout = surface->format->format == SDL_PIXELFORMAT_ARGB8888 || surface->format->format == SDL_PIXELFORMAT_RGB888;
    const SDL_PixelFormat* f = surface->format;
    const int bpp = f->BytesPerPixel;
    for (int y = r.y; y < r.y + r.h; ++y) {
        uint8_t* dst = static_cast<uint8_t*>(surface->pixels) + std::ptrdiff_t(y) * surface->pitch + std::ptrdiff_t(r.x) * bpp;
        const uint32_t* src = img.row(y) + r.x;
        if (same_layout) {
            std::memcpy(dst, src, size_t(r.w) * 4);
        } else {
            // Any depth a display may have (16, 24 or 32 bits), little-endian as SDL stores it.
            for (int x = 0; x < r.w; ++x) {
                const uint32_t v = SDL_MapRGB(f, uint8_t(src[x] >> 16), uint8_t(src[x] >> 8), uint8_t(src[x]));
                for (int k = 0; k < bpp; ++k) dst[x * bpp + k] = uint8_t(v >> (8 * k));
            }
        }
    }
    SDL_UnlockSurface(surface);
}

Image* SurfacePresenter::canvas() {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (!surface) {
        // Never the pixels of a surface SDL may have freed.
        surface_ = nullptr;
        canvas_ = Image();
        direct_ = false;
        return nullptr;
    }
    if (surface != surface_ || surface->w != canvas_.width() || surface->h != canvas_.height()) {
        surface_ = surface;
        whole_ = true;
        const uint32_t format = surface->format->format;
        direct_ = (format == SDL_PIXELFORMAT_ARGB8888 || format == SDL_PIXELFORMAT_RGB888) && surface->pitch % 4 == 0 && !SDL_MUSTLOCK(surface);
        if (direct_) canvas_ = Image::wrap(static_cast<uint32_t*>(surface->pixels), surface->w, surface->h, surface->pitch / 4, true);
        else canvas_ = Image(surface->w, surface->h, true);
    }
    return &canvas_;
}

void SurfacePresenter::show(const Damage& changed) {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (!surface || surface != surface_) return;  // the next canvas() starts over
    // Past a few hundred rectangles one whole update costs the display less than many small ones.
    constexpr size_t MAX_RECTS = 256;
    const bool fits = changed.width() == canvas_.width() && changed.height() == canvas_.height();
    if (fits) changed.rects_into(rects_);
    if (whole_ || !fits || rects_.size() > MAX_RECTS) {
        if (!direct_) copy_to_surface(canvas_, surface);
        SDL_UpdateWindowSurface(window_);
        whole_ = false;
        return;
    }
    if (rects_.empty()) return;
    if (!direct_)
        for (const Rect& r : rects_) copy_to_surface(canvas_, surface, r);
    static_assert(sizeof(Rect) == sizeof(SDL_Rect) && offsetof(Rect, w) == offsetof(SDL_Rect, w) && offsetof(Rect, h) == offsetof(SDL_Rect, h));
    SDL_UpdateWindowSurfaceRects(window_, reinterpret_cast<const SDL_Rect*>(rects_.data()), int(rects_.size()));
}

std::unique_ptr<Presenter> make_presenter(SDL_Window* window) { return std::make_unique<SurfacePresenter>(window); }

void wait_for_display(SDL_Window* window, std::vector<pollfd>& more, int timeout_ms) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    const bool known = window && SDL_GetWindowWMInfo(window, &info);
    std::vector<pollfd> fds;
    if (known && info.subsystem == SDL_SYSWM_X11) {
        Display* dpy = info.info.x11.display;
        // Events Xlib already read would never wake a poll: they are SDL's to handle now.
        if (XPending(dpy) > 0) return;
        fds.push_back({ConnectionNumber(dpy), POLLIN, 0});
    } else if (window) {
        // A display whose input cannot be waited on here (a console): waits stay short.
        timeout_ms = std::min(timeout_ms, 50);
    }
    const size_t first = fds.size();
    fds.insert(fds.end(), more.begin(), more.end());
    wait_until(fds, monotonic_seconds() + timeout_ms / 1000.0);
    for (size_t i = 0; i < more.size(); ++i) more[i].revents = fds[first + i].revents;
}

void rest_until(SDL_Window*, std::vector<pollfd>& wake, double until) {
    while (monotonic_seconds() < until)
        if (wait_until(wake, until) > 0) return;
}

}  // namespace dw
