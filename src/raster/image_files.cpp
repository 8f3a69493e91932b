// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
#include "raster/image_files.hpp"

#include <SDL.h>
#include <SDL_image.h>
#include <png.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace dw {

ImageFiles::ImageFiles() { IMG_Init(IMG_INIT_PNG); }

ImageFiles::~ImageFiles() { IMG_Quit(); }

namespace {

uint32_t big_endian(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

}  // namespace

std::optional<PngHeader> png_header(const uint8_t* bytes, size_t n) {
    if (n < PNG_HEADER_BYTES || std::memcmp(bytes, "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16) != 0) return std::nullopt;
    return PngHeader{big_endian(bytes + 16), big_endian(bytes + 20), bytes[24], bytes[25], bytes[28]};
}

std::optional<PngHeader> read_png_header(const std::string& path) {
    uint8_t head[PNG_HEADER_BYTES];
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return std::nullopt;
    const size_t got = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    return png_header(head, got);
}

namespace {

Image to_opaque(SDL_Surface* raw, const std::string& name);
Image decode_rgb8(SDL_RWops* rw, const std::string& name, int w, int h);

// Decodes the PNG in rw (closed here) after checking the size its header declares.
Image decode_png(SDL_RWops* rw, const std::string& name) {
    uint8_t bytes[PNG_HEADER_BYTES];
    const std::optional<PngHeader> head = png_header(bytes, SDL_RWread(rw, bytes, 1, sizeof bytes));
    if (!head) {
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
    const uint32_t w = head->w, h = head->h;
    if (uint64_t(w) * h > uint64_t(MAX_IMAGE_PIXELS)) {
        SDL_RWclose(rw);
        throw Failure("cannot read " + name + ": " + std::to_string(w) + "x" + std::to_string(h) + " is more than " +
                      std::to_string(MAX_IMAGE_PIXELS >> 20) + " megapixels");
    }
    // 8-bit RGB without interlacing, as the paintings are, goes straight into the image.
    if (head->depth == 8 && head->colour == 2 && head->interlace == 0 && w > 0 && h > 0 && std::endian::native == std::endian::little)
        return decode_rgb8(rw, name, int(w), int(h));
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
    return to_opaque(s, name);
}

// libpng's way out of a fault: the message kept, then back to the setjmp in decode_rgb8.
struct PngRead {
    SDL_RWops* rw;
    char why[200];
};

[[noreturn]] void png_read_fault(png_structp ps, png_const_charp msg) {
    auto* r = static_cast<PngRead*>(png_get_error_ptr(ps));
    std::snprintf(r->why, sizeof r->why, "%s", msg);
    png_longjmp(ps, 1);
}

// An 8-bit RGB PNG decoded by libpng row by row into the image itself, as bytes B, G, R, 255:
// on a little-endian machine the 0xAARRGGBB words of an opaque image. No decoded copy of the
// whole painting lies beside the image, which on a large painting saves a pass and the page
// faults of tens of megabytes at start-up. Here and below the image is not cleared first:
// every pixel is written, and a file that fails part way leaves no image.
Image decode_rgb8(SDL_RWops* rw, const std::string& name, int w, int h) {
    Image img;
    try {
        img.reset(w, h, true, false);
    } catch (const std::bad_alloc&) {
        SDL_RWclose(rw);
        throw Failure("cannot read " + name + ": image too large");
    }
    PngRead r{rw, "not a PNG image"};
    png_structp ps = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, png_read_fault, [](png_structp, png_const_charp) {});
    png_infop info = ps ? png_create_info_struct(ps) : nullptr;
    if (!info) {
        png_destroy_read_struct(&ps, nullptr, nullptr);
        SDL_RWclose(rw);
        throw Failure("cannot read " + name + ": out of memory");
    }
    if (setjmp(png_jmpbuf(ps))) {
        png_destroy_read_struct(&ps, &info, nullptr);
        SDL_RWclose(rw);
        throw Failure("cannot read " + name + ": " + r.why);
    }
    png_set_read_fn(ps, &r, [](png_structp p, png_bytep data, png_size_t n) {
        if (SDL_RWread(static_cast<PngRead*>(png_get_io_ptr(p))->rw, data, 1, n) != n) png_error(p, "the file is cut short");
    });
    png_read_info(ps, info);
    png_set_bgr(ps);
    png_set_filler(ps, 0xff, PNG_FILLER_AFTER);
    png_read_update_info(ps, info);
    if (png_get_image_width(ps, info) != png_uint_32(w) || png_get_image_height(ps, info) != png_uint_32(h) ||
        png_get_rowbytes(ps, info) != size_t(w) * 4)
        png_error(ps, "unexpected layout");
    for (int y = 0; y < h; ++y) png_read_row(ps, reinterpret_cast<png_bytep>(img.row(y)), nullptr);
    png_read_end(ps, nullptr);
    png_destroy_read_struct(&ps, &info, nullptr);
    SDL_RWclose(rw);
    return img;
}

// Packs a surface of RGB byte triples (what an RGB PNG decodes to) straight into an opaque
// image: one pass, and no converted copy of the whole painting beside the decoded one.
Image rgb24_to_opaque(SDL_Surface* raw, const std::string& name) {
    Image img;
    try {
        img.reset(raw->w, raw->h, true, false);
    } catch (const std::bad_alloc&) {
        SDL_FreeSurface(raw);
        throw Failure("cannot read " + name + ": image too large");
    }
    SDL_LockSurface(raw);
    for (int y = 0; y < raw->h; ++y) {
        const uint8_t* src = static_cast<const uint8_t*>(raw->pixels) + std::ptrdiff_t(y) * raw->pitch;
        uint32_t* dst = img.row(y);
        for (int x = 0; x < raw->w; ++x, src += 3) dst[x] = 0xff000000u | uint32_t(src[0]) << 16 | uint32_t(src[1]) << 8 | src[2];
    }
    SDL_UnlockSurface(raw);
    SDL_FreeSurface(raw);
    return img;
}

Image to_opaque(SDL_Surface* raw, const std::string& name) {
    if (raw->format->format == SDL_PIXELFORMAT_RGB24) return rgb24_to_opaque(raw, name);
    SDL_Surface* conv = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(raw);
    if (!conv) throw Failure("cannot read " + name + ": " + SDL_GetError());
    Image img;
    try {
        img.reset(conv->w, conv->h, true, false);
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

// Writes bytes to path whole or not at all. The temporary file is made with O_EXCL under a
// name of its own, so an entry planted in a shared folder (a symlink to someone's file) is
// never opened; it is flushed to disk before the rename, so a power loss cannot leave an
// empty file under the final name.
void write_file(const std::string& path, const std::string& bytes) {
    std::string temp = path + ".XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) throw Failure("cannot write " + path + ": " + std::strerror(errno));
    auto fail = [&](int err) {
        close(fd);
        unlink(temp.c_str());
        throw Failure("cannot write " + path + ": " + std::strerror(err));
    };
    // mkostemp makes the file private; a frame gets the mode any new file of the user's gets.
    const mode_t mask = umask(0);
    umask(mask);
    if (fchmod(fd, 0666 & ~mask) != 0) fail(errno);
    for (size_t at = 0; at < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail(n < 0 ? errno : EIO);
        at += size_t(n);
    }
    if (fsync(fd) != 0) fail(errno);
    if (close(fd) != 0) {
        const int err = errno;
        unlink(temp.c_str());
        throw Failure("cannot write " + path + ": " + std::strerror(err));
    }
    if (rename(temp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        unlink(temp.c_str());
        throw Failure("cannot write " + path + ": " + std::strerror(err));
    }
}

}  // namespace

Image ImageFiles::load_opaque(const std::string& path) const {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) throw Failure("cannot read " + path + ": it is a directory");
    SDL_RWops* rw = SDL_RWFromFile(path.c_str(), "rb");
    if (!rw) throw Failure("cannot read " + path + ": " + SDL_GetError());
    return decode_png(rw, path);
}

Image ImageFiles::decode_opaque(const void* png, size_t size, const std::string& name) const {
    if (size == 0) throw Failure("cannot read " + name + ": not a PNG image");
    SDL_RWops* rw = SDL_RWFromConstMem(png, int(std::min<size_t>(size, INT32_MAX)));
    if (!rw) throw Failure("cannot read " + name + ": " + SDL_GetError());
    return decode_png(rw, name);
}

void encode_png(const Image& img, const std::string& name, const std::function<void(const uint8_t*, size_t)>& sink) {
    png_structp ps = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = ps ? png_create_info_struct(ps) : nullptr;
    if (!info) {
        png_destroy_write_struct(&ps, nullptr);
        throw Failure("cannot write " + name + ": out of memory");
    }
    std::vector<uint8_t> row(size_t(img.width()) * 3);
    if (setjmp(png_jmpbuf(ps))) {
        png_destroy_write_struct(&ps, &info);
        throw Failure("cannot write " + name + ": PNG encoding failed");
    }
    png_set_write_fn(
        ps, const_cast<std::function<void(const uint8_t*, size_t)>*>(&sink),
        [](png_structp p, png_bytep data, png_size_t n) {
            // libpng unwinds with longjmp: it must not leave from inside a catch block, where the
            // exception would never be ended.
            bool failed = false;
            try {
                (*static_cast<const std::function<void(const uint8_t*, size_t)>*>(png_get_io_ptr(p)))(data, n);
            } catch (...) {
                failed = true;
            }
            if (failed) png_error(p, "cannot store the encoded bytes");
        },
        nullptr);
    png_set_IHDR(ps, info, png_uint_32(img.width()), png_uint_32(img.height()), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Frames are references to look at, and their pixels, not their bytes, are what is pinned:
    // Huffman codes alone over the left-difference filter, which on this noisy painting give
    // smaller files than the fastest deflate level in about half its time.
    png_set_compression_level(ps, 1);
    png_set_compression_strategy(ps, Z_HUFFMAN_ONLY);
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
}

void ImageFiles::save_png(const Image& img, const std::string& path) const {
    // Encoded in memory and written here, where every write and the close are checked (a full
    // disk must not give empty frames and "saved").
    std::string png;
    // Room for the frame stored raw: never grown and copied, and the pages the encoder does not
    // reach are never touched.
    png.reserve(size_t(img.width()) * size_t(img.height()) * 3 + size_t(img.height()) + 4096);
    encode_png(img, path, [&](const uint8_t* data, size_t n) { png.append(reinterpret_cast<const char*>(data), n); });
    write_file(path, png);
}

}  // namespace dw
