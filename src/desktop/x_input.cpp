#include "desktop/x_input.hpp"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace dw {
namespace {

int g_x_error = 0;
extern "C" int note_x_error(Display*, XErrorEvent* e) {
    g_x_error = e->error_code;
    return 0;
}

// True when a window manager runs (it looks after the focus then).
bool managed(Display* dpy) {
    const Atom check = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long n = 0, left = 0;
    unsigned char* data = nullptr;
    const bool wm = XGetWindowProperty(dpy, DefaultRootWindow(dpy), check, 0, 1, False, XA_WINDOW, &type, &format, &n, &left, &data) == Success &&
                    n == 1;
    if (data) XFree(data);
    return wm;
}

}  // namespace

struct XInputHold::Conn {
    Display* dpy = nullptr;  // a connection of our own, for the focus
    Window focus = None;     // who had it before the saver
    Uint32 held = 0;         // the SDL window the grabs are for, once both are held
    bool given_back = false;
    ~Conn() {
        if (dpy) XCloseDisplay(dpy);
    }
};

std::unique_ptr<XInputHold> XInputHold::open() {
    auto conn = std::make_unique<Conn>();
    conn->dpy = XOpenDisplay(nullptr);
    if (!conn->dpy) return nullptr;
    int revert = 0;
    XGetInputFocus(conn->dpy, &conn->focus, &revert);
    std::unique_ptr<XInputHold> hold(new XInputHold);
    hold->conn_ = std::move(conn);
    return hold;
}

// Once in a while (Debian 13, a full run of the suite) the focus was on the saver's window again
// when it went, after it had been given back: once the windows are gone (they go before the
// hold), it is given back once more.
XInputHold::~XInputHold() {
    if (conn_ && conn_->given_back) give_back();
}

void XInputHold::grab(SDL_Window* window) {
    const Uint32 id = SDL_GetWindowID(window);
    if (conn_->held == id) return;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    // Grabs are made on SDL's own connection: the events they bring go to the grabbing client.
    Display* dpy = info.info.x11.display;
    const Window w = info.info.x11.window;
    const int keyboard = XGrabKeyboard(dpy, w, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    // Owner events: over the saver's other windows the pointer reports to them, as without a grab.
    const int pointer = XGrabPointer(dpy, w, True, ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync, GrabModeAsync, None,
                                     None, CurrentTime);
    if (keyboard != GrabSuccess || pointer != GrabSuccess) return;
    conn_->held = id;
    // Without a window manager the focus is ours to set: should the saver end without giving
    // it back (killed), it then follows the pointer instead of going nowhere.
    // Sent now: left in SDL's buffer, it could reach the server after the focus was given back
    // on our own connection, when a key ends the run in the frame that took the grabs.
    if (!managed(conn_->dpy)) {
        XSetInputFocus(dpy, w, RevertToPointerRoot, CurrentTime);
        XFlush(dpy);
    }
}

void XInputHold::give_back() {
    conn_->given_back = true;
    Display* dpy = conn_->dpy;
    // A window manager gives the focus on when the saver's windows go.
    if (managed(dpy)) return;
    // The window that had it may have gone meanwhile: then the focus follows the pointer.
    XSync(dpy, False);
    g_x_error = 0;
    XErrorHandler old = XSetErrorHandler(note_x_error);
    const Window to = conn_->focus == None ? PointerRoot : conn_->focus;
    XSetInputFocus(dpy, to, RevertToPointerRoot, CurrentTime);
    XSync(dpy, False);
    if (g_x_error) XSetInputFocus(dpy, PointerRoot, RevertToPointerRoot, CurrentTime);
    XSync(dpy, False);
    XSetErrorHandler(old);
}

}  // namespace dw
