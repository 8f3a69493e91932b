// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The saver inside a window another program owns: XScreenSaver's full-screen window, the
// root window, or a settings dialog's preview. The host decides when it ends: no input is
// read, a termination signal ends the run with status 0, and the host's window is left as it
// was found. The scene follows the window's size, checked about once a second.
#include "desktop/graphics.hpp"
#include "base/process.hpp"
#include "scene/scene.hpp"
#include "shell/app.hpp"
#include "shell/scene_clock.hpp"
#include "shell/settings.hpp"
#include "shell/display_lost.hpp"
#include "shell/drivers.hpp"
#include "shell/open_display.hpp"
#include "shell/pacer.hpp"
#include "shell/power_watch.hpp"

#include <SDL.h>
#include <X11/Xlib.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <unistd.h>

namespace dw {
namespace {

volatile std::sig_atomic_t g_stop = 0;
extern "C" void on_embedded_stop(int) { g_stop = 1; }

// Xlib reports protocol errors through one handler for the whole process, and its default
// handler prints several lines and exits. The host may destroy its window at any moment, even
// while SDL is starting up or tearing down: once the host is gone, every error that follows
// is about what we drew into it, and the run ends quietly, as if the host had sent its signal
// first. An error while the host is still there is a fault of ours: one line, status 2.
Window g_host = 0;
Display* g_probe = nullptr;  // our own connection, to ask whether the host is still there
volatile bool g_host_gone = false;

// The host window's size now, asked on our own connection; false once it has gone.
bool host_size(int& w, int& h) {
    XWindowAttributes a{};
    const bool ok = XGetWindowAttributes(g_probe, g_host, &a) != 0;
    XSync(g_probe, False);
    if (!ok || g_host_gone) return false;
    w = a.width;
    h = a.height;
    return true;
}

bool host_exists() {
    int w = 0, h = 0;
    return !g_probe || host_size(w, h);
}

extern "C" int on_embedded_x_error(Display* dpy, XErrorEvent* e) {
    if (g_host_gone) return 0;
    if ((e->resourceid == g_host && (e->error_code == BadWindow || e->error_code == BadDrawable)) ||
        (dpy != g_probe && !host_exists())) {
        g_host_gone = true;
        return 0;
    }
    char text[160] = {};
    XGetErrorText(dpy, e->error_code, text, sizeof text);
    std::fprintf(stderr, "duskwarden: X error: %s (request %d)\n", text, int(e->request_code));
    std::fflush(stderr);
    _exit(2);
}

struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};

// Our own connection, only for asking the host window's size.
struct Host {
    std::unique_ptr<Display, DisplayCloser> dpy;
    Window window = 0;
    std::string name;  // as the messages show it
};

struct WindowDeleter {
    // SDL never destroys or hides a window it did not create; this only drops SDL's record.
    void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
};

// What is drawn for one size of the host window.
struct Stage {
    std::unique_ptr<SDL_Window, WindowDeleter> window;
    std::unique_ptr<Scene> scene;
    SurfacePresenter presenter{nullptr};
};

// Null when the host went away meanwhile.
std::optional<Stage> build_stage(const Graphics& pg, const Painting& painting, const Host& host, int w, int h, Motion motion) {
    Stage s;
    s.window.reset(SDL_CreateWindowFrom(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(host.window))));
    if (!s.window) {
        if (!host_exists()) return std::nullopt;
        throw Failure("cannot draw into window " + host.name + ": " + SDL_GetError());
    }
    s.presenter = SurfacePresenter(s.window.get());
    s.scene = std::make_unique<Scene>(pg, Plate(painting, w, h), motion);
    return s;
}

std::string hex(unsigned long id) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%lx", id);
    return buf;
}

}  // namespace

int run_embedded(unsigned long window, std::optional<int> fps, const Settings& settings) {
    // Installed first, so a signal during start-up also ends the run quietly.
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, on_embedded_stop);
    end_on_lost_display();

    Host host;
    host.dpy.reset(XOpenDisplay(nullptr));
    if (!host.dpy) throw Failure(std::string("cannot open the display ") + XDisplayName(nullptr));
    host.window = window ? Window(window) : DefaultRootWindow(host.dpy.get());
    host.name = window ? hex(window) : "root window";
    // Before graphics start: SDL keeps the handler it finds and passes errors on to it, also
    // while it tears down.
    g_host = host.window;
    g_probe = host.dpy.get();
    XSetErrorHandler(on_embedded_x_error);
    int w = 0, h = 0;
    if (!host_size(w, h)) throw Failure("no window " + host.name + " on display " + DisplayString(host.dpy.get()));

    // The window is an X window: only SDL's X11 driver can draw into it.
    const DisplayEnv env = display_env();
    std::optional<Graphics> pg;
    open_display(pg, DriverPlan{{"x11"}, {}}, env);
    const Painting painting = load_painting(*pg);
    const Motion motion = screen_choices(settings).motion;
    std::optional<Stage> stage = build_stage(*pg, painting, host, w, h, motion);

    PowerWatch power(fps, settings);
    FramePolicy policy = power.now();
    bool black_shown = false;
    Pacer pacer;
    SceneClock clock;
    double last = monotonic_seconds(), checked = last;
    while (stage && !g_stop && !g_host_gone) {
        // Black keeps checking the host and the power a few times a second.
        _DT = frame_step(pacer.tick(policy.blank ? 4 : policy.fps));
        policy = power.now();
        const double now = monotonic_seconds();
        const double t = clock.advance(now - last);
        last = now;
        // Input belongs to the host; the queue is only kept from growing.
        for (SDL_Event ev; SDL_PollEvent(&ev);)
            if (ev.type == SDL_WINDOWEVENT)
                ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ? stage->presenter.drop_surface() : stage->presenter.invalidate();
        if (now - checked >= 1.0) {
            checked = now;
            // The host may draw on its own window (a lock dialog leaving it): send one whole
            // frame a second whatever the events say.
            stage->presenter.invalidate();
            black_shown = false;
            int nw = 0, nh = 0;
            if (!host_size(nw, nh)) break;
            if (nw != w || nh != h) {
                w = nw;
                h = nh;
                stage.reset();
                stage = build_stage(*pg, painting, host, w, h, motion);
                if (!stage) break;
                // Building took real time; the scene clock does not count it.
                last = monotonic_seconds();
            }
        }
        Image* canvas = stage->presenter.canvas();
        if (!canvas) {
            if (!host_exists()) break;
            throw Failure("cannot show frames in window " + host.name + ": " + SDL_GetError());
        }
        if (policy.blank) {
            if (black_shown) continue;
            canvas->clear(Rgba{0, 0, 0, 255});
            stage->presenter.invalidate();
            stage->presenter.show(Damage());
            black_shown = true;
            continue;
        }
        // The scene repaints only what it changed: on a canvas made anew it paints it whole.
        if (black_shown) stage->presenter.drop_surface();
        black_shown = false;
        stage->scene->step(*canvas, t);
        stage->presenter.show(stage->scene->changed());
    }
    // Dropped while the handler still stands: SDL's teardown may touch a window that is gone.
    stage.reset();
    pg.reset();
    return 0;
}

}  // namespace dw
