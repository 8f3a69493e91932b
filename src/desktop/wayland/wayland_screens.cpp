// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
#include "desktop/wayland/wayland_screens.hpp"

#include "desktop/event_loop.hpp"
#include "base/process.hpp"
#include "scene/scene.hpp"
#include "shell/window_watchdog.hpp"

#include "fractional-scale-v1-client-protocol.h"
#include "viewporter-client-protocol.h"
// One of the layer shell's arguments is called namespace.
#define namespace namespace_
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace
#include "xdg-output-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#include <wayland-client.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>

namespace dw {
namespace {

const char* const CAPTION = "Duskwarden \u2014 Brackenlow";
constexpr int WINDOWED_W = 1100, WINDOWED_H = 640;
// Past a few hundred rectangles one whole update costs the compositor less than many small ones:
// declared whole then, though only the changed tiles are copied.
constexpr size_t MAX_RECTS = 256;

template <class T>
T* bind(wl_registry* registry, uint32_t name, const wl_interface* interface, uint32_t offered, uint32_t wanted) {
    return static_cast<T*>(wl_registry_bind(registry, name, interface, std::min(offered, wanted)));
}

// One frame buffer in shared memory.
struct Buffer {
    wl_buffer* buffer = nullptr;
    uint32_t* pixels = nullptr;
    size_t bytes = 0;
    bool busy = false;  // the compositor holds it: never written until released
    bool whole = true;  // everything in it is stale
    Damage stale;       // else the tiles it lacks: changed since it was last drawn into

    ~Buffer() {
        if (buffer) wl_buffer_destroy(buffer);
        if (pixels) munmap(pixels, bytes);
    }
};

class Client;

// One output and what the saver shows on it.
struct Out {
    Client* client = nullptr;
    uint32_t global = 0;
    wl_output* output = nullptr;
    zxdg_output_v1* xdg = nullptr;
    // As the output reports itself; "done" makes the pending values current.
    int x = 0, y = 0, mode_w = 0, mode_h = 0, refresh_mhz = 0, scale = 1;
    int logical_w = 0, logical_h = 0;
    std::string name;
    bool described = false;  // a first "done" came
    int done_scale = 1;  // the scale as of the last "done"
    double rescaled_at = -1e9;  // when a "done" last brought a new scale

    Rect place() const {
        if (logical_w > 0 && logical_h > 0) return {x, y, logical_w, logical_h};
        return {x, y, mode_w / done_scale, mode_h / done_scale};
    }
};

// One surface of the saver: on an output, or the one plain window.
struct Surface {
    Client* client = nullptr;
    Out* out = nullptr;  // the output it belongs to; for a plain window the one it entered, if any
    wl_surface* surface = nullptr;
    zwlr_layer_surface_v1* layer = nullptr;
    xdg_surface* xdg = nullptr;
    xdg_toplevel* toplevel = nullptr;
    wp_viewport* viewport = nullptr;
    wp_fractional_scale_v1* fraction = nullptr;
    int fraction120 = 0;  // the compositor's preferred scale in 120ths; 0 until told
    int logical_w = 0, logical_h = 0;
    bool configured = false;
    bool closed = false;
    // A configure is acknowledged with the commit that first matches it: acknowledged at once,
    // a commit of the frame of the old size in between would break the protocol.
    uint32_t to_ack = 0;
    bool acking = false;
    int buffer_scale = 1;  // the integer scale set on the surface
    bool output_sized = false;  // the compositor sizes it to its output (not a plain window)
    int shown_w = 0, shown_h = 0, shown_fraction = 0;  // what the surface's scale was set for

    Image canvas;
    bool whole = true;
    std::vector<std::unique_ptr<Buffer>> buffers;
    Damage owed;                 // changed since the compositor was last sent a frame
    std::vector<Rect> rects;     // owed's rectangles, declared with the frame
    std::vector<Rect> to_copy;  // a buffer's stale tiles, as rectangles
    std::optional<Plate> plate;  // the painting shown, until the scene takes it over
    std::unique_ptr<Scene> scene;
    bool black_shown = false;  // the canvas shows black now (blank, or an output left out)

    wl_callback* pending = nullptr;  // the frame callback asked and not yet answered
    double asked_at = 0, answered_at = 0;
    bool unseen = false;  // a callback took longer than patience()

    ~Surface() {
        if (pending) wl_callback_destroy(pending);
        buffers.clear();
        if (fraction) wp_fractional_scale_v1_destroy(fraction);
        if (viewport) wp_viewport_destroy(viewport);
        if (layer) zwlr_layer_surface_v1_destroy(layer);
        if (toplevel) xdg_toplevel_destroy(toplevel);
        if (xdg) xdg_surface_destroy(xdg);
        if (surface) wl_surface_destroy(surface);
    }

    // The integer scale the buffer follows. An output's new scale comes a moment before the
    // surface's new size: the old size at the new scale would be drawn for nothing (at four times
    // the pixels on a flip from 1 to 2), so the old scale holds until the size that goes with the
    // new one comes, or RESCALE_GRACE has passed.
    int integer_scale(double now) const {
        if (!out) return 1;
        const int s = out->done_scale;
        if (s == buffer_scale || !output_sized || now - out->rescaled_at >= RESCALE_GRACE) return s;
        const Rect p = out->place();
        return logical_w == p.w && logical_h == p.h ? s : buffer_scale;
    }

    // The buffer's size in pixels for the surface's size and scale.
    void pixel_size(int& w, int& h, double now) const {
        if (fraction120 > 0 && viewport) {
            // Rounded half away from zero, as the fractional scale protocol asks.
            w = int(std::lround(logical_w * fraction120 / 120.0));
            h = int(std::lround(logical_h * fraction120 / 120.0));
        } else {
            const int s = integer_scale(now);
            w = logical_w * s;
            h = logical_h * s;
        }
    }

    double patience() const {
        if (out && out->refresh_mhz > 0) return std::max(FRAME_CALLBACK_PATIENCE, LATE_FRAME_PERIODS * 1000.0 / out->refresh_mhz);
        return FRAME_CALLBACK_PATIENCE;
    }
};

class Client final : public Screens {
public:
    Client(wl_display* display, const ImageFiles& pg, const Painting& painting, WaylandRole role, std::string only, ScreenChoices choices)
        : display_(display), pg_(pg), painting_(painting), role_(role), only_(std::move(only)), choices_(std::move(choices)) {
        registry_ = wl_display_get_registry(display_);
        static const wl_registry_listener REGISTRY{on_global, on_global_remove};
        wl_registry_add_listener(registry_, &REGISTRY, this);
        // The globals, then what the outputs say of themselves.
        roundtrip();
        roundtrip();
        if (!compositor_) throw Failure("cannot show frames on wayland: the compositor offers no wl_compositor");
        if (!shm_) throw Failure("cannot show frames on wayland: the compositor offers no shared memory (wl_shm)");
        if (role_ == WaylandRole::Background && !layers_)
            throw Failure("cannot draw a background on wayland: the compositor offers no desktop layers (zwlr_layer_shell_v1)");
        if (role_ != WaylandRole::Background && !layers_ && !wm_)
            throw Failure("cannot open a window on wayland: the compositor offers neither desktop layers nor windows (xdg_wm_base)");
        watchdog_driver("wayland");
        follow_monitors();
    }

    ~Client() override {
        windowed_.reset();
        surfaces_.clear();
        for (auto& o : outs_) {
            if (o->xdg) zxdg_output_v1_destroy(o->xdg);
            wl_output_destroy(o->output);
        }
        outs_.clear();
        if (keyboard_) wl_keyboard_destroy(keyboard_);
        if (pointer_) wl_pointer_destroy(pointer_);
        if (seat_) wl_seat_destroy(seat_);
        if (fractions_) wp_fractional_scale_manager_v1_destroy(fractions_);
        if (viewporter_) wp_viewporter_destroy(viewporter_);
        if (xdg_outputs_) zxdg_output_manager_v1_destroy(xdg_outputs_);
        if (layers_) zwlr_layer_shell_v1_destroy(layers_);
        if (wm_) xdg_wm_base_destroy(wm_);
        if (shm_) wl_shm_destroy(shm_);
        if (compositor_) wl_compositor_destroy(compositor_);
        wl_registry_destroy(registry_);
        wl_display_flush(display_);
        wl_display_disconnect(display_);
    }

    bool follow_monitors() override {
        const bool changed = changed_;
        changed_ = false;
        if (role_ == WaylandRole::Windowed) {
            if (!windowed_) windowed_ = make_surface(nullptr);
        } else {
            for (auto& o : outs_) {
                auto& s = surfaces_[o.get()];
                if (s && s->closed) s.reset();
                if (!s && o->described && (only_.empty() || o->name == only_)) s = make_surface(o.get());
            }
        }
        flush();
        return changed;
    }

    bool monitors_changing() override { return changed_; }

    void await(const std::vector<pollfd>& also) override {
        dispatch_pending();
        const double now = monotonic_seconds();
        double until = now + 1.0;
        bool any = false;
        for (Surface* s : all()) {
            if (!s->configured) continue;
            any = true;
            if (sight(*s, now, until) == Ready) return;
        }
        // Before the first configure nothing can be drawn: the answer is awaited.
        if (!any) until = now + 0.05;
        std::vector<pollfd> fds = also;
        wait(fds, until);
    }

    void rest(double until, std::vector<pollfd>& stop) override {
        for (;;) {
            dispatch_pending();
            if (monotonic_seconds() >= until) return;
            std::vector<pollfd> fds = stop;
            wait(fds, until);
            bool woken = false;
            for (size_t i = 0; i < stop.size(); ++i) woken = woken || (stop[i].revents = fds[i].revents) != 0;
            if (woken) return;
        }
    }

    void take_input(const std::function<void(const InputEvent&)>& on) override {
        std::vector<InputEvent> input;
        input.swap(input_);
        for (const auto& e : input) on(e);
    }

    void draw(double t, bool blank) override {
        dispatch_pending();
        const double now = monotonic_seconds();
        std::vector<Surface*> fresh;
        for (Surface* s : all()) {
            if (!s->configured || s->closed) continue;
            if (!fit_canvas(*s, now)) continue;
            if (blank || !scene_on(*s)) {
                if (!s->black_shown) {
                    s->canvas.clear(Rgba{0, 0, 0, 255});
                    s->whole = true;
                    present(*s, Damage(), now);
                    s->black_shown = true;
                    disarm_window_watchdog();
                }
                continue;
            }
            if (s->black_shown) {
                // A canvas made anew: the scene paints it whole.
                s->canvas = Image(s->canvas.width(), s->canvas.height(), true);
                s->whole = true;
                s->black_shown = false;
            }
            if (!s->scene && !s->plate) {
                // The painting alone, shown at once on every new surface before any builds its
                // layers, which takes a moment on a large screen.
                s->plate.emplace(painting_, s->canvas.width(), s->canvas.height());
                s->plate->step(s->canvas, 0);
                s->whole = true;
                present(*s, Damage(), now);
                disarm_window_watchdog();
                fresh.push_back(s);
                continue;
            }
            double until = 0;
            if (sight(*s, now, until) != Ready) continue;
            if (!s->scene) continue;
            s->scene->step(s->canvas, t);
            present(*s, s->scene->changed(), now);
        }
        for (Surface* s : fresh) {
            s->scene = std::make_unique<Scene>(pg_, std::move(*s->plate), choices_.motion);
            s->plate.reset();
        }
        flush();
    }

private:
    enum SightKind { Ready, Waiting, Unseen };

    // Whether a surface shows the scene: a plain window always; an output as the choices say,
    // the first output counting as the primary one (Wayland names none), and every output where
    // the choices would leave all of them black.
    bool scene_on(const Surface& s) const {
        if (!choices_.shows_scene || !s.out || role_ != WaylandRole::Saver) return true;
        bool any = false;
        for (size_t i = 0; i < outs_.size(); ++i) any = any || choices_.shows_scene(outs_[i]->name, i == 0);
        if (!any) return true;
        for (size_t i = 0; i < outs_.size(); ++i)
            if (outs_[i].get() == s.out) return choices_.shows_scene(outs_[i]->name, i == 0);
        return true;
    }

    std::vector<Surface*> all() {
        std::vector<Surface*> v;
        if (windowed_) v.push_back(windowed_.get());
        for (auto& [o, s] : surfaces_)
            if (s) v.push_back(s.get());
        return v;
    }

    // ---- the connection ----

    void roundtrip() {
        if (wl_display_roundtrip(display_) < 0) lost();
    }
    void flush() {
        if (wl_display_flush(display_) < 0 && errno != EAGAIN) lost();
    }
    void dispatch_pending() {
        if (wl_display_dispatch_pending(display_) < 0) lost();
    }

    // Waits on the connection and fds until deadline, then takes what arrived.
    void wait(std::vector<pollfd>& fds, double deadline) {
        while (wl_display_prepare_read(display_) != 0) dispatch_pending();
        if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(display_);
            lost();
        }
        fds.push_back({wl_display_get_fd(display_), POLLIN, 0});
        wait_until(fds, deadline);
        const short got = fds.back().revents;
        fds.pop_back();
        if (got & (POLLIN | POLLERR | POLLHUP)) {
            if (wl_display_read_events(display_) < 0) lost();
        } else {
            wl_display_cancel_read(display_);
        }
        dispatch_pending();
    }

    [[noreturn]] void lost() {
        const int err = wl_display_get_error(display_);
        if (err == EPROTO) {
            const wl_interface* interface = nullptr;
            uint32_t id = 0;
            const uint32_t code = wl_display_get_protocol_error(display_, &interface, &id);
            throw Failure(std::string("the Wayland compositor refused a request (") + (interface ? interface->name : "?") + " error " +
                          std::to_string(code) + ")");
        }
        throw DisplayLost();
    }

    // ---- globals ----

    static void on_global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
        auto* c = static_cast<Client*>(data);
        const std::string i = interface;
        if (i == wl_compositor_interface.name && !c->compositor_) {
            c->compositor_ = bind<wl_compositor>(registry, name, &wl_compositor_interface, version, 4);
        } else if (i == wl_shm_interface.name && !c->shm_) {
            c->shm_ = bind<wl_shm>(registry, name, &wl_shm_interface, version, 1);
        } else if (i == xdg_wm_base_interface.name && !c->wm_) {
            c->wm_ = bind<xdg_wm_base>(registry, name, &xdg_wm_base_interface, version, 1);
            static const xdg_wm_base_listener PING{[](void*, xdg_wm_base* wm, uint32_t serial) { xdg_wm_base_pong(wm, serial); }};
            xdg_wm_base_add_listener(c->wm_, &PING, c);
        } else if (i == zwlr_layer_shell_v1_interface.name && !c->layers_) {
            c->layers_ = bind<zwlr_layer_shell_v1>(registry, name, &zwlr_layer_shell_v1_interface, version, 4);
        } else if (i == zxdg_output_manager_v1_interface.name && !c->xdg_outputs_) {
            c->xdg_outputs_ = bind<zxdg_output_manager_v1>(registry, name, &zxdg_output_manager_v1_interface, version, 3);
            for (auto& o : c->outs_) c->describe(*o);
        } else if (i == wp_viewporter_interface.name && !c->viewporter_) {
            c->viewporter_ = bind<wp_viewporter>(registry, name, &wp_viewporter_interface, version, 1);
        } else if (i == wp_fractional_scale_manager_v1_interface.name && !c->fractions_) {
            c->fractions_ = bind<wp_fractional_scale_manager_v1>(registry, name, &wp_fractional_scale_manager_v1_interface, version, 1);
        } else if (i == wl_seat_interface.name && !c->seat_ && c->role_ != WaylandRole::Background) {
            c->seat_ = bind<wl_seat>(registry, name, &wl_seat_interface, version, 5);
            static const wl_seat_listener SEAT{on_capabilities, [](void*, wl_seat*, const char*) {}};
            wl_seat_add_listener(c->seat_, &SEAT, c);
        } else if (i == "zwlr_input_inhibit_manager_v1") {
            c->inhibitor_locks_ = true;
        } else if (i == "ext_session_lock_manager_v1") {
            c->session_locks_ = true;
        } else if (i == wl_output_interface.name) {
            auto o = std::make_unique<Out>();
            o->client = c;
            o->global = name;
            o->output = bind<wl_output>(registry, name, &wl_output_interface, version, 4);
            static const wl_output_listener OUTPUT{on_geometry, on_mode, on_output_done, on_scale, on_output_name,
                                                   [](void*, wl_output*, const char*) {}};
            wl_output_add_listener(o->output, &OUTPUT, o.get());
            c->describe(*o);
            c->outs_.push_back(std::move(o));
        }
    }

    static void on_global_remove(void* data, wl_registry*, uint32_t name) {
        auto* c = static_cast<Client*>(data);
        const auto it = std::find_if(c->outs_.begin(), c->outs_.end(), [&](const auto& o) { return o->global == name; });
        if (it == c->outs_.end()) return;
        Out* o = it->get();
        c->surfaces_.erase(o);
        if (c->windowed_ && c->windowed_->out == o) c->windowed_->out = nullptr;
        if (o->xdg) zxdg_output_v1_destroy(o->xdg);
        if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(o->output)) >= WL_OUTPUT_RELEASE_SINCE_VERSION) wl_output_release(o->output);
        else wl_output_destroy(o->output);
        c->outs_.erase(it);
        c->changed_ = true;
    }

    void describe(Out& o) {
        if (!xdg_outputs_ || o.xdg) return;
        o.xdg = zxdg_output_manager_v1_get_xdg_output(xdg_outputs_, o.output);
        static const zxdg_output_v1_listener XDG{
            [](void* d, zxdg_output_v1*, int32_t x, int32_t y) {
                auto* o = static_cast<Out*>(d);
                o->x = x, o->y = y;
            },
            [](void* d, zxdg_output_v1*, int32_t w, int32_t h) {
                auto* o = static_cast<Out*>(d);
                o->logical_w = w, o->logical_h = h;
            },
            [](void*, zxdg_output_v1*) {},
            [](void* d, zxdg_output_v1*, const char* name) { static_cast<Out*>(d)->name = name; },
            [](void*, zxdg_output_v1*, const char*) {}};
        zxdg_output_v1_add_listener(o.xdg, &XDG, &o);
    }

    static void on_geometry(void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t, const char*, const char*, int32_t) {
        auto* o = static_cast<Out*>(data);
        if (!o->xdg) o->x = x, o->y = y;
    }
    static void on_mode(void* data, wl_output*, uint32_t flags, int32_t w, int32_t h, int32_t refresh) {
        auto* o = static_cast<Out*>(data);
        if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
        o->mode_w = w, o->mode_h = h, o->refresh_mhz = refresh;
    }
    static void on_scale(void* data, wl_output*, int32_t scale) { static_cast<Out*>(data)->scale = std::max(1, scale); }
    static void on_output_name(void* data, wl_output*, const char* name) { static_cast<Out*>(data)->name = name; }
    static void on_output_done(void* data, wl_output*) {
        auto* o = static_cast<Out*>(data);
        o->described = true;
        if (o->scale != o->done_scale) {
            o->done_scale = o->scale;
            o->rescaled_at = monotonic_seconds();
        }
        o->client->changed_ = true;
    }

    // ---- surfaces ----

    std::unique_ptr<Surface> make_surface(Out* o) {
        auto s = std::make_unique<Surface>();
        s->client = this;
        s->out = o;
        s->output_sized = o != nullptr;
        s->surface = wl_compositor_create_surface(compositor_);
        // Filled by name: later versions of wl_surface add events this version never gets.
        static const wl_surface_listener SURFACE = [] {
            wl_surface_listener l{};
            l.enter = [](void* d, wl_surface*, wl_output* output) {
                auto* s = static_cast<Surface*>(d);
                if (s->layer || s->out) return;
                for (auto& o : s->client->outs_)
                    if (o->output == output) s->out = o.get();
            };
            l.leave = [](void*, wl_surface*, wl_output*) {};
            return l;
        }();
        wl_surface_add_listener(s->surface, &SURFACE, s.get());
        if (viewporter_ && fractions_) {
            s->viewport = wp_viewporter_get_viewport(viewporter_, s->surface);
            s->fraction = wp_fractional_scale_manager_v1_get_fractional_scale(fractions_, s->surface);
            static const wp_fractional_scale_v1_listener FRACTION{
                [](void* d, wp_fractional_scale_v1*, uint32_t scale) { static_cast<Surface*>(d)->fraction120 = int(scale); }};
            wp_fractional_scale_v1_add_listener(s->fraction, &FRACTION, s.get());
        }
        // Where the compositor offers layers, the saver is a layer over everything (panels and bars
        // too, taking every key) and the background one under everything; elsewhere (GNOME) the
        // saver is a window in full screen. A compositor whose lockers can only lock through the
        // input inhibitor (sway 1.7) has them draw on the same overlay layer, where a layer mapped
        // earlier stays on top: a saver there would hide the locker that took its keys, so it
        // stays a window, under the locker.
        const bool lockers_over_layers = session_locks_ || !inhibitor_locks_;
        const bool layered =
            o && layers_ && (role_ == WaylandRole::Background || (role_ == WaylandRole::Saver && (lockers_over_layers || !wm_)));
        if (layered) {
            const bool back = role_ == WaylandRole::Background;
            s->layer = zwlr_layer_shell_v1_get_layer_surface(layers_, s->surface, o->output,
                                                             back ? ZWLR_LAYER_SHELL_V1_LAYER_BACKGROUND : ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY,
                                                             back ? "wallpaper" : "screensaver");
            zwlr_layer_surface_v1_set_anchor(s->layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                                           ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
            zwlr_layer_surface_v1_set_size(s->layer, 0, 0);
            zwlr_layer_surface_v1_set_exclusive_zone(s->layer, -1);
            zwlr_layer_surface_v1_set_keyboard_interactivity(s->layer, back ? 0 : 1);
            static const zwlr_layer_surface_v1_listener LAYER{
                [](void* d, zwlr_layer_surface_v1*, uint32_t serial, uint32_t w, uint32_t h) {
                    auto* s = static_cast<Surface*>(d);
                    s->to_ack = serial, s->acking = true;
                    if (w > 0 && h > 0) s->logical_w = int(w), s->logical_h = int(h);
                    else if (s->out) s->logical_w = s->out->place().w, s->logical_h = s->out->place().h;
                    s->configured = true;
                },
                [](void* d, zwlr_layer_surface_v1*) { static_cast<Surface*>(d)->closed = true; }};
            zwlr_layer_surface_v1_add_listener(s->layer, &LAYER, s.get());
        } else {
            if (!wm_) throw Failure("cannot open a window on wayland: the compositor offers no windows (xdg_wm_base)");
            s->xdg = xdg_wm_base_get_xdg_surface(wm_, s->surface);
            static const xdg_surface_listener XDG_SURFACE{[](void* d, xdg_surface*, uint32_t serial) {
                auto* s = static_cast<Surface*>(d);
                s->to_ack = serial, s->acking = true;
                s->configured = true;
            }};
            xdg_surface_add_listener(s->xdg, &XDG_SURFACE, s.get());
            s->toplevel = xdg_surface_get_toplevel(s->xdg);
            // Filled by name: later versions of the protocol add events this version never gets.
            static const xdg_toplevel_listener TOPLEVEL = [] {
                xdg_toplevel_listener l{};
                l.configure = [](void* d, xdg_toplevel*, int32_t w, int32_t h, wl_array*) {
                    auto* s = static_cast<Surface*>(d);
                    if (w > 0 && h > 0) s->logical_w = w, s->logical_h = h;
                    else if (s->out && !s->client->windowed()) s->logical_w = s->out->place().w, s->logical_h = s->out->place().h;
                    else if (s->logical_w <= 0) s->logical_w = WINDOWED_W, s->logical_h = WINDOWED_H;
                };
                l.close = [](void* d, xdg_toplevel*) { static_cast<Surface*>(d)->client->input_.push_back({InputEvent::Close}); };
                return l;
            }();
            xdg_toplevel_add_listener(s->toplevel, &TOPLEVEL, s.get());
            xdg_toplevel_set_title(s->toplevel, CAPTION);
            xdg_toplevel_set_app_id(s->toplevel, "duskwarden");
            if (o && role_ == WaylandRole::Saver) xdg_toplevel_set_fullscreen(s->toplevel, o->output);
        }
        // No buffer before the first configure: the compositor answers this commit with the size.
        wl_surface_commit(s->surface);
        return s;
    }

    bool windowed() const { return role_ == WaylandRole::Windowed; }

    // Makes the canvas the surface's pixel size; false while it has no size.
    bool fit_canvas(Surface& s, double now) {
        int w = 0, h = 0;
        s.pixel_size(w, h, now);
        if (w <= 0 || h <= 0) return false;
        // The same pixels may cover another logical size (the scale flipped 1 <-> 2): the surface's
        // scale is set anew then too.
        const bool fractional = s.viewport && s.fraction120 > 0;
        const int scale = fractional ? 1 : s.integer_scale(now);
        if (s.logical_w != s.shown_w || s.logical_h != s.shown_h || scale != s.buffer_scale || s.fraction120 != s.shown_fraction) {
            s.shown_w = s.logical_w, s.shown_h = s.logical_h, s.shown_fraction = s.fraction120;
            s.whole = true;
            if (s.viewport) {
                if (fractional) wp_viewport_set_destination(s.viewport, s.logical_w, s.logical_h);
                else wp_viewport_set_destination(s.viewport, -1, -1);
            }
            s.buffer_scale = scale;
            wl_surface_set_buffer_scale(s.surface, scale);
            // Nothing under the surface shows through: the compositor need not draw it.
            wl_region* opaque = wl_compositor_create_region(compositor_);
            wl_region_add(opaque, 0, 0, s.logical_w, s.logical_h);
            wl_surface_set_opaque_region(s.surface, opaque);
            wl_region_destroy(opaque);
        }
        if (w != s.canvas.width() || h != s.canvas.height()) {
            s.canvas = Image(w, h, true);
            s.buffers.clear();
            s.whole = true;
            // The scene follows its surface's size; the painting is shown at the new size first.
            if (s.scene) {
                s.scene.reset();
                s.plate.reset();
            }
        }
        return true;
    }

    Buffer* free_buffer(Surface& s) {
        for (auto& b : s.buffers)
            if (!b->busy) return b.get();
        // Two buffers suffice while the compositor releases one before asking for the next frame;
        // a third covers one that holds on to both.
        if (s.buffers.size() >= 3) return nullptr;
        const int w = s.canvas.width(), h = s.canvas.height();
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
        wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, int32_t(b->bytes));
        b->buffer = wl_shm_pool_create_buffer(pool, 0, w, h, w * 4, WL_SHM_FORMAT_XRGB8888);
        wl_shm_pool_destroy(pool);
        close(fd);
        static const wl_buffer_listener RELEASED{[](void* d, wl_buffer*) { static_cast<Buffer*>(d)->busy = false; }};
        wl_buffer_add_listener(b->buffer, &RELEASED, b.get());
        s.buffers.push_back(std::move(b));
        return s.buffers.back().get();
    }

    // Sends what changed on the canvas. Each buffer keeps a map of the tiles it lacks, merged
    // frame by frame while the compositor holds it; drawn into again, it takes just those tiles.
    void present(Surface& s, const Damage& changed, double now) {
        const int w = s.canvas.width(), h = s.canvas.height();
        const bool fits = changed.width() == w && changed.height() == h;
        const bool whole = s.whole || !fits;
        for (auto& b : s.buffers) {
            if (whole || b->stale.width() != w || b->stale.height() != h) b->whole = true;
            else if (!b->whole) b->stale.add(changed);
        }
        if (s.owed.width() != w || s.owed.height() != h) s.owed.reset(w, h);
        if (fits) s.owed.add(changed);
        if (!whole && s.owed.empty()) {
            // Nothing to send: the compositor is still asked when it wants the next frame, so the
            // surface's pace and whether it can be seen stay known.
            commit(s, nullptr, false, now);
            return;
        }
        Buffer* b = free_buffer(s);
        if (!b) {
            // Every buffer is held: this frame waits, and what changed is sent with the next.
            s.whole = whole;
            return;
        }
        auto copy = [&](Rect r) {
            r = intersect(r, {0, 0, w, h});
            for (int y = r.y; y < r.y + r.h; ++y)
                std::memcpy(b->pixels + size_t(y) * size_t(w) + size_t(r.x), s.canvas.row(y) + r.x, size_t(r.w) * 4);
        };
        if (b->whole) {
            copy({0, 0, w, h});
            b->stale.reset(w, h);
        } else {
            b->stale.rects_into(s.to_copy);
            for (const Rect& r : s.to_copy) copy(r);
            b->stale.clear();
        }
        b->whole = false;
        b->busy = true;
        s.owed.rects_into(s.rects);
        commit(s, b->buffer, whole || s.rects.size() > MAX_RECTS, now);
        s.owed.clear();
        s.whole = false;
    }

    void commit(Surface& s, wl_buffer* buffer, bool whole, double now) {
        int w = 0, h = 0;
        s.pixel_size(w, h, now);
        const bool matches = buffer || (s.logical_w == s.shown_w && s.logical_h == s.shown_h && w == s.canvas.width() && h == s.canvas.height());
        if (s.acking) {
            // Until the frame of the new size, nothing is committed: a locker that passes our
            // commits on (swaylock-plugin) has already answered its compositor with that size.
            if (!matches) return;
            if (s.layer) zwlr_layer_surface_v1_ack_configure(s.layer, s.to_ack);
            else if (s.xdg) xdg_surface_ack_configure(s.xdg, s.to_ack);
            s.acking = false;
        }
        if (buffer) {
            wl_surface_attach(s.surface, buffer, 0, 0);
            if (whole) wl_surface_damage_buffer(s.surface, 0, 0, s.canvas.width(), s.canvas.height());
            else
                for (const Rect& r : s.rects) wl_surface_damage_buffer(s.surface, r.x, r.y, r.w, r.h);
        }
        if (!s.pending) {
            s.pending = wl_surface_frame(s.surface);
            static const wl_callback_listener FRAME{[](void* d, wl_callback* callback, uint32_t) {
                auto* s = static_cast<Surface*>(d);
                wl_callback_destroy(callback);
                s->pending = nullptr;
                s->answered_at = monotonic_seconds();
            }};
            wl_callback_add_listener(s.pending, &FRAME, &s);
            s.asked_at = now;
        }
        wl_surface_commit(s.surface);
    }

    // Whether to draw on s now; while Waiting, until is lowered to when to ask again.
    SightKind sight(Surface& s, double now, double& until) {
        const double late = s.patience();
        if (s.pending) {
            if (now - s.asked_at < late) {
                until = std::min(until, s.asked_at + late);
                return Waiting;
            }
            s.unseen = true;
            return Unseen;
        }
        if (!s.unseen) return Ready;
        // The compositor asked again after a long pause. Some keep asking a hidden surface now
        // and then: the surface counts as seen again only once a request is answered promptly.
        // Asking costs one empty commit.
        if (s.answered_at - s.asked_at < late) {
            s.unseen = false;
            s.whole = true;
            return Ready;
        }
        commit(s, nullptr, false, now);
        flush();
        return Unseen;
    }

    // ---- input ----

    static void on_capabilities(void* data, wl_seat* seat, uint32_t caps) {
        auto* c = static_cast<Client*>(data);
        if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !c->keyboard_) {
            c->keyboard_ = wl_seat_get_keyboard(seat);
            static const wl_keyboard_listener KEYBOARD{
                [](void*, wl_keyboard*, uint32_t, int32_t fd, uint32_t) { close(fd); },
                [](void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {},
                [](void*, wl_keyboard*, uint32_t, wl_surface*) {},
                [](void* d, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t state) {
                    if (state == WL_KEYBOARD_KEY_STATE_PRESSED) static_cast<Client*>(d)->input_.push_back({InputEvent::Key});
                },
                [](void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {},
                [](void*, wl_keyboard*, int32_t, int32_t) {}};
            wl_keyboard_add_listener(c->keyboard_, &KEYBOARD, c);
        }
        if ((caps & WL_SEAT_CAPABILITY_POINTER) && !c->pointer_) {
            c->pointer_ = wl_seat_get_pointer(seat);
            // Filled by name: later versions of wl_pointer add events this version never gets.
            static const wl_pointer_listener POINTER = [] {
                wl_pointer_listener l{};
                l.enter = [](void* d, wl_pointer* p, uint32_t serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
                    auto* c = static_cast<Client*>(d);
                    wl_pointer_set_cursor(p, serial, nullptr, 0, 0);  // no pointer over the scene
                    c->pointer_at_ = surface;
                    c->motion(x, y);
                };
                l.leave = [](void* d, wl_pointer*, uint32_t, wl_surface*) { static_cast<Client*>(d)->pointer_at_ = nullptr; };
                l.motion = [](void* d, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) { static_cast<Client*>(d)->motion(x, y); };
                l.button = [](void* d, wl_pointer*, uint32_t, uint32_t, uint32_t, uint32_t state) {
                    if (state == WL_POINTER_BUTTON_STATE_PRESSED) static_cast<Client*>(d)->input_.push_back({InputEvent::Button});
                };
                l.axis = [](void* d, wl_pointer*, uint32_t, uint32_t, wl_fixed_t value) {
                    if (value != 0) static_cast<Client*>(d)->input_.push_back({InputEvent::Button});  // a wheel step
                };
                l.frame = [](void*, wl_pointer*) {};
                l.axis_source = [](void*, wl_pointer*, uint32_t) {};
                l.axis_stop = [](void*, wl_pointer*, uint32_t, uint32_t) {};
                l.axis_discrete = [](void*, wl_pointer*, uint32_t, int32_t) {};
                return l;
            }();
            wl_pointer_add_listener(c->pointer_, &POINTER, c);
        }
    }

    // A pointer position on the desktop, so a pointer crossing from one output to the next is
    // one motion, not a jump.
    void motion(wl_fixed_t x, wl_fixed_t y) {
        int ox = 0, oy = 0;
        for (Surface* s : all())
            if (s->surface == pointer_at_ && s->out && !windowed()) ox = s->out->place().x, oy = s->out->place().y;
        input_.push_back({InputEvent::Motion, ox + wl_fixed_to_int(x), oy + wl_fixed_to_int(y)});
    }

    wl_display* display_;
    const ImageFiles& pg_;
    const Painting& painting_;
    const WaylandRole role_;
    const std::string only_;
    const ScreenChoices choices_;
    wl_registry* registry_ = nullptr;
    wl_compositor* compositor_ = nullptr;
    wl_shm* shm_ = nullptr;
    xdg_wm_base* wm_ = nullptr;
    zwlr_layer_shell_v1* layers_ = nullptr;
    zxdg_output_manager_v1* xdg_outputs_ = nullptr;
    wp_viewporter* viewporter_ = nullptr;
    wp_fractional_scale_manager_v1* fractions_ = nullptr;
    wl_seat* seat_ = nullptr;
    wl_keyboard* keyboard_ = nullptr;
    wl_pointer* pointer_ = nullptr;
    wl_surface* pointer_at_ = nullptr;
    bool inhibitor_locks_ = false;  // lockers may lock through zwlr_input_inhibit_manager_v1
    bool session_locks_ = false;    // lockers may lock through ext_session_lock_manager_v1

    std::vector<std::unique_ptr<Out>> outs_;
    std::map<Out*, std::unique_ptr<Surface>> surfaces_;
    std::unique_ptr<Surface> windowed_;
    std::vector<InputEvent> input_;
    bool changed_ = false;
};

}  // namespace

wl_display* connect_wayland() {
    // libwayland's own words on a broken connection ("Error sending request: Broken pipe") would
    // come before the saver's one line saying so.
    wl_log_set_handler_client([](const char*, va_list) {});
    return wl_display_connect(nullptr);
}

std::unique_ptr<Screens> wayland_screens(wl_display* display, const ImageFiles& pg, const Painting& painting, WaylandRole role,
                                         const std::string& only_output, ScreenChoices choices) {
    return std::make_unique<Client>(display, pg, painting, role, only_output, std::move(choices));
}

}  // namespace dw
