// The saver inside a window another program owns: XScreenSaver's full-screen window, the
// root window, or a settings dialog's preview. The host decides when it ends: no input is
// read, a termination signal ends the run with status 0, and the host's window is left as it
// was found. The scene follows the window's size, checked about once a second.
#include "platform/process.hpp"
#include "scene/scene.hpp"
#include "shell/command_line.hpp"
#include "shell/drivers.hpp"
#include "shell/pacer.hpp"

#include <SDL.h>
#include <X11/Xlib.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace dw {
namespace {

volatile std::sig_atomic_t g_stop = 0;
extern "C" void on_embedded_stop(int) { g_stop = 1; }

// Xlib reports protocol errors through one handler for the whole process. An error about the
// host's window means the host destroyed it while we still drew: the run ends quietly, as if
// the host had sent its signal first. Any other error goes on to the handler that was there
// before (SDL's, which ends the program).
Window g_host = 0;
bool g_host_gone = false;
XErrorHandler g_prev_handler = nullptr;

extern "C" int on_embedded_x_error(Display* dpy, XErrorEvent* e) {
    if (e->resourceid == g_host && (e->error_code == BadWindow || e->error_code == BadDrawable)) {
        g_host_gone = true;
        return 0;
    }
    return g_prev_handler ? g_prev_handler(dpy, e) : 0;
}

class HostErrors {
public:
    explicit HostErrors(Window host) {
        g_host = host;
        g_host_gone = false;
        g_prev_handler = XSetErrorHandler(on_embedded_x_error);
    }
    ~HostErrors() { XSetErrorHandler(g_prev_handler); }
    HostErrors(const HostErrors&) = delete;
    HostErrors& operator=(const HostErrors&) = delete;
};

struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};

// Our own connection, only for asking the host window's size.
struct Host {
    std::unique_ptr<Display, DisplayCloser> dpy;
    Window window = 0;
    std::string name;  // as the messages show it

    // The window's size now; false once it has gone.
    bool size(int& w, int& h) {
        XWindowAttributes a{};
        const bool ok = XGetWindowAttributes(dpy.get(), window, &a) != 0;
        XSync(dpy.get(), False);
        if (!ok || g_host_gone) return false;
        w = a.width;
        h = a.height;
        return true;
    }
};

struct WindowDeleter {
    // SDL never destroys or hides a window it did not create; this only drops SDL's record.
    void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
};

// What is drawn for one size of the host window.
struct Stage {
    std::unique_ptr<SDL_Window, WindowDeleter> window;
    std::unique_ptr<Scene> scene;
    Presenter presenter;
};

Stage build_stage(const Graphics& pg, const Host& host, int w, int h) {
    Stage s;
    s.window.reset(SDL_CreateWindowFrom(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(host.window))));
    if (!s.window) throw Failure("cannot draw into window " + host.name + ": " + SDL_GetError());
    s.scene = std::make_unique<Scene>(pg, w, h);
    return s;
}

std::string hex(unsigned long id) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%lx", id);
    return buf;
}

}  // namespace

int run_embedded(unsigned long window) {
    // Installed first, so a signal during start-up also ends the run quietly.
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, on_embedded_stop);
    // The window is an X window: only SDL's X11 driver can draw into it.
    setenv("SDL_VIDEODRIVER", "x11", 1);

    Host host;
    host.dpy.reset(XOpenDisplay(nullptr));
    if (!host.dpy) throw Failure(std::string("cannot open the display ") + XDisplayName(nullptr));
    host.window = window ? Window(window) : DefaultRootWindow(host.dpy.get());
    host.name = window ? hex(window) : "root window";
    int w = 0, h = 0;
    {
        HostErrors trap(host.window);
        if (!host.size(w, h)) throw Failure("no window " + host.name + " on display " + DisplayString(host.dpy.get()));
    }

    Graphics pg;
    const HostErrors trap(host.window);
    Stage stage = build_stage(pg, host, w, h);

    Pacer pacer;
    SceneClock clock;
    double last = monotonic_seconds(), checked = last;
    while (!g_stop && !g_host_gone) {
        _DT = std::min(0.05, pacer.tick() / 1000.0);
        const double now = monotonic_seconds();
        const double t = clock.advance(now - last);
        last = now;
        // Input belongs to the host; the queue is only kept from growing.
        for (SDL_Event ev; SDL_PollEvent(&ev);)
            if (ev.type == SDL_WINDOWEVENT)
                ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ? stage.presenter.drop_surface() : stage.presenter.invalidate();
        if (now - checked >= 1.0) {
            checked = now;
            // The host may draw on its own window (a lock dialog leaving it): send one whole
            // frame a second whatever the events say.
            stage.presenter.invalidate();
            int nw = 0, nh = 0;
            if (!host.size(nw, nh)) break;
            if (nw != w || nh != h) {
                w = nw;
                h = nh;
                stage = Stage();
                stage = build_stage(pg, host, w, h);
                // Building took real time; the scene clock does not count it.
                last = monotonic_seconds();
            }
        }
        stage.scene->step(stage.presenter.canvas(stage.window.get()), t);
        stage.presenter.show(stage.window.get(), stage.scene->changed());
    }
    return 0;
}

}  // namespace dw
