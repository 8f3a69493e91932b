// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// A small X client for the tests, one action per run:
//   xwin create WxH          maps a magenta WxH window at (0, 0), prints its id, lives until killed
//   xwin map WxH             maps a WxH window and ends: status 0 once it is shown, 1 if it is
//                            not within five seconds (a window manager that is not yet serving)
//   xwin resize WINDOW WxH   resizes a window
//   xwin pixel WINDOW X Y    prints the colour at (X, Y) of a window as "R G B"
//   xwin save WINDOW FILE    writes a window's pixels as a binary PPM
//   xwin state WINDOW        prints viewable, unviewable or unmapped; "gone" (status 1) if none
//   xwin clear WINDOW        paints a window over with its background
//   xwin destroy WINDOW      destroys a window
//   xwin close WINDOW        asks a window to close the way a window manager does
//   xwin editor WxH FILE     maps a window that takes the focus and writes a line to FILE for
//                            every key it gets, as a text editor would take them; prints its
//                            id, lives until killed
//   xwin watch WxH FILE      maps a window and writes a line to FILE each time it becomes seen
//                            (in part or whole) or hidden, and for every click on it; prints its
//                            id, lives until killed
//   xwin grab                holds the keyboard and the pointer, as an open menu does; prints
//                            "grabbed" once it holds them, lives until killed
//   xwin focus               prints the window that has the focus: an id, "none" or "pointerroot"
// WINDOW is an id (hex or decimal) or "root".
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool g_failed = false;
int note_error(Display*, XErrorEvent*) {
    g_failed = true;
    return 0;
}

Window window_arg(Display* dpy, const char* s) {
    if (std::strcmp(s, "root") == 0) return DefaultRootWindow(dpy);
    return Window(std::strtoul(s, nullptr, 0));
}

bool size_arg(const char* s, unsigned& w, unsigned& h) { return std::sscanf(s, "%ux%u", &w, &h) == 2 && w > 0 && h > 0; }

int usage() {
    std::fprintf(stderr, "usage: xwin create WxH | map WxH | resize WINDOW WxH | pixel WINDOW X Y | save WINDOW FILE |\n"
                         "            state WINDOW | clear WINDOW | destroy WINDOW | close WINDOW | editor WxH FILE | watch WxH FILE |\n"
                         "            grab | focus\n");
    return 2;
}

// A top-level window of w x h in colour, named, mapped and waited for.
Window mapped(Display* dpy, unsigned w, unsigned h, unsigned long colour, long events, const char* name) {
    XSetWindowAttributes a{};
    a.background_pixel = colour;
    a.event_mask = StructureNotifyMask | events;
    const Window win = XCreateWindow(dpy, DefaultRootWindow(dpy), 0, 0, w, h, 0, CopyFromParent, InputOutput, CopyFromParent,
                                     CWBackPixel | CWEventMask, &a);
    XStoreName(dpy, win, name);
    XMapWindow(dpy, win);
    for (XEvent ev;;) {
        XNextEvent(dpy, &ev);
        if (ev.type == MapNotify) break;
    }
    return win;
}

int create(Display* dpy, unsigned w, unsigned h) {
    const Window win = mapped(dpy, w, h, 0xff00ff, 0, "xwin host");
    std::printf("0x%lx\n", win);
    std::fflush(stdout);
    // Stays, as a host does, until it is killed.
    for (XEvent ev;;) XNextEvent(dpy, &ev);
}

int editor(Display* dpy, unsigned w, unsigned h, const char* file) {
    const Window win = mapped(dpy, w, h, 0xffffff, KeyPressMask, "xwin editor");
    XSetInputFocus(dpy, win, RevertToPointerRoot, CurrentTime);
    XSync(dpy, False);
    std::printf("0x%lx\n", win);
    std::fflush(stdout);
    for (XEvent ev;;) {
        XNextEvent(dpy, &ev);
        if (ev.type != KeyPress) continue;
        if (FILE* f = std::fopen(file, "a")) {
            std::fprintf(f, "key %u\n", ev.xkey.keycode);
            std::fclose(f);
        }
    }
}

int watch(Display* dpy, unsigned w, unsigned h, const char* file) {
    const Window win = mapped(dpy, w, h, 0x0000ff, VisibilityChangeMask | ButtonPressMask, "xwin watch");
    std::printf("0x%lx\n", win);
    std::fflush(stdout);
    for (XEvent ev;;) {
        XNextEvent(dpy, &ev);
        const char* what = ev.type == ButtonPress                                                ? "click"
                           : ev.type != VisibilityNotify                                         ? nullptr
                           : ev.xvisibility.state == VisibilityFullyObscured                     ? "hidden"
                                                                                                 : "seen";
        if (!what) continue;
        if (FILE* f = std::fopen(file, "a")) {
            std::fprintf(f, "%s\n", what);
            std::fclose(f);
        }
    }
}

int grab(Display* dpy) {
    const Window root = DefaultRootWindow(dpy);
    while (XGrabKeyboard(dpy, root, False, GrabModeAsync, GrabModeAsync, CurrentTime) != GrabSuccess ||
           XGrabPointer(dpy, root, False, ButtonPressMask | PointerMotionMask, GrabModeAsync, GrabModeAsync, None, None, CurrentTime) != GrabSuccess)
        poll(nullptr, 0, 20);
    std::printf("grabbed\n");
    std::fflush(stdout);
    for (XEvent ev;;) XNextEvent(dpy, &ev);
}

int map_once(Display* dpy, unsigned w, unsigned h) {
    XSetWindowAttributes a{};
    a.event_mask = StructureNotifyMask;
    const Window win = XCreateWindow(dpy, DefaultRootWindow(dpy), 0, 0, w, h, 0, CopyFromParent, InputOutput,
                                     CopyFromParent, CWEventMask, &a);
    XStoreName(dpy, win, "xwin probe");
    XMapWindow(dpy, win);
    XFlush(dpy);
    for (int waited = 0; waited < 5000;) {
        while (XPending(dpy)) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            if (ev.type == MapNotify && ev.xmap.window == win) {
                XDestroyWindow(dpy, win);
                XSync(dpy, False);
                return 0;
            }
        }
        pollfd pfd{ConnectionNumber(dpy), POLLIN, 0};
        poll(&pfd, 1, 50);
        waited += 50;
    }
    return 1;
}

int pixel(Display* dpy, Window win, int x, int y, const char* save_to) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(dpy, win, &a)) return 1;
    XImage* img = save_to ? XGetImage(dpy, win, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap)
                          : XGetImage(dpy, win, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!img) return 1;
    auto rgb = [&](int px, int py, unsigned char out[3]) {
        const unsigned long p = XGetPixel(img, px, py);
        out[0] = (unsigned char)((p & img->red_mask) >> __builtin_ctzl(img->red_mask));
        out[1] = (unsigned char)((p & img->green_mask) >> __builtin_ctzl(img->green_mask));
        out[2] = (unsigned char)((p & img->blue_mask) >> __builtin_ctzl(img->blue_mask));
    };
    int rc = 0;
    if (save_to) {
        FILE* f = std::fopen(save_to, "wb");
        if (!f) {
            rc = 1;
        } else {
            std::fprintf(f, "P6\n%d %d\n255\n", a.width, a.height);
            for (int py = 0; py < a.height; ++py)
                for (int px = 0; px < a.width; ++px) {
                    unsigned char c[3];
                    rgb(px, py, c);
                    std::fwrite(c, 1, 3, f);
                }
            std::fclose(f);
        }
    } else {
        unsigned char c[3];
        rgb(0, 0, c);
        std::printf("%d %d %d\n", c[0], c[1], c[2]);
    }
    XDestroyImage(img);
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || (argc < 3 && std::strcmp(argv[1], "grab") != 0 && std::strcmp(argv[1], "focus") != 0)) return usage();
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "xwin: cannot open display %s\n", XDisplayName(nullptr));
        return 1;
    }
    XSetErrorHandler(note_error);
    const std::string cmd = argv[1];
    unsigned w = 0, h = 0;
    int rc = 0;
    if (cmd == "create" && size_arg(argv[2], w, h)) {
        return create(dpy, w, h);
    } else if (cmd == "editor" && argc == 4 && size_arg(argv[2], w, h)) {
        return editor(dpy, w, h, argv[3]);
    } else if (cmd == "watch" && argc == 4 && size_arg(argv[2], w, h)) {
        return watch(dpy, w, h, argv[3]);
    } else if (cmd == "grab") {
        return grab(dpy);
    } else if (cmd == "focus") {
        Window focus = None;
        int revert = 0;
        XGetInputFocus(dpy, &focus, &revert);
        if (focus == None) std::printf("none\n");
        else if (focus == PointerRoot) std::printf("pointerroot\n");
        else std::printf("0x%lx\n", focus);
    } else if (cmd == "map" && size_arg(argv[2], w, h)) {
        rc = map_once(dpy, w, h);
    } else if (cmd == "resize" && argc == 4 && size_arg(argv[3], w, h)) {
        XResizeWindow(dpy, window_arg(dpy, argv[2]), w, h);
    } else if (cmd == "pixel" && argc == 5) {
        rc = pixel(dpy, window_arg(dpy, argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), nullptr);
    } else if (cmd == "save" && argc == 4) {
        rc = pixel(dpy, window_arg(dpy, argv[2]), 0, 0, argv[3]);
    } else if (cmd == "state") {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(dpy, window_arg(dpy, argv[2]), &a)) {
            std::printf("gone\n");
            rc = 1;
        } else {
            std::printf("%s\n", a.map_state == IsViewable ? "viewable" : a.map_state == IsUnviewable ? "unviewable" : "unmapped");
        }
    } else if (cmd == "clear") {
        XClearWindow(dpy, window_arg(dpy, argv[2]));
    } else if (cmd == "destroy") {
        XDestroyWindow(dpy, window_arg(dpy, argv[2]));
    } else if (cmd == "close") {
        const Window win = window_arg(dpy, argv[2]);
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = win;
        ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = long(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
        ev.xclient.data.l[1] = CurrentTime;
        XSendEvent(dpy, win, False, NoEventMask, &ev);
    } else {
        XCloseDisplay(dpy);
        return usage();
    }
    XSync(dpy, False);
    if (g_failed && rc == 0) rc = 1;
    XCloseDisplay(dpy);
    return rc;
}
