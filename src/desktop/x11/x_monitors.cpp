// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
#include "desktop/x11/x_monitors.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>

namespace dw {

// Watches monitor changes and puts up temporary cover windows, all over one private X connection
// that Conn owns. Events enter only through changed(), which drains the queue, reports RandR
// changes and latches button presses for clicked(), so clicked() learns nothing new until
// changed() has run. layout() asks the server afresh on each call and keeps no copy. The covers
// stay listed in Conn from cover() until uncover() destroys them.
struct XMonitors::Conn {
    Display* dpy = nullptr;
    int event_base = 0;
    std::vector<Window> covers;
    Cursor hidden = None;
    bool clicked = false;
    ~Conn() {
        // Closing the connection also makes the server free the covers and the cursor, so neither
        // needs its own cleanup here.
        if (dpy) XCloseDisplay(dpy);
    }
};

std::unique_ptr<XMonitors> XMonitors::open() {
    auto conn = std::make_unique<Conn>();
    conn->dpy = XOpenDisplay(nullptr);
    if (!conn->dpy) return nullptr;
    int error_base = 0, major = 0, minor = 0;
    // CRTCs, which layout() reads, came with RandR 1.2, so 1.1 is refused while 1.2 and 2.0 pass.
    if (!XRRQueryExtension(conn->dpy, &conn->event_base, &error_base) || !XRRQueryVersion(conn->dpy, &major, &minor) ||
        (major == 1 && minor < 2))
        return nullptr;
    XRRSelectInput(conn->dpy, DefaultRootWindow(conn->dpy), RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    std::unique_ptr<XMonitors> m(new XMonitors);
    m->conn_ = std::move(conn);
    return m;
}

XMonitors::~XMonitors() = default;

int XMonitors::fd() const { return ConnectionNumber(conn_->dpy); }

bool XMonitors::changed() {
    bool any = false;
    while (XPending(conn_->dpy) > 0) {
        XEvent ev;
        XNextEvent(conn_->dpy, &ev);
        // Xlib caches the screen's size and refreshes it only when handed the event.
        XRRUpdateConfiguration(&ev);
        if (ev.type == ButtonPress) conn_->clicked = true;
        if (ev.type == conn_->event_base + RRScreenChangeNotify || ev.type == conn_->event_base + RRNotify) any = true;
    }
    return any;
}

void XMonitors::cover(const std::vector<Rect>& rects) {
    Display* dpy = conn_->dpy;
    const Window root = DefaultRootWindow(dpy);
    // Made once and reused by later covers; the server keeps the cursor after its pixmap is freed.
    if (conn_->hidden == None) {
        static const char empty[1] = {0};
        const Pixmap blank = XCreateBitmapFromData(dpy, root, empty, 1, 1);
        XColor black{};
        conn_->hidden = XCreatePixmapCursor(dpy, blank, blank, &black, &black, 0, 0);
        XFreePixmap(dpy, blank);
    }
    for (const Rect& r : rects) {
        XSetWindowAttributes a{};
        a.override_redirect = True;
        a.background_pixmap = None;
        a.cursor = conn_->hidden;
        a.event_mask = ButtonPressMask | ButtonReleaseMask;
        const Window w = XCreateWindow(dpy, root, r.x, r.y, unsigned(r.w), unsigned(r.h), 0, CopyFromParent, InputOutput, CopyFromParent,
                                       CWOverrideRedirect | CWBackPixmap | CWCursor | CWEventMask, &a);
        XMapRaised(dpy, w);
        conn_->covers.push_back(w);
    }
    // SDL talks to the server on another connection, so the covers must be up there before this
    // returns.
    XSync(dpy, False);
}

void XMonitors::uncover() {
    if (conn_->covers.empty()) return;
    for (Window w : conn_->covers) XDestroyWindow(conn_->dpy, w);
    conn_->covers.clear();
    XSync(conn_->dpy, False);
}

bool XMonitors::clicked() {
    const bool out = conn_->clicked;
    conn_->clicked = false;
    return out;
}

std::vector<Rect> XMonitors::layout() {
    std::vector<Rect> all;
    Display* dpy = conn_->dpy;
    XRRScreenResources* res = XRRGetScreenResourcesCurrent(dpy, DefaultRootWindow(dpy));
    if (!res) return all;
    for (int i = 0; i < res->ncrtc; ++i) {
        XRRCrtcInfo* crtc = XRRGetCrtcInfo(dpy, res, res->crtcs[i]);
        if (!crtc) continue;
        if (crtc->mode != None && crtc->noutput > 0 && crtc->width > 0 && crtc->height > 0) {
            const Rect r{crtc->x, crtc->y, int(crtc->width), int(crtc->height)};
            // Mirrored monitors share a rectangle: two CRTCs both showing 1920x1080 at 0,0 give
            // one entry.
            if (std::find(all.begin(), all.end(), r) == all.end()) all.push_back(r);
        }
        XRRFreeCrtcInfo(crtc);
    }
    XRRFreeScreenResources(res);
    return all;
}

}  // namespace dw
