// Image files: PNG decoding (SDL2_image and libpng) and writing, for the lifetime of one object.
#pragma once

#include "raster/image.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace dw {

// A failure with a one-line message for the user.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The largest image loaded: 64 megapixels (8192 x 8192), so the few decoded copies of a
// painting that loading makes stay within a few hundred megabytes whatever size a file declares.
inline constexpr long long MAX_IMAGE_PIXELS = 1LL << 26;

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
