// The graphics facility: SDL2 with SDL2_image, initialised for the lifetime of one object,
// and the bridge between Image and SDL surfaces (loading, PNG writing, presenting).
#pragma once

#include "platform/image.hpp"

#include <stdexcept>
#include <string>

struct SDL_Surface;

namespace dw {

// A failure with a one-line message for the user.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Graphics {
public:
    // Initialises SDL's video (and so events); throws Failure with SDL's reason.
    Graphics();
    ~Graphics();
    Graphics(const Graphics&) = delete;
    Graphics& operator=(const Graphics&) = delete;

    // Loads a PNG as an opaque image (alpha dropped); throws Failure naming the file.
    Image load_opaque(const std::string& path) const;
    // Writes an image as an RGB PNG; throws Failure naming the file.
    void save_png(const Image& img, const std::string& path) const;
};

// Copies an image into an SDL surface of any 32-bit format (the window's surface).
void copy_to_surface(const Image& img, SDL_Surface* surface);

}  // namespace dw
