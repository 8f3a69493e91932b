// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The graphics facility: SDL2's video, initialised for the lifetime of one object (with the
// image files facility beside it), and presenting frames in SDL's windows.
#pragma once

#include "raster/damage.hpp"
#include "raster/image.hpp"
#include "raster/image_files.hpp"

#include <poll.h>

#include <memory>
#include <vector>

struct SDL_Surface;
struct SDL_Window;

namespace dw {

class Graphics : public ImageFiles {
public:
    // Initialises SDL's video (and so events) on the named driver, or on SDL's own choice
    // (SDL_VIDEODRIVER) when null; throws Failure with SDL's reason.
    explicit Graphics(const char* driver = nullptr);
    // SDL without its video yet, on the named driver: for an X display whose monitors are all
    // off, where SDL's video cannot start until one comes on.
    struct VideoLater {};
    Graphics(const char* driver, VideoLater);
    ~Graphics();
    Graphics(const Graphics&) = delete;
    Graphics& operator=(const Graphics&) = delete;
};

// Copies an image into an SDL surface of any RGB format of 2 to 4 bytes a pixel (the window's).
void copy_to_surface(const Image& img, SDL_Surface* surface);
// Copies only the rectangle r.
void copy_to_surface(const Image& img, SDL_Surface* surface, Rect r);

// Whether a window's next frame would be seen, and whether it is wanted now.
enum class Sight {
    Ready,    // draw the next frame now
    Waiting,  // the display has not asked for the next frame yet
    Unseen,   // nobody can see the window: draw nothing for it
};

// Shows frames in one window. Only what changed since the frame before is sent to the display
// while the window still holds that frame; the whole frame otherwise.
class Presenter {
public:
    virtual ~Presenter() = default;
    // The image to draw the next frame on, or null when the window offers no way to show
    // frames. A new surface gives a new image (a new serial), so a scene drawing on it repaints
    // it whole.
    virtual Image* canvas() = 0;
    // Sends what changed on the canvas since the last show().
    virtual void show(const Damage& changed) = 0;
    // The next show() sends the whole frame: the window was exposed or drawn on by others.
    virtual void invalidate() = 0;
    // The window may have been resized: the next canvas is made anew.
    virtual void drop_surface() = 0;
    // Whether to draw now; while Waiting, until is when to ask again at the latest (monotonic
    // seconds). Displays that never tell are always Ready.
    virtual Sight sight(double now, double& until) {
        (void)now, (void)until;
        return Sight::Ready;
    }
};

// The presenter for an SDL window: SDL's window surface.
std::unique_ptr<Presenter> make_presenter(SDL_Window* window);

// Waits up to timeout_ms for anything from the display server the window lives on or on the
// other descriptors given (their revents are filled in); returns at once when events may already
// be queued for SDL.
void wait_for_display(SDL_Window* window, std::vector<pollfd>& more, int timeout_ms);
// Rests until the monotonic time until (seconds), or until one of wake is readable (its revents
// filled in).
void rest_until(SDL_Window* window, std::vector<pollfd>& wake, double until);

// Shows frames through SDL's window surface. Frames are drawn straight into it when its pixels
// are laid out as an Image's, else into a frame of its size that is copied over.
class SurfacePresenter final : public Presenter {
public:
    explicit SurfacePresenter(SDL_Window* window) : window_(window) {}
    Image* canvas() override;
    void show(const Damage& changed) override;
    void invalidate() override { whole_ = true; }
    void drop_surface() override { surface_ = nullptr; }

private:
    SDL_Window* window_;
    SDL_Surface* surface_ = nullptr;  // the surface the canvas belongs to
    Image canvas_;
    bool direct_ = false;  // canvas_ is the surface's own pixels
    bool whole_ = true;
    std::vector<Rect> rects_;
};

}  // namespace dw
