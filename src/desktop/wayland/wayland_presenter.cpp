#include "desktop/wayland/wayland_presenter.hpp"

#include "base/process.hpp"

#include <SDL.h>
#include <wayland-client.h>

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

namespace dw {

// ---- the shared link ----

namespace {

std::map<wl_display*, std::weak_ptr<WaylandLink>>& links() {
    static std::map<wl_display*, std::weak_ptr<WaylandLink>> all;
    return all;
}

void on_global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    auto* link = static_cast<WaylandLink*>(data);
    if (std::strcmp(interface, wl_shm_interface.name) == 0 && !link->shm)
        link->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
}
void on_global_remove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener REGISTRY{on_global, on_global_remove};

}  // namespace

std::shared_ptr<WaylandLink> WaylandLink::find(wl_display* display) {
    const auto it = links().find(display);
    return it == links().end() ? nullptr : it->second.lock();
}

std::shared_ptr<WaylandLink> WaylandLink::of(wl_display* display) {
    if (auto link = find(display)) return link;
    std::shared_ptr<WaylandLink> link(new WaylandLink);
    link->display = display;
    link->queue = wl_display_create_queue(display);
    // The registry is asked through a wrapper of the display, so its answers come to our queue
    // and SDL's handlers never run outside SDL.
    auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), link->queue);
    link->registry_ = wl_display_get_registry(wrapper);
    wl_proxy_wrapper_destroy(wrapper);
    wl_registry_add_listener(link->registry_, &REGISTRY, link.get());
    wl_display_roundtrip_queue(display, link->queue);
    if (!link->shm) throw Failure("cannot show frames on wayland: the compositor offers no shared memory (wl_shm)");
    links()[display] = link;
    return link;
}

WaylandLink::~WaylandLink() {
    if (shm) wl_shm_destroy(shm);
    if (registry_) wl_registry_destroy(registry_);
    if (queue) wl_event_queue_destroy(queue);
    links().erase(display);
}

void WaylandLink::dispatch() { wl_display_dispatch_queue_pending(display, queue); }

void WaylandLink::wait(std::vector<pollfd>& more, int timeout_ms) {
    dispatch();
    // Events already read for SDL are SDL's to handle now: no waiting.
    if (wl_display_prepare_read(display) != 0) return;
    wl_display_flush(display);
    std::vector<pollfd> fds{{wl_display_get_fd(display), POLLIN, 0}};
    fds.insert(fds.end(), more.begin(), more.end());
    const int n = poll(fds.data(), nfds_t(fds.size()), timeout_ms);
    if (n > 0 && (fds[0].revents & POLLIN)) wl_display_read_events(display);
    else wl_display_cancel_read(display);
    for (size_t i = 0; i < more.size(); ++i) more[i].revents = fds[i + 1].revents;
    dispatch();
}

void WaylandLink::rest(std::vector<pollfd>& wake, double until) {
    for (;;) {
        dispatch();
        const double left = until - monotonic_seconds();
        if (left <= 0) return;
        // Only the presenters' queue must be empty to read: what is read for SDL waits for SDL's
        // next look, as it would have while the loop slept.
        if (wl_display_prepare_read_queue(display, queue) != 0) continue;
        wl_display_flush(display);
        std::vector<pollfd> fds{{wl_display_get_fd(display), POLLIN, 0}};
        fds.insert(fds.end(), wake.begin(), wake.end());
        const long long ns = (long long)(left * 1e9);
        const timespec wait{time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
        const int n = ppoll(fds.data(), nfds_t(fds.size()), &wait, nullptr);
        if (n > 0 && (fds[0].revents & POLLIN)) wl_display_read_events(display);
        else wl_display_cancel_read(display);
        bool woken = false;
        for (size_t i = 0; i < wake.size(); ++i) woken = woken || (wake[i].revents = fds[i + 1].revents) != 0;
        if (woken || (n > 0 && (fds[0].revents & (POLLERR | POLLHUP)))) {
            dispatch();
            return;
        }
    }
}

// ---- one window's buffers ----

struct ShmPresenter::Buffer {
    wl_buffer* buffer = nullptr;
    uint32_t* pixels = nullptr;
    size_t bytes = 0;
    bool busy = false;  // the compositor holds it: never written until released
    bool whole = true;  // everything in it is stale
    std::vector<Rect> stale;

    ~Buffer() {
        if (buffer) wl_buffer_destroy(buffer);
        if (pixels) munmap(pixels, bytes);
    }
};

struct ShmPresenter::Listeners {
    static void released(void* data, wl_buffer*) { static_cast<Buffer*>(data)->busy = false; }
    static void frame_done(void* data, wl_callback* callback, uint32_t) {
        auto* p = static_cast<ShmPresenter*>(data);
        wl_callback_destroy(callback);
        p->pending_ = nullptr;
        p->answered_at_ = monotonic_seconds();
    }
};

ShmPresenter::ShmPresenter(SDL_Window* window, wl_display* display, wl_surface* surface)
    : window_(window), link_(WaylandLink::of(display)), surface_(surface) {
    wrapper_ = static_cast<wl_surface*>(wl_proxy_create_wrapper(surface));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper_), link_->queue);
}

ShmPresenter::~ShmPresenter() {
    if (pending_) wl_callback_destroy(pending_);
    buffers_.clear();
    wl_proxy_wrapper_destroy(wrapper_);
    wl_display_flush(link_->display);
}

Image* ShmPresenter::canvas() {
    int w = 0, h = 0;
    SDL_GetWindowSizeInPixels(window_, &w, &h);
    if (w <= 0 || h <= 0) return nullptr;
    if (!size_ok_ || w != canvas_.width() || h != canvas_.height()) {
        if (w != canvas_.width() || h != canvas_.height()) {
            canvas_ = Image(w, h, true);
            buffers_.clear();
        }
        size_ok_ = true;
        whole_ = true;
    }
    return &canvas_;
}

ShmPresenter::Buffer* ShmPresenter::free_buffer() {
    for (auto& b : buffers_)
        if (!b->busy) return b.get();
    // Two buffers suffice while the compositor releases one before asking for the next frame;
    // a third covers one that holds on to both.
    if (buffers_.size() >= 3) return nullptr;
    const int w = canvas_.width(), h = canvas_.height();
    auto b = std::make_unique<Buffer>();
    b->bytes = size_t(w) * size_t(h) * 4;
    const int fd = memfd_create("duskwarden-frame", MFD_CLOEXEC);
    if (fd < 0) throw Failure(std::string("cannot make a frame buffer: ") + std::strerror(errno));
    if (ftruncate(fd, off_t(b->bytes)) != 0) {
        const int err = errno;
        close(fd);
        throw Failure(std::string("cannot make a frame buffer: ") + std::strerror(err));
    }
    void* p = mmap(nullptr, b->bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        const int err = errno;
        close(fd);
        throw Failure(std::string("cannot make a frame buffer: ") + std::strerror(err));
    }
    b->pixels = static_cast<uint32_t*>(p);
    wl_shm_pool* pool = wl_shm_create_pool(link_->shm, fd, int32_t(b->bytes));
    b->buffer = wl_shm_pool_create_buffer(pool, 0, w, h, w * 4, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    static const wl_buffer_listener RELEASED{&Listeners::released};
    wl_buffer_add_listener(b->buffer, &RELEASED, b.get());
    buffers_.push_back(std::move(b));
    return buffers_.back().get();
}

void ShmPresenter::show(const Damage& changed) {
    if (!size_ok_ || canvas_.empty()) return;
    const int w = canvas_.width(), h = canvas_.height();
    // The output's scale changed since the canvas was made (SDL has already set the surface's
    // new scale): a buffer of the old size is never attached; the next canvas has the new one.
    int now_w = 0, now_h = 0;
    SDL_GetWindowSizeInPixels(window_, &now_w, &now_h);
    if (now_w != w || now_h != h) {
        size_ok_ = false;
        return;
    }
    constexpr size_t MAX_RECTS = 256;
    const bool fits = changed.width() == w && changed.height() == h;
    if (fits) changed.rects_into(rects_);
    const bool whole = whole_ || !fits || rects_.size() > MAX_RECTS;
    // What changed is stale in every buffer; each catches up when it is next drawn into.
    for (auto& b : buffers_) {
        if (whole || b->stale.size() + rects_.size() > MAX_RECTS) {
            b->whole = true;
            b->stale.clear();
        } else if (!b->whole) {
            b->stale.insert(b->stale.end(), rects_.begin(), rects_.end());
        }
    }
    const double now = monotonic_seconds();
    if (!whole && rects_.empty()) {
        // Nothing to send: the compositor is still asked when it wants the next frame, so the
        // window's pace and whether it can be seen stay known.
        commit(nullptr, false, now);
        return;
    }
    Buffer* b = free_buffer();
    if (!b) {
        // Every buffer is held: this frame waits, and what changed is sent with the next.
        whole_ = true;
        return;
    }
    auto copy = [&](Rect r) {
        r = intersect(r, {0, 0, w, h});
        for (int y = r.y; y < r.y + r.h; ++y)
            std::memcpy(b->pixels + size_t(y) * size_t(w) + size_t(r.x), canvas_.row(y) + r.x, size_t(r.w) * 4);
    };
    if (b->whole) copy({0, 0, w, h});
    else
        for (const Rect& r : b->stale) copy(r);
    b->whole = false;
    b->stale.clear();
    b->busy = true;
    commit(b->buffer, whole, now);
    whole_ = false;
}

void ShmPresenter::commit(wl_buffer* buffer, bool whole, double now) {
    if (buffer) {
        wl_surface_attach(surface_, buffer, 0, 0);
        const bool by_buffer = wl_proxy_get_version(reinterpret_cast<wl_proxy*>(surface_)) >= WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION;
        auto damage = [&](const Rect& r) {
            if (by_buffer) wl_surface_damage_buffer(surface_, r.x, r.y, r.w, r.h);
            else wl_surface_damage(surface_, r.x, r.y, r.w, r.h);
        };
        if (whole) damage({0, 0, canvas_.width(), canvas_.height()});
        else
            for (const Rect& r : rects_) damage(r);
    }
    if (!pending_) {
        pending_ = wl_surface_frame(wrapper_);
        static const wl_callback_listener FRAME{&Listeners::frame_done};
        wl_callback_add_listener(pending_, &FRAME, this);
        asked_at_ = now;
    }
    wl_surface_commit(surface_);
    wl_display_flush(link_->display);
}

double ShmPresenter::patience() const {
    SDL_DisplayMode mode;
    const int display = SDL_GetWindowDisplayIndex(window_);
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0)
        return std::max(FRAME_CALLBACK_PATIENCE, LATE_FRAME_PERIODS / mode.refresh_rate);
    return FRAME_CALLBACK_PATIENCE;
}

Sight ShmPresenter::sight(double now, double& until) {
    link_->dispatch();
    const double late = patience();
    if (pending_) {
        if (now - asked_at_ < late) {
            until = asked_at_ + late;
            return Sight::Waiting;
        }
        unseen_ = true;
        return Sight::Unseen;
    }
    if (!unseen_) return Sight::Ready;
    // The compositor asked again after a long pause. Some keep asking a hidden surface now and
    // then: the window counts as seen again only once a request is answered promptly. Asking
    // costs one empty commit.
    if (answered_at_ - asked_at_ < late) {
        unseen_ = false;
        whole_ = true;
        return Sight::Ready;
    }
    commit(nullptr, false, now);
    return Sight::Unseen;
}

}  // namespace dw
