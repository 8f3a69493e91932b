// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
#include "desktop/x11/x_sight.hpp"

#include "desktop/display_power.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>
#include <X11/extensions/scrnsaver.h>

#include <algorithm>
#include <cmath>

namespace dw {

bool seen_on_x(const XServerView& v) { return !v.covered && !v.saver_on && !v.displays_asleep; }

// An external screen saver is a client's (xss-lock registers as one and runs this program as
// its notifier): the server then draws nothing over the windows. Only a blanked screen or the
// server's own pattern hide them.
bool server_draws_saver(bool on, int kind) { return on && (kind == ScreenSaverBlanked || kind == ScreenSaverInternal); }

namespace {

// A window SDL has just destroyed may still be named by a request on this connection: errors
// here are expected and harmless. Others go to whoever handled them before.
Display* g_sight_dpy = nullptr;
XErrorHandler g_before = nullptr;
extern "C" int on_sight_error(Display* dpy, XErrorEvent* e) {
    if (dpy == g_sight_dpy) return 0;
    return g_before ? g_before(dpy, e) : 0;
}

}  // namespace

struct XSight::Conn {
    Display* dpy = nullptr;
    bool has_saver = false;
    int saver_event = 0;
    bool has_dpms = false;
    ~Conn() {
        if (!dpy) return;
        XCloseDisplay(dpy);
        if (g_sight_dpy == dpy) g_sight_dpy = nullptr;
    }
};

std::unique_ptr<XSight> XSight::open() {
    auto conn = std::make_unique<Conn>();
    conn->dpy = XOpenDisplay(nullptr);
    if (!conn->dpy) return nullptr;
    Display* dpy = conn->dpy;
    if (!g_sight_dpy) {
        g_sight_dpy = dpy;
        XErrorHandler prev = XSetErrorHandler(on_sight_error);
        if (prev != on_sight_error) g_before = prev;
    }
    int error_base = 0;
    conn->has_saver = XScreenSaverQueryExtension(dpy, &conn->saver_event, &error_base);
    int dpms_event = 0;
    conn->has_dpms = DPMSQueryExtension(dpy, &dpms_event, &error_base) && DPMSCapable(dpy);
    std::unique_ptr<XSight> s(new XSight);
    if (conn->has_saver) {
        XScreenSaverSelectInput(dpy, DefaultRootWindow(dpy), ScreenSaverNotifyMask);
        if (XScreenSaverInfo* info = XScreenSaverAllocInfo()) {
            if (XScreenSaverQueryInfo(dpy, DefaultRootWindow(dpy), info))
                s->saver_on_ = server_draws_saver(info->state == ScreenSaverOn, info->kind);
            XFree(info);
        }
    }
    XFlush(dpy);
    s->conn_ = std::move(conn);
    return s;
}

XSight::~XSight() = default;

void XSight::watch(unsigned long window) {
    // A window SDL made anew after restarting its video may carry the id of one it destroyed:
    // what the server said about that one is read and dropped first, or a stale "fully
    // obscured" would keep the new window dark.
    covered_.erase(window);
    XSync(conn_->dpy, False);
    read_events();
    covered_[window] = false;
    XSelectInput(conn_->dpy, Window(window), VisibilityChangeMask);
    XFlush(conn_->dpy);
}

void XSight::forget(unsigned long window) { covered_.erase(window); }

void XSight::read_events() {
    Display* dpy = conn_->dpy;
    while (XPending(dpy) > 0) {
        XEvent ev;
        XNextEvent(dpy, &ev);
        if (ev.type == VisibilityNotify) {
            const auto it = covered_.find(ev.xvisibility.window);
            if (it != covered_.end()) it->second = ev.xvisibility.state == VisibilityFullyObscured;
        } else if (conn_->has_saver && ev.type == conn_->saver_event + ScreenSaverNotify) {
            const auto& notice = reinterpret_cast<const XScreenSaverNotifyEvent&>(ev);
            saver_on_ = server_draws_saver(notice.state != ScreenSaverOff, notice.kind);
        }
    }
}

void XSight::process(double now) {
    read_events();
    Display* dpy = conn_->dpy;
    if (conn_->has_dpms && (dpms_at_ < 0 || now - dpms_at_ >= 1.0)) {
        dpms_at_ = now;
        CARD16 level = DPMSModeOn;
        BOOL enabled = False;
        if (!DPMSInfo(dpy, &level, &enabled)) enabled = False;
        displays_asleep_ = x11_displays_asleep(true, enabled, level);
    }
}

bool XSight::seen(unsigned long window) const {
    const auto it = covered_.find(window);
    return seen_on_x({it != covered_.end() && it->second, saver_on_, displays_asleep_});
}

int XSight::fd() const { return ConnectionNumber(conn_->dpy); }

int XSight::timeout_ms(double now) const {
    if (!conn_->has_dpms) return -1;
    return std::max(0, int(std::ceil((dpms_at_ + 1.0 - now) * 1000)));
}

}  // namespace dw
