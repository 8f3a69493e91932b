#include "platform/graphics.hpp"

#include <SDL.h>
#include <SDL_image.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace dw {

Graphics::Graphics() {
    // A screensaver must not keep the desktop's own blanking and power saving from running.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // Signals stay ours: the drivers decide how SIGINT and SIGTERM end a run.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) throw Failure(std::string("cannot start graphics: ") + SDL_GetError());
    IMG_Init(IMG_INIT_PNG);
}

Graphics::~Graphics() {
    IMG_Quit();
    SDL_Quit();
}

namespace {
// libpng reports some faults on standard error by itself; the caller reports them in one line.
SDL_Surface* load_quietly(const std::string& path) {
    std::fflush(stderr);
    const int saved = dup(2);
    const int null = open("/dev/null", O_WRONLY);
    if (saved >= 0 && null >= 0) dup2(null, 2);
    SDL_Surface* s = IMG_Load(path.c_str());
    if (saved >= 0 && null >= 0) dup2(saved, 2);
    if (null >= 0) close(null);
    if (saved >= 0) close(saved);
    return s;
}
}  // namespace

Image Graphics::load_opaque(const std::string& path) const {
    SDL_Surface* raw = load_quietly(path);
    if (!raw) throw Failure("cannot read " + path + ": " + IMG_GetError());
    SDL_Surface* conv = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(raw);
    if (!conv) throw Failure("cannot read " + path + ": " + SDL_GetError());
    Image img;
    try {
        img = Image(conv->w, conv->h, true);
    } catch (const std::bad_alloc&) {
        SDL_FreeSurface(conv);
        throw Failure("cannot read " + path + ": image too large");
    }
    SDL_LockSurface(conv);
    for (int y = 0; y < conv->h; ++y) {
        const auto* src = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(conv->pixels) + std::ptrdiff_t(y) * conv->pitch);
        uint32_t* dst = img.row(y);
        for (int x = 0; x < conv->w; ++x) dst[x] = src[x] | 0xff000000u;
    }
    SDL_UnlockSurface(conv);
    SDL_FreeSurface(conv);
    return img;
}

void Graphics::save_png(const Image& img, const std::string& path) const {
    SDL_Surface* rgb = SDL_CreateRGBSurfaceWithFormat(0, img.width(), img.height(), 24, SDL_PIXELFORMAT_RGB24);
    if (!rgb) throw Failure("cannot write " + path + ": " + SDL_GetError());
    auto* base = static_cast<uint8_t*>(rgb->pixels);
    for (int y = 0; y < img.height(); ++y) {
        const uint32_t* src = img.row(y);
        uint8_t* dst = base + std::ptrdiff_t(y) * rgb->pitch;
        for (int x = 0; x < img.width(); ++x) {
            dst[3 * x] = uint8_t(src[x] >> 16);
            dst[3 * x + 1] = uint8_t(src[x] >> 8);
            dst[3 * x + 2] = uint8_t(src[x]);
        }
    }
    const int rc = IMG_SavePNG(rgb, path.c_str());
    SDL_FreeSurface(rgb);
    if (rc != 0) throw Failure("cannot write " + path + ": " + IMG_GetError());
}

void copy_to_surface(const Image& img, SDL_Surface* surface) {
    const int w = std::min(img.width(), surface->w), h = std::min(img.height(), surface->h);
    SDL_LockSurface(surface);
    if (surface->format->format == SDL_PIXELFORMAT_ARGB8888 || surface->format->format == SDL_PIXELFORMAT_RGB888) {
        for (int y = 0; y < h; ++y)
            std::memcpy(static_cast<uint8_t*>(surface->pixels) + std::ptrdiff_t(y) * surface->pitch, img.row(y), size_t(w) * 4);
    } else {
        const SDL_PixelFormat* f = surface->format;
        for (int y = 0; y < h; ++y) {
            auto* dst = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface->pixels) + std::ptrdiff_t(y) * surface->pitch);
            const uint32_t* src = img.row(y);
            for (int x = 0; x < w; ++x)
                dst[x] = SDL_MapRGB(f, uint8_t(src[x] >> 16), uint8_t(src[x] >> 8), uint8_t(src[x]));
        }
    }
    SDL_UnlockSurface(surface);
}

}  // namespace dw
