// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
#include "desktop/x11/x_input.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <unistd.h>

#include <bitset>
#include <map>
#include <optional>
#include <vector>

namespace dw {
namespace {

// Errors of requests on this connection, by the request's serial; others go to whoever handled
// them before.
Display* g_hold_dpy = nullptr;
std::map<unsigned long, int>* g_refused = nullptr;
XErrorHandler g_before = nullptr;
extern "C" int note_hold_error(Display* dpy, XErrorEvent* e) {
    if (dpy != g_hold_dpy) return g_before ? g_before(dpy, e) : 0;
    if (g_refused) (*g_refused)[e->serial] = e->error_code;
    return 0;
}

// Runs requests on dpy and returns the serials of those the server refused.
template <class Requests>
std::map<unsigned long, int> refused(Display* dpy, Requests requests) {
    std::map<unsigned long, int> out;
    XSync(dpy, False);
    g_hold_dpy = dpy;
    g_refused = &out;
    g_before = XSetErrorHandler(note_hold_error);
    requests();
    XSync(dpy, False);
    XSetErrorHandler(g_before);
    g_refused = nullptr;
    g_hold_dpy = nullptr;
    return out;
}

// The keys that other clients hold on the root through core grabs (a window manager's
// shortcuts), by key the combinations of modifiers held; empty when they hold none. Found by
// trying core grabs, which are let go again at once: a core grab on the root would keep a
// window manager started later from taking its shortcuts, for good.
std::map<int, std::bitset<256>> held_by_others(Display* dpy) {
    const Window root = DefaultRootWindow(dpy);
    auto grab = [&](int key, unsigned mods) { XGrabKey(dpy, key, mods, root, False, GrabModeAsync, GrabModeAsync); };
    std::map<int, std::bitset<256>> held;
    if (!refused(dpy, [&] { grab(AnyKey, AnyModifier); }).empty()) {
        int first = 0, last = 0;
        XDisplayKeycodes(dpy, &first, &last);
        std::map<unsigned long, int> key_of;
        const auto whole = refused(dpy, [&] {
            for (int key = first; key <= last; ++key) {
                key_of[NextRequest(dpy)] = key;
                grab(key, AnyModifier);
            }
        });
        std::map<unsigned long, std::pair<int, unsigned>> combination;
        for (const auto& [serial, error] : whole)
            if (key_of.count(serial)) held[key_of[serial]];
        const auto some = refused(dpy, [&] {
            for (const auto& [key, mods] : held)
                for (unsigned m = 0; m < 256; ++m) {
                    combination[NextRequest(dpy)] = {key, m};
                    grab(key, m);
                }
        });
        for (const auto& [serial, error] : some)
            if (combination.count(serial)) held[combination[serial].first].set(combination[serial].second);
    }
    XUngrabKey(dpy, AnyKey, AnyModifier, root);
    XSync(dpy, False);
    return held;
}

// A passive grab on the root window for every key: the server looks for such grabs from the root
// down to the focused window, so the root's comes first wherever the focus is; it turns into a
// grab of the keyboard only while that key is down, and never while another client holds the
// keyboard. The grabs are the input extension's (XI2), which never stand in the way of the core
// grabs that window managers take, also those of one started while the saver runs; combinations
// another client took first (a window manager's shortcuts) stay its own. Without XI2, core grabs.
void take_keys(Display* dpy, int xi_opcode) {
    const Window root = DefaultRootWindow(dpy);
    const auto held = held_by_others(dpy);
    int first = 0, last = 0;
    XDisplayKeycodes(dpy, &first, &last);
    if (xi_opcode < 0) {
        auto grab = [&](int key, unsigned mods) { XGrabKey(dpy, key, mods, root, False, GrabModeAsync, GrabModeAsync); };
        refused(dpy, [&] {
            if (held.empty()) grab(AnyKey, AnyModifier);
            for (int key = first; key <= last && !held.empty(); ++key) {
                const auto h = held.find(key);
                if (h == held.end()) grab(key, AnyModifier);
                else
                    for (unsigned m = 0; m < 256; ++m)
                        if (!h->second[m]) grab(key, m);
            }
        });
        return;
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_KeyPress);
    XISetMask(bits, XI_KeyRelease);
    XIEventMask mask{XIAllMasterDevices, int(sizeof bits), bits};
    // The number of combinations another client holds already (through XI2 as well).
    auto grab = [&](int key, std::vector<XIGrabModifiers> mods) {
        int failed = 0;
        const bool refused_outright = !refused(dpy, [&] {
                                           failed = XIGrabKeycode(dpy, XIAllMasterDevices, key, root, XIGrabModeAsync, XIGrabModeAsync, False,
                                                                  &mask, int(mods.size()), mods.data());
                                       }).empty();
        return refused_outright ? int(mods.size()) : failed;
    };
    if (held.empty() && grab(XIAnyKeycode, {{int(XIAnyModifier), 0}}) == 0) return;
    for (int key = first; key <= last; ++key) {
        const auto h = held.find(key);
        if (h == held.end() && grab(key, {{int(XIAnyModifier), 0}}) == 0) continue;
        std::vector<XIGrabModifiers> mods;
        for (unsigned m = 0; m < 256; ++m)
            if (h == held.end() || !h->second[m]) mods.push_back({int(m), 0});
        grab(key, mods);
    }
}

int xi2_opcode(Display* dpy) {
    int opcode = 0, event = 0, error = 0, major = 2, minor = 0;
    if (!XQueryExtension(dpy, "XInputExtension", &opcode, &event, &error)) return -1;
    return XIQueryVersion(dpy, &major, &minor) == Success && major >= 2 ? opcode : -1;
}

// A window's property of one 32-bit item (a window, a number), if it has one.
std::optional<unsigned long> property(Display* dpy, Window w, const char* name, Atom kind) {
    const Atom atom = XInternAtom(dpy, name, True);
    if (atom == None) return std::nullopt;
    Atom type = None;
    int format = 0;
    unsigned long n = 0, left = 0;
    unsigned char* data = nullptr;
    std::optional<unsigned long> value;
    if (XGetWindowProperty(dpy, w, atom, 0, 1, False, kind, &type, &format, &n, &left, &data) == Success && n == 1 && format == 32)
        value = *reinterpret_cast<unsigned long*>(data);
    if (data) XFree(data);
    return value;
}

// True when a window manager runs (it looks after the focus then).
bool managed(Display* dpy) { return property(dpy, DefaultRootWindow(dpy), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).has_value(); }

// True when the focus is nowhere or on a window of this process (SDL gives its windows the
// focus); a locker that took it keeps it.
bool focus_is_ours(Display* dpy, Window focus) {
    if (focus == None || focus == PointerRoot) return true;
    bool ours = false;
    refused(dpy, [&] { ours = property(dpy, focus, "_NET_WM_PID", XA_CARDINAL) == static_cast<unsigned long>(getpid()); });
    return ours;
}

}  // namespace

struct XInputHold::Conn {
    Display* dpy = nullptr;  // a connection of our own: the keys come here, not to SDL
    Window focus = None;     // who had it before the saver
    Window looked = None;    // the focus as last seen by keep_focus
    int xi_opcode = -1;      // the input extension's, where the keys come through it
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
    conn->xi_opcode = xi2_opcode(conn->dpy);
    take_keys(conn->dpy, conn->xi_opcode);
    std::unique_ptr<XInputHold> hold(new XInputHold);
    hold->conn_ = std::move(conn);
    return hold;
}

// SDL gives its windows the focus on its own connection, and a request of its still on the way
// could reach the server after the focus was given back: once the windows are gone (they go
// before the hold) it is given back once more.
XInputHold::~XInputHold() {
    if (conn_->given_back) give_back();
}

int XInputHold::fd() const { return ConnectionNumber(conn_->dpy); }

bool XInputHold::key_pressed() {
    Display* dpy = conn_->dpy;
    bool pressed = false;
    while (XPending(dpy) > 0) {
        XEvent ev;
        XNextEvent(dpy, &ev);
        pressed = pressed || ev.type == KeyPress ||
                  (ev.type == GenericEvent && ev.xcookie.extension == conn_->xi_opcode && ev.xcookie.evtype == XI_KeyPress);
    }
    return pressed;
}

bool XInputHold::held_elsewhere() {
    Display* dpy = conn_->dpy;
    const Window root = DefaultRootWindow(dpy);
    bool held = XGrabKeyboard(dpy, root, False, GrabModeAsync, GrabModeAsync, CurrentTime) != GrabSuccess;
    if (!held) XUngrabKeyboard(dpy, CurrentTime);
    if (!held) {
        held = XGrabPointer(dpy, root, False, 0, GrabModeAsync, GrabModeAsync, None, None, CurrentTime) != GrabSuccess;
        if (!held) XUngrabPointer(dpy, CurrentTime);
    }
    XSync(dpy, False);
    return held;
}

void XInputHold::give_back() {
    conn_->given_back = true;
    restore_focus();
}

// Without a window manager SDL gives each window it shows the focus, to revert to None should
// the window go: a saver killed outright would leave the keys going nowhere. The keys come to
// the saver through its grabs wherever the focus is, so the focus goes back at once.
void XInputHold::keep_focus() {
    Window now = None;
    int revert = 0;
    XGetInputFocus(conn_->dpy, &now, &revert);
    if (now == conn_->looked) return;
    conn_->looked = now;
    restore_focus();
}

void XInputHold::restore_focus() {
    Display* dpy = conn_->dpy;
    // A window manager gives the focus on when the saver's windows go.
    if (managed(dpy)) return;
    Window now = None;
    int revert = 0;
    XGetInputFocus(dpy, &now, &revert);
    if (now == conn_->focus || !focus_is_ours(dpy, now)) return;
    // The window that had it may have gone meanwhile: then the focus follows the pointer, and so
    // it does should that window go later.
    const Window to = conn_->focus == None ? PointerRoot : conn_->focus;
    if (!refused(dpy, [&] { XSetInputFocus(dpy, to, RevertToPointerRoot, CurrentTime); }).empty())
        XSetInputFocus(dpy, PointerRoot, RevertToPointerRoot, CurrentTime);
    XSync(dpy, False);
    XGetInputFocus(dpy, &conn_->looked, &revert);
}

namespace {

struct ShortConn {
    Display* dpy = XOpenDisplay(nullptr);
    ~ShortConn() {
        if (dpy) XCloseDisplay(dpy);
    }
};

}  // namespace

unsigned long x_focus_now() {
    ShortConn c;
    Window focus = None;
    int revert = 0;
    if (c.dpy) XGetInputFocus(c.dpy, &focus, &revert);
    return focus;
}

void x_mend_focus(unsigned long before) {
    ShortConn c;
    if (!c.dpy || managed(c.dpy)) return;
    Window now = None;
    int revert = 0;
    XGetInputFocus(c.dpy, &now, &revert);
    if (now != None) return;
    const Window to = before == None ? PointerRoot : before;
    if (!refused(c.dpy, [&] { XSetInputFocus(c.dpy, to, RevertToPointerRoot, CurrentTime); }).empty())
        XSetInputFocus(c.dpy, PointerRoot, RevertToPointerRoot, CurrentTime);
    XSync(c.dpy, False);
}

}  // namespace dw
