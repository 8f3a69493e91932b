// Frames on Wayland without GL: each window's frames go through buffers in shared memory
// (wl_shm), two or three a window, only the changed spans copied in and declared, and a window
// draws its next frame when the compositor's frame callback says it wants one. A compositor
// stops asking for frames of a surface nobody can see (covered, on another workspace, the
// output asleep): such a window is unseen and draws nothing until the compositor asks again.
#pragma once

#include "desktop/graphics.hpp"

#include <memory>
#include <vector>

struct wl_display;
struct wl_surface;
struct wl_buffer;
struct wl_callback;
struct wl_event_queue;
struct wl_registry;
struct wl_shm;

namespace dw {

// How long a frame callback may take before its window counts as unseen: several of its output's
// frame periods (a 5 Hz output answers 200 ms late every time), never less than the floor.
inline constexpr double FRAME_CALLBACK_PATIENCE = 0.1;
inline constexpr double LATE_FRAME_PERIODS = 3;

// The globals and the event queue the presenters of one Wayland connection share. SDL owns the
// connection and reads it; what arrives for these objects waits in their own queue until
// dispatched here.
class WaylandLink {
public:
    // The link of display, made on first use; throws Failure when the compositor offers no wl_shm.
    static std::shared_ptr<WaylandLink> of(wl_display* display);
    // The link already made for display, if any.
    static std::shared_ptr<WaylandLink> find(wl_display* display);
    ~WaylandLink();
    WaylandLink(const WaylandLink&) = delete;
    WaylandLink& operator=(const WaylandLink&) = delete;

    // Runs the handlers of whatever arrived for the presenters.
    void dispatch();
    // Waits up to timeout_ms for the connection or the other descriptors, then dispatches.
    void wait(std::vector<pollfd>& more, int timeout_ms);
    // Rests until the monotonic time until, or until one of wake is readable, meanwhile taking
    // whatever arrives for the presenters as it comes (so an answer is timed when it arrives).
    void rest(std::vector<pollfd>& wake, double until);

    wl_display* display = nullptr;
    wl_event_queue* queue = nullptr;
    wl_shm* shm = nullptr;

private:
    WaylandLink() = default;
    wl_registry* registry_ = nullptr;
};

class ShmPresenter final : public Presenter {
public:
    ShmPresenter(SDL_Window* window, wl_display* display, wl_surface* surface);
    ~ShmPresenter() override;
    ShmPresenter(const ShmPresenter&) = delete;
    ShmPresenter& operator=(const ShmPresenter&) = delete;

    Image* canvas() override;
    void show(const Damage& changed) override;
    void invalidate() override { whole_ = true; }
    void drop_surface() override { size_ok_ = false; }
    Sight sight(double now, double& until) override;

private:
    struct Buffer;
    struct Listeners;
    Buffer* free_buffer();
    void commit(wl_buffer* buffer, bool whole, double now);

    SDL_Window* window_;
    std::shared_ptr<WaylandLink> link_;
    wl_surface* surface_;  // SDL's
    wl_surface* wrapper_;  // the same surface, its frame callbacks sent to the link's queue
    Image canvas_;
    bool size_ok_ = false;
    bool whole_ = true;
    std::vector<std::unique_ptr<Buffer>> buffers_;
    std::vector<Rect> rects_;

    // The frame callback: none pending before the first frame and once the compositor has asked
    // for the next one.
    wl_callback* pending_ = nullptr;
    double asked_at_ = 0;  // when the last callback was requested
    double answered_at_ = 0;
    bool unseen_ = false;  // a callback took longer than patience()
    double patience() const;
};

}  // namespace dw
