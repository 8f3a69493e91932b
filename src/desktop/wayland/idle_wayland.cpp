// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// Wayland: the compositor tells when the seat has been idle for a length and when it resumes,
// through ext-idle-notify-v1 or, where only that is offered (KWin, sway 1.7), KDE's older
// org_kde_kwin_idle. Both leave out time during which a client holds an idle inhibitor.
#include "desktop/graphics.hpp"
#include "desktop/idle.hpp"

#include "ext-idle-notify-v1-client-protocol.h"
#include "idle-client-protocol.h"

#include <wayland-client.h>

#include <poll.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace dw {
namespace {

// Holds a connection of its own and one idle notification on it. start() binds the globals and
// asks for the notification; from then on the listeners run inside the dispatch calls and queue
// events, which read() hands over. The listeners get this object's address as their data, so it
// must not be copied or moved once start() has run.
class WaylandIdle final : public IdleSource {
public:
    explicit WaylandIdle(wl_display* d) : d_(d) {}
    // start() can stop at any step, so each pointer may still be null. The connection goes last,
    // because the other objects live on it.
    ~WaylandIdle() override {
        if (ext_note_) ext_idle_notification_v1_destroy(ext_note_);
        if (kde_timeout_) org_kde_kwin_idle_timeout_release(kde_timeout_);
        if (ext_) ext_idle_notifier_v1_destroy(ext_);
        if (kde_) org_kde_kwin_idle_destroy(kde_);
        if (seat_) wl_seat_destroy(seat_);
        if (registry_) wl_registry_destroy(registry_);
        wl_display_disconnect(d_);
    }

    // False when the compositor offers no idle protocol or no seat.
    bool start(uint32_t ms) {
        static const wl_registry_listener listener{&WaylandIdle::global, &WaylandIdle::global_remove};
        registry_ = wl_display_get_registry(d_);
        wl_registry_add_listener(registry_, &listener, this);
        // The globals are announced during this roundtrip, through global(); before it seat_, ext_
        // and kde_ are all null.
        if (wl_display_roundtrip(d_) < 0 || !seat_) return false;
        if (ext_) {
            static const ext_idle_notification_v1_listener l{&WaylandIdle::idled, &WaylandIdle::resumed};
            ext_note_ = ext_idle_notifier_v1_get_idle_notification(ext_, ms, seat_);
            ext_idle_notification_v1_add_listener(ext_note_, &l, this);
        } else if (kde_) {
            static const org_kde_kwin_idle_timeout_listener l{&WaylandIdle::idled_kde, &WaylandIdle::resumed_kde};
            kde_timeout_ = org_kde_kwin_idle_get_idle_timeout(kde_, seat_, ms);
            org_kde_kwin_idle_timeout_add_listener(kde_timeout_, &l, this);
        } else {
            return false;
        }
        // Sends the request and waits for the compositor to handle it, so a protocol error shows
        // here and not at the first read().
        return wl_display_roundtrip(d_) >= 0;
    }

    std::string name() const override {
        return ext_ ? "the compositor's ext-idle-notify-v1" : "the compositor's org_kde_kwin_idle";
    }
    int fd() const override { return wl_display_get_fd(d_); }
    // Asking for the events also flushes, so this belongs before each poll: a request left in the
    // buffer would get no answer to wake the poll.
    short events() const override {
        // Requests still queued (the socket was full) go out once it takes them.
        return short(POLLIN | (wl_display_flush(d_) < 0 && errno == EAGAIN ? POLLOUT : 0));
    }

    // Never blocks: takes only what the socket already holds.
    std::vector<IdleEvent> read() override {
        // Preparing fails while events are still queued, so those are dispatched until it
        // succeeds. After that the read must be either carried out or cancelled, as the two
        // branches below do.
        while (wl_display_prepare_read(d_) != 0)
            if (wl_display_dispatch_pending(d_) < 0) throw Failure("lost the display");
        pollfd p{wl_display_get_fd(d_), POLLIN, 0};
        // A hangup counts as a result too, so a closed connection goes on to the read and ends in
        // Failure instead of passing for silence.
        if (poll(&p, 1, 0) > 0) {
            if (wl_display_read_events(d_) < 0) throw Failure("lost the display");
        } else {
            wl_display_cancel_read(d_);
        }
        // Reading only queues the events; the listeners run here and fill events_.
        if (wl_display_dispatch_pending(d_) < 0) throw Failure("lost the display");
        // Moving leaves events_ empty, so each event is handed over once.
        return std::move(events_);
    }

private:
    // Called for each global the compositor announces. The first seat is kept and later ones are
    // passed over.
    static void global(void* self, wl_registry* r, uint32_t id, const char* iface, uint32_t) {
        auto* w = static_cast<WaylandIdle*>(self);
        if (!std::strcmp(iface, wl_seat_interface.name) && !w->seat_)
            w->seat_ = static_cast<wl_seat*>(wl_registry_bind(r, id, &wl_seat_interface, 1));
        else if (!std::strcmp(iface, ext_idle_notifier_v1_interface.name))
            w->ext_ = static_cast<ext_idle_notifier_v1*>(wl_registry_bind(r, id, &ext_idle_notifier_v1_interface, 1));
        else if (!std::strcmp(iface, org_kde_kwin_idle_interface.name))
            w->kde_ = static_cast<org_kde_kwin_idle*>(wl_registry_bind(r, id, &org_kde_kwin_idle_interface, 1));
    }
    // Has to exist although it does nothing: libwayland aborts on an event whose listener entry is
    // null.
    static void global_remove(void*, wl_registry*, uint32_t) {}
    static void idled(void* self, ext_idle_notification_v1*) { static_cast<WaylandIdle*>(self)->events_.push_back(IdleEvent::Idle); }
    static void resumed(void* self, ext_idle_notification_v1*) { static_cast<WaylandIdle*>(self)->events_.push_back(IdleEvent::Active); }
    static void idled_kde(void* self, org_kde_kwin_idle_timeout*) { static_cast<WaylandIdle*>(self)->events_.push_back(IdleEvent::Idle); }
    static void resumed_kde(void* self, org_kde_kwin_idle_timeout*) { static_cast<WaylandIdle*>(self)->events_.push_back(IdleEvent::Active); }

    wl_display* d_;
    wl_registry* registry_ = nullptr;
    wl_seat* seat_ = nullptr;
    ext_idle_notifier_v1* ext_ = nullptr;
    org_kde_kwin_idle* kde_ = nullptr;
    ext_idle_notification_v1* ext_note_ = nullptr;
    org_kde_kwin_idle_timeout* kde_timeout_ = nullptr;
    // In order of arrival: an Idle and an Active that come between two calls of read() are both
    // returned, Idle first.
    std::vector<IdleEvent> events_;
};

}  // namespace

std::unique_ptr<IdleSource> open_wayland_idle(uint32_t ms, std::string& why) {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!name || !*name) {
        why = "no Wayland compositor (WAYLAND_DISPLAY is not set)";
        return nullptr;
    }
    // A name starting with a slash is a full socket path and needs no runtime directory;
    // "wayland-0" is looked up inside it.
    if ((!runtime || !*runtime) && name[0] != '/') {
        why = "no Wayland compositor (XDG_RUNTIME_DIR is not set)";
        return nullptr;
    }
    // Given null, libwayland takes the display from the environment itself; name serves the checks
    // and messages here.
    wl_display* d = wl_display_connect(nullptr);
    if (!d) {
        why = "no Wayland compositor at " + std::string(name);
        return nullptr;
    }
    // The source owns the connection from here on, so the early return below also disconnects.
    auto source = std::make_unique<WaylandIdle>(d);
    if (!source->start(ms)) {
        why = "the compositor at " + std::string(name) + " offers no idle protocol";
        return nullptr;
    }
    return source;
}

}  // namespace dw
