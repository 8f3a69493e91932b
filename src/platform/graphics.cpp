#include "platform/graphics.hpp"

#include <SDL.h>
#include <SDL_image.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace dw {

Graphics::Graphics() {
    // A screensaver must not keep the desktop's own blanking and power saving from running.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // Signals stay ours: the drivers decide how SIGINT and SIGTERM end a run.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Frames are composed in memory; presenting them needs no GL context, only a plain copy.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) throw Failure(std::string("cannot start graphics: ") + SDL_GetError());
    IMG_Init(IMG_INIT_PNG);
}

Graphics::~Graphics() {
    IMG_Quit();
    SDL_Quit();
}

namespace {

uint32_t big_endian(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Decodes the PNG in rw (closed here) after checking the size its header declares.
SDL_Surface* decode_png(SDL_RWops* rw, const std::string& name) {
    uint8_t head[24];
    const bool png = SDL_RWread(rw, head, 1, sizeof head) == sizeof head &&
                     std::memcmp(head, "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16) == 0;
    if (!png) {
        SDL_RWclose(rw);
        throw Failure("cannot read " + name + ": not a PNG image");
    }
    // SDL_image's reader ignores short reads: libpng given a chunk that runs past the end of the
    // file reads the same stale bytes for ever. So every chunk must lie within the file, up to IEND.
    const Sint64 end = SDL_RWsize(rw);
    for (Sint64 at = 8;;) {
        uint8_t chunk[8];
        if (at + 12 > end || SDL_RWseek(rw, at, RW_SEEK_SET) != at || SDL_RWread(rw, chunk, 1, 8) != 8) {
            SDL_RWclose(rw);
            throw Failure("cannot read " + name + ": the file is cut short");
        }
        at += 12 + Sint64(big_endian(chunk));
        if (std::memcmp(chunk + 4, "IEND", 4) == 0) break;
    }
    if (SDL_RWseek(rw, 0, RW_SEEK_SET) != 0) {
        SDL_RWclose(rw);
        throw Failure("cannot read " + name + ": not a PNG image");
    }
    const uint32_t w = big_endian(head + 16), h = big_endian(head + 20);
    if (uint64_t(w) * h > uint64_t(MAX_IMAGE_PIXELS)) {
        SDL_RWclose(rw);
        throw Failure("cannot read " + name + ": " + std::to_string(w) + "x" + std::to_string(h) + " is more than " +
                      std::to_string(MAX_IMAGE_PIXELS >> 20) + " megapixels");
    }
    // libpng reports some faults on standard error by itself; the caller reports them in one line.
    std::fflush(stderr);
    const int saved = dup(2);
    const int null = open("/dev/null", O_WRONLY);
    if (saved >= 0 && null >= 0) dup2(null, 2);
    SDL_Surface* s = IMG_LoadTyped_RW(rw, 1, "PNG");
    if (saved >= 0 && null >= 0) dup2(saved, 2);
    if (null >= 0) close(null);
    if (saved >= 0) close(saved);
    if (!s) throw Failure("cannot read " + name + ": " + IMG_GetError());
    return s;
}

Image to_opaque(SDL_Surface* raw, const std::string& name) {
    SDL_Surface* conv = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(raw);
    if (!conv) throw Failure("cannot read " + name + ": " + SDL_GetError());
    Image img;
    try {
        img = Image(conv->w, conv->h, true);
    } catch (const std::bad_alloc&) {
        SDL_FreeSurface(conv);
        throw Failure("cannot read " + name + ": image too large");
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

void write_file(const std::string& path, const std::string& bytes) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw Failure("cannot write " + path + ": " + std::strerror(errno));
    for (size_t at = 0; at < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int err = n < 0 ? errno : EIO;
            close(fd);
            throw Failure("cannot write " + path + ": " + std::strerror(err));
        }
        at += size_t(n);
    }
    if (close(fd) != 0) throw Failure("cannot write " + path + ": " + std::strerror(errno));
}

}  // namespace

Image Graphics::load_opaque(const std::string& path) const {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) throw Failure("cannot read " + path + ": it is a directory");
    SDL_RWops* rw = SDL_RWFromFile(path.c_str(), "rb");
    if (!rw) throw Failure("cannot read " + path + ": " + SDL_GetError());
    return to_opaque(decode_png(rw, path), path);
}

Image Graphics::decode_opaque(const void* png, size_t size, const std::string& name) const {
    if (size == 0) throw Failure("cannot read " + name + ": not a PNG image");
    SDL_RWops* rw = SDL_RWFromConstMem(png, int(std::min<size_t>(size, INT32_MAX)));
    if (!rw) throw Failure("cannot read " + name + ": " + SDL_GetError());
    return to_opaque(decode_png(rw, name), name);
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
    // SDL_image ignores failed writes (a full disk gave empty frames and "saved"), so the PNG is
    // encoded in memory and written here, where every write and the close are checked.
    std::string png;
    SDL_RWops* rw = SDL_AllocRW();
    if (!rw) {
        SDL_FreeSurface(rgb);
        throw Failure("cannot write " + path + ": " + SDL_GetError());
    }
    rw->type = SDL_RWOPS_UNKNOWN;
    rw->hidden.unknown.data1 = &png;
    rw->size = [](SDL_RWops*) -> Sint64 { return -1; };
    rw->seek = [](SDL_RWops*, Sint64, int) -> Sint64 { return -1; };
    rw->read = [](SDL_RWops*, void*, size_t, size_t) -> size_t { return 0; };
    rw->write = [](SDL_RWops* c, const void* p, size_t size, size_t num) -> size_t {
        try {
            static_cast<std::string*>(c->hidden.unknown.data1)->append(static_cast<const char*>(p), size * num);
        } catch (const std::bad_alloc&) {
            return 0;
        }
        return num;
    };
    rw->close = [](SDL_RWops* c) {
        SDL_FreeRW(c);
        return 0;
    };
    const int rc = IMG_SavePNG_RW(rgb, rw, 1);
    SDL_FreeSurface(rgb);
    if (rc != 0) throw Failure("cannot write " + path + ": " + IMG_GetError());
    write_file(path, png);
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
