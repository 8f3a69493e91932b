// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// Image files: PNG decoding (SDL2_image and libpng) and writing, for the lifetime of one object.
#pragma once

#include "base/failure.hpp"
#include "raster/image.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace dw {

// The largest image loaded: 64 megapixels (8192 x 8192), so the few decoded copies of a
// painting that loading makes stay within a few hundred megabytes whatever size a file declares.
inline constexpr long long MAX_IMAGE_PIXELS = 1LL << 26;

// What a PNG's signature and header chunk declare: the first 29 bytes of the file.
struct PngHeader {
    uint32_t w = 0, h = 0;
    uint8_t depth = 0, colour = 0, interlace = 0;
};
inline constexpr size_t PNG_HEADER_BYTES = 29;
// The header of these bytes, or nothing when they do not start like a PNG.
std::optional<PngHeader> png_header(const uint8_t* bytes, size_t n);
// The header of the file at path, read without decoding it; nothing when it cannot be read or
// does not start like a PNG.
std::optional<PngHeader> read_png_header(const std::string& path);

class ImageFiles {
public:
    ImageFiles();
    ~ImageFiles();
    ImageFiles(const ImageFiles&) = delete;
    ImageFiles& operator=(const ImageFiles&) = delete;

    // Loads a PNG as an opaque image (alpha dropped); throws Failure naming the file. Only PNG
    // is decoded, and an image of more than MAX_IMAGE_PIXELS is refused before it is allocated.
    Image load_opaque(const std::string& path) const;
    // The same for PNG bytes already in memory; name is the file named in a failure.
    Image decode_opaque(const void* png, size_t size, const std::string& name) const;
    // Writes an image as an RGB PNG; throws Failure naming the file. The file appears whole or
    // not at all: it is written under a fresh name of its own in the same folder, flushed to
    // disk and renamed over path, so nothing already at path or planted beside it is followed.
    void save_png(const Image& img, const std::string& path) const;
};

// Encodes an image as an RGB PNG, handing the bytes to sink as they come; an exception thrown
// by sink ends the encoding with Failure naming the file.
void encode_png(const Image& img, const std::string& name, const std::function<void(const uint8_t*, size_t)>& sink);

}  // namespace dw
