// The graphics facility: SDL2's video, initialised for the lifetime of one object (with the
// image files facility beside it), and presenting frames in SDL's windows.
#pragma once

#include "raster/damage.hpp"
#include "raster/image.hpp"
#include "raster/image_files.hpp"

#include <vector>

struct SDL_Surface;
struct SDL_Window;

namespace dw {

class Graphics : public ImageFiles {
public:
    // Initialises SDL's video (and so events) on the named driver, or on SDL's own choice
    // (SDL_VIDEODRIVER) when null; throws Failure with SDL's reason.
    explicit Graphics(const char* driver = nullptr);
    ~Graphics();
    Graphics(const Graphics&) = delete;
    Graphics& operator=(const Graphics&) = delete;
};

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
