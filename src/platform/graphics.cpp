#include "platform/graphics.hpp"

#include <SDL.h>
#include <SDL_image.h>
#include <png.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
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
    // Encoded in memory with libpng and written here, where every write and the close are
    // checked (a full disk must not give empty frames and "saved"). The fastest deflate level:
    // frames are references to look at, and their pixels, not their bytes, are what is pinned.
    std::string png;
    png_structp ps = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = ps ? png_create_info_struct(ps) : nullptr;
    if (!info) {
        png_destroy_write_struct(&ps, nullptr);
        throw Failure("cannot write " + path + ": out of memory");
    }
    std::vector<uint8_t> row(size_t(img.width()) * 3);
    if (setjmp(png_jmpbuf(ps))) {
        png_destroy_write_struct(&ps, &info);
        throw Failure("cannot write " + path + ": PNG encoding failed");
    }
    png_set_write_fn(
        ps, &png,
        [](png_structp p, png_bytep data, png_size_t n) {
            try {
                static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), n);
            } catch (const std::bad_alloc&) {
                png_error(p, "out of memory");
            }
        },
        nullptr);
    png_set_IHDR(ps, info, png_uint_32(img.width()), png_uint_32(img.height()), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(ps, 1);
    png_set_filter(ps, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_write_info(ps, info);
    for (int y = 0; y < img.height(); ++y) {
        const uint32_t* src = img.row(y);
        for (int x = 0; x < img.width(); ++x) {
            row[3 * size_t(x)] = uint8_t(src[x] >> 16);
            row[3 * size_t(x) + 1] = uint8_t(src[x] >> 8);
            row[3 * size_t(x) + 2] = uint8_t(src[x]);
        }
        png_write_row(ps, row.data());
    }
    png_write_end(ps, nullptr);
    png_destroy_write_struct(&ps, &info);
    write_file(path, png);
}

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

Image& Presenter::canvas(SDL_Window* window) {
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (!surface) {
        // Never the pixels of a surface SDL may have freed: a frame of our own, never shown.
        surface_ = nullptr;
        if (direct_ || canvas_.empty()) canvas_ = Image(1, 1, true);
        direct_ = false;
        return canvas_;
    }
    if (surface != surface_ || surface->w != canvas_.width() || surface->h != canvas_.height()) {
        surface_ = surface;
        whole_ = true;
        const uint32_t format = surface->format->format;
        direct_ = (format == SDL_PIXELFORMAT_ARGB8888 || format == SDL_PIXELFORMAT_RGB888) && surface->pitch % 4 == 0 && !SDL_MUSTLOCK(surface);
        if (direct_) canvas_ = Image::wrap(static_cast<uint32_t*>(surface->pixels), surface->w, surface->h, surface->pitch / 4, true);
        else canvas_ = Image(surface->w, surface->h, true);
    }
    return canvas_;
}

void Presenter::show(SDL_Window* window, const Damage& changed) {
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (!surface || surface != surface_) return;  // the next canvas() starts over
    // Past a few hundred rectangles one whole update costs the display less than many small ones.
    constexpr size_t MAX_RECTS = 256;
    const bool fits = changed.width() == canvas_.width() && changed.height() == canvas_.height();
    if (fits) changed.rects_into(rects_);
    if (whole_ || !fits || rects_.size() > MAX_RECTS) {
        if (!direct_) copy_to_surface(canvas_, surface);
        SDL_UpdateWindowSurface(window);
        whole_ = false;
        return;
    }
    if (rects_.empty()) return;
    if (!direct_)
        for (const Rect& r : rects_) copy_to_surface(canvas_, surface, r);
    static_assert(sizeof(Rect) == sizeof(SDL_Rect) && offsetof(Rect, w) == offsetof(SDL_Rect, w) && offsetof(Rect, h) == offsetof(SDL_Rect, h));
    SDL_UpdateWindowSurfaceRects(window, reinterpret_cast<const SDL_Rect*>(rects_.data()), int(rects_.size()));
}

}  // namespace dw
