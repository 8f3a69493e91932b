// The graphics facility: SDL2 with SDL2_image, initialised for the lifetime of one object,
// and the bridge between Image and SDL surfaces (loading, PNG writing, presenting).
#pragma once

#include "platform/damage.hpp"
#include "platform/image.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

struct SDL_Surface;
struct SDL_Window;

namespace dw {

// A failure with a one-line message for the user.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The largest image loaded: 64 megapixels (8192 x 8192), so the few decoded copies of a
// painting that loading makes stay within a few hundred megabytes whatever size a file declares.
inline constexpr long long MAX_IMAGE_PIXELS = 1LL << 26;

class Graphics {
public:
    // Initialises SDL's video (and so events) on the named driver, or on SDL's own choice
    // (SDL_VIDEODRIVER) when null; throws Failure with SDL's reason.
    explicit Graphics(const char* driver = nullptr);
    ~Graphics();
    Graphics(const Graphics&) = delete;
    Graphics& operator=(const Graphics&) = delete;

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

// Copies an image into an SDL surface of any RGB format of 2 to 4 bytes a pixel (the window's).
void copy_to_surface(const Image& img, SDL_Surface* surface);
// Copies only the rectangle r.
void copy_to_surface(const Image& img, SDL_Surface* surface, Rect r);

// Shows frames in a window. Frames are drawn straight into the window's surface when its
// pixels are laid out as an Image's, else into a frame of its size that is copied over. Only
// what changed since the frame before is sent to the display while the window still holds
// that frame; the whole frame otherwise.
class Presenter {
public:
    // The image to draw the next frame on, or null when SDL offers the window no surface to
    // show frames through. A new surface gives a new image (a new serial), so a scene drawing
    // on it repaints it whole.
    Image* canvas(SDL_Window* window);
    // Sends what changed on the canvas since the last show().
    void show(SDL_Window* window, const Damage& changed);
    // The next show() sends the whole frame: the window was exposed or drawn on by others.
    void invalidate() { whole_ = true; }
    // The window's surface may have been replaced (resized): the next canvas is made anew.
    void drop_surface() { surface_ = nullptr; }

private:
    SDL_Surface* surface_ = nullptr;  // the surface the canvas belongs to
    Image canvas_;
    bool direct_ = false;  // canvas_ is the surface's own pixels
    bool whole_ = true;
    std::vector<Rect> rects_;
};

}  // namespace dw
