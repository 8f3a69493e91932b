// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
#include "settings_app/preview.hpp"

#include "scene/scene.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>

// Where GTK and this build have X11, the frames may go to the X server straight.
#if defined(GDK_WINDOWING_X11) && defined(DW_X11_PREVIEW)
#define DW_X11_OUT 1
#include <gdk/x11/gdkx.h>
// After gdkx.h, which brings in Xlib.
#include <X11/extensions/XShm.h>
#include <sys/shm.h>
#endif

// A paintable that keeps its identity while its frames change: the picture showing it is only
// redrawn for a new frame, never measured and laid out again as a new paintable would make it
// (with the whole window around it).
G_DECLARE_FINAL_TYPE(DwFrames, dw_frames, DW, FRAMES, GObject)
struct _DwFrames {
    GObject parent;
    cairo_surface_t* frame;
};
static void dw_frames_snapshot(GdkPaintable* p, GdkSnapshot* snapshot, double w, double h) {
    DwFrames* self = DW_FRAMES(p);
    if (!self->frame) return;
    const graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, float(w), float(h));
    cairo_t* cr = gtk_snapshot_append_cairo(GTK_SNAPSHOT(snapshot), &area);
    cairo_scale(cr, w / cairo_image_surface_get_width(self->frame), h / cairo_image_surface_get_height(self->frame));
    cairo_set_source_surface(cr, self->frame, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
}
static GdkPaintableFlags dw_frames_flags(GdkPaintable*) { return GDK_PAINTABLE_STATIC_SIZE; }
static void dw_frames_paintable_init(GdkPaintableInterface* iface) {
    iface->snapshot = dw_frames_snapshot;
    iface->get_flags = dw_frames_flags;
}
G_DEFINE_TYPE_WITH_CODE(DwFrames, dw_frames, G_TYPE_OBJECT, G_IMPLEMENT_INTERFACE(GDK_TYPE_PAINTABLE, dw_frames_paintable_init))
static void dw_frames_finalize(GObject* o) {
    if (DW_FRAMES(o)->frame) cairo_surface_destroy(DW_FRAMES(o)->frame);
    G_OBJECT_CLASS(dw_frames_parent_class)->finalize(o);
}
static void dw_frames_class_init(DwFramesClass* c) { G_OBJECT_CLASS(c)->finalize = dw_frames_finalize; }
static void dw_frames_init(DwFrames* self) { self->frame = nullptr; }

namespace dwset {

namespace {
constexpr double FRAME_S = 1.0 / 25;
const gint64 started_us = g_get_monotonic_time();
}

#ifdef DW_X11_OUT
// On X11 the frames go to an X window of their own inside the settings window, as the saver puts
// its own: for each frame GTK 4.8's software renderer would draw every widget of the window
// again (clipped to the preview) and move the frame through several copies, twice what the
// scene costs. The window stands over the part of the picture the scrolled list shows.
struct XOut {
    GdkDisplay* display = nullptr;
    Display* dpy = nullptr;
    Window parent = 0, win = 0;
    GC gc = nullptr;
    int x = 0, y = 0, w = 0, h = 0;  // its place in the parent, in X pixels
    bool mapped = false;
    int depth = 0;  // the parent's, when it takes the frames' pixels as they are; else 0
    Visual* visual = nullptr;  // the parent's

    void close() {
        if (!win) return;
        // The parent may be gone already, and this window with it.
        gdk_x11_display_error_trap_push(display);
        XFreeGC(dpy, gc);
        XDestroyWindow(dpy, win);
        XFlush(dpy);
        gdk_x11_display_error_trap_pop_ignored(display);
        win = 0;
        gc = nullptr;
        mapped = false;
    }
};

namespace {

// The depth of window when the frame's words are its pixels: 24, or 32 where GTK's window has
// alpha (the picture library's opaque frame holds 0xffRRGGBB); 0 when they are not. The preview's
// window takes the same visual, so the two read back as one picture.
int frame_depth(Display* dpy, Window window, Visual*& visual) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(dpy, window, &a) || !a.visual) return 0;
    visual = a.visual;
    const bool rgb = a.visual->red_mask == 0xff0000 && a.visual->green_mask == 0xff00 && a.visual->blue_mask == 0xff;
    return rgb && (a.depth == 24 || a.depth == 32) ? a.depth : 0;
}

// Frame memory the X server reads itself (MIT-SHM), so a frame is not copied through the
// socket: the segment goes with the cairo surface made over it.
struct SharedFrame {
    GdkDisplay* display;
    Display* dpy;
    XShmSegmentInfo info;
};
const cairo_user_data_key_t shared_key{};

// A surface of w x h over memory the display's server shares, or null where it shares none
// (another machine's server, no MIT-SHM, not X11).
cairo_surface_t* shared_surface(int w, int h) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return nullptr;
    Display* dpy = gdk_x11_display_get_xdisplay(display);
    if (!XShmQueryExtension(dpy)) return nullptr;
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, w);
    auto* f = new SharedFrame{GDK_DISPLAY(g_object_ref(display)), dpy, {}};
    f->info.shmid = shmget(IPC_PRIVATE, size_t(stride) * size_t(h), IPC_CREAT | 0600);
    f->info.shmaddr = f->info.shmid < 0 ? reinterpret_cast<char*>(-1) : static_cast<char*>(shmat(f->info.shmid, nullptr, 0));
    bool ok = f->info.shmaddr != reinterpret_cast<char*>(-1);
    if (ok) {
        f->info.readOnly = True;
        gdk_x11_display_error_trap_push(display);
        XShmAttach(dpy, &f->info);
        XSync(dpy, False);
        ok = gdk_x11_display_error_trap_pop(display) == 0;
        if (!ok) shmdt(f->info.shmaddr);
    }
    // Removed now, it goes once both sides have let it go, whatever ends this program.
    if (f->info.shmid >= 0) shmctl(f->info.shmid, IPC_RMID, nullptr);
    if (!ok) {
        g_object_unref(display);
        delete f;
        return nullptr;
    }
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(f->info.shmaddr), CAIRO_FORMAT_RGB24, w, h, stride);
    // Called once cairo has done with the surface, after any copy of it for what GTK recorded.
    cairo_surface_set_user_data(surface, &shared_key, f, +[](void* data) {
        auto* f = static_cast<SharedFrame*>(data);
        gdk_x11_display_error_trap_push(f->display);
        XShmDetach(f->dpy, &f->info);
        XSync(f->dpy, False);
        gdk_x11_display_error_trap_pop_ignored(f->display);
        shmdt(f->info.shmaddr);
        g_object_unref(f->display);
        delete f;
    });
    return surface;
}

}  // namespace
#endif

struct Preview::State {
    dw::ImageFiles pg;
    std::optional<dw::Painting> painting;
    std::optional<dw::Scene> scene;
    // The frame is drawn straight into the memory of a cairo surface made for the scene's size,
    // which the picture shows (its words, 0x..RRGGBB, are cairo's RGB24).
    cairo_surface_t* surface = nullptr;
    dw::Image frame;
    std::string failed;
#ifdef DW_X11_OUT
    XOut x;
    GtkAdjustment* scroll = nullptr;  // the list's, watched to move the X window with it
    gulong scrolled = 0;
    guint moved = 0;  // the idle that moves it once the list has laid out its new place
#endif
    ~State() {
#ifdef DW_X11_OUT
        x.close();
        if (moved) g_source_remove(moved);
        if (scroll) {
            g_signal_handler_disconnect(scroll, scrolled);
            g_object_unref(scroll);
        }
#endif
        if (surface) cairo_surface_destroy(surface);
    }
};

Preview::Preview(const std::string& plate_path) : s_(std::make_unique<State>()) {
    const std::string fine = (std::filesystem::path(plate_path).parent_path() / dw::PLATE_FINE).string();
    s_->painting.emplace(s_->pg, plate_path, std::filesystem::exists(fine) ? fine : std::string());
    frames_ = g_object_new(dw_frames_get_type(), nullptr);
    // Held until the preview goes, which may be after the window let its widgets go.
    picture_ = GTK_WIDGET(g_object_ref_sink(gtk_picture_new_for_paintable(GDK_PAINTABLE(frames_))));
    gtk_picture_set_can_shrink(GTK_PICTURE(picture_), TRUE);
    gtk_picture_set_content_fit(GTK_PICTURE(picture_), GTK_CONTENT_FIT_FILL);
    gtk_widget_set_size_request(picture_, 480, 270);
#ifdef DW_X11_OUT
    g_signal_connect(picture_, "unrealize", G_CALLBACK(+[](GtkWidget*, gpointer state) { static_cast<State*>(state)->x.close(); }), s_.get());
#endif
    schedule(0);
}

Preview::~Preview() {
#ifdef DW_X11_OUT
    g_signal_handlers_disconnect_by_data(picture_, s_.get());
#endif
    if (timer_) g_source_remove(timer_);
    if (tick_) gtk_widget_remove_tick_callback(picture_, tick_);
    g_object_unref(picture_);
    g_object_unref(frames_);
}

void Preview::set_paused(bool paused) {
    paused_ = paused;
    if (!paused_ && !timer_ && !tick_) schedule(0);
}

// One frame-clock cycle for each frame, asked for when the frame falls due: a tick callback
// left in place would run the clock at the display's rate (60 a second, say) for 25 frames.
// The tick, not the timer, draws, so a window the display does not show (unmapped, or given no
// frames by the compositor) draws nothing. Frames put to the X server need no cycle of GTK's
// clock: the timer draws those while the picture is mapped.
void Preview::schedule(gint64 delay_us) {
    timer_ = g_timeout_add(guint(std::max<gint64>(delay_us, 0) / 1000), +[](gpointer data) -> gboolean {
        auto* self = static_cast<Preview*>(data);
        self->timer_ = 0;
        if (self->own_window() && gtk_widget_get_mapped(self->picture_)) self->frame(g_get_monotonic_time());
        else self->tick_ = gtk_widget_add_tick_callback(self->picture_, on_tick, self, nullptr);
        return G_SOURCE_REMOVE;
    }, this);
}

gboolean Preview::on_tick(GtkWidget*, GdkFrameClock* clock, gpointer data) {
    auto* self = static_cast<Preview*>(data);
    self->tick_ = 0;
    self->frame(gdk_frame_clock_get_frame_time(clock));
    return G_SOURCE_REMOVE;
}

bool Preview::own_window() const {
#ifdef DW_X11_OUT
    return s_->x.mapped;
#else
    return false;
#endif
}

void Preview::frame(gint64 now) {
    if (paused_ || !s_->failed.empty()) return;
    GtkWidget* w = picture_;
    const gint64 step_us = gint64(FRAME_S * 1e6);
    // Frames fall due every FRAME_S; a late one moves the next ones on rather than hurrying.
    due_us_ = last_us_ < 0 || now - due_us_ > step_us ? now + step_us : due_us_ + step_us;
    schedule(due_us_ - g_get_monotonic_time());
    GtkRoot* root = gtk_widget_get_root(w);
    if (root && GTK_IS_WINDOW(root)) {
        GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(root));
        if (surface && GDK_IS_TOPLEVEL(surface) && (gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & GDK_TOPLEVEL_STATE_MINIMIZED))
            return;
    }
    if (first_us_ < 0) first_us_ = now;
    const double dt = last_us_ < 0 ? FRAME_S : std::min((now - last_us_) / 1e6, 0.25);
    last_us_ = now;
    dw::_DT = dt;
    const int scale = gtk_widget_get_scale_factor(w);
    const int pw = gtk_widget_get_width(w) * scale, ph = gtk_widget_get_height(w) * scale;
    if (pw < 16 || ph < 16) return;
    draw(pw, ph, (now - first_us_) / 1e6);
}

void Preview::draw(int w, int h, double t) {
    State& s = *s_;
    try {
        if (!s.scene || s.scene->w != w || s.scene->h != h) {
            const auto began = std::chrono::steady_clock::now();
            s.scene.reset();
            s.scene.emplace(s.pg, dw::Plate(*s.painting, w, h));
            if (s.surface) cairo_surface_destroy(s.surface);
            s.surface = nullptr;
#ifdef DW_X11_OUT
            s.surface = shared_surface(w, h);
#endif
            if (!s.surface) s.surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
            s.frame = dw::Image::wrap(reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s.surface)), w, h,
                                      cairo_image_surface_get_stride(s.surface) / 4, true);
            DwFrames* frames = DW_FRAMES(frames_);
            if (frames->frame) cairo_surface_destroy(frames->frame);
            frames->frame = cairo_surface_reference(s.surface);
            build_seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
            g_debug("preview scene %dx%d built in %.3f s, %.3f s after the program started", w, h, build_seconds_,
                    (g_get_monotonic_time() - started_us) / 1e6);
        }
        s.scene->step(s.frame, t);
    } catch (const std::exception& e) {
        s.failed = e.what();
        g_warning("preview: %s", e.what());
        return;
    }
    if (put_x11()) return;
    // Not marked dirty: cairo would copy the whole frame for what GTK recorded of the last one,
    // which is never drawn again once the new one is recorded (GTK draws on this thread, after
    // this frame is whole).
    gdk_paintable_invalidate_contents(GDK_PAINTABLE(frames_));
}

bool Preview::put_x11() {
#ifdef DW_X11_OUT
    State& s = *s_;
    GtkNative* native = gtk_widget_get_native(picture_);
    GdkSurface* surface = native ? gtk_native_get_surface(native) : nullptr;
    if (!surface || !GDK_IS_X11_SURFACE(surface) || s.frame.empty()) return false;
    XOut& o = s.x;
    if (!o.dpy) {
        o.display = gdk_surface_get_display(surface);
        o.dpy = gdk_x11_display_get_xdisplay(o.display);
    }
    const Window parent = gdk_x11_surface_get_xid(surface);
    if (parent != o.parent) {
        o.close();
        o.parent = parent;
        o.depth = frame_depth(o.dpy, parent, o.visual);
    }
    if (!o.depth) return false;
    GtkWidget* list = gtk_widget_get_ancestor(picture_, GTK_TYPE_SCROLLED_WINDOW);
    if (list && !s.scroll) {
        s.scroll = GTK_ADJUSTMENT(g_object_ref(gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(list))));
        // The list lays its rows out at their new place in the frame-clock cycle after the
        // change, so the X window moves at the next idle, once GTK has drawn it.
        s.scrolled = g_signal_connect_swapped(s.scroll, "value-changed", G_CALLBACK(+[](gpointer data) {
            auto* self = static_cast<Preview*>(data);
            if (self->s_->moved) return;
            self->s_->moved = g_idle_add(+[](gpointer data) -> gboolean {
                auto* self = static_cast<Preview*>(data);
                self->s_->moved = 0;
                self->put_x11();
                return G_SOURCE_REMOVE;
            }, self);
        }), this);
    }
    // The part of the picture on show (the list may have scrolled it partly or wholly away), in
    // the X window's pixels, and where that part starts in the frame.
    graphene_rect_t all, shown, clip;
    if (!gtk_widget_compute_bounds(picture_, GTK_WIDGET(native), &all)) return false;
    shown = all;
    if (list && gtk_widget_compute_bounds(list, GTK_WIDGET(native), &clip) && !graphene_rect_intersection(&all, &clip, &shown))
        shown = GRAPHENE_RECT_INIT(0, 0, 0, 0);
    double nx = 0, ny = 0;
    gtk_native_get_surface_transform(native, &nx, &ny);
    const int scale = gdk_surface_get_scale_factor(surface);
    auto px = [&](double v) { return int(std::lround(v * scale)); };
    const int fx = std::clamp(px(shown.origin.x - all.origin.x), 0, s.frame.width());
    const int fy = std::clamp(px(shown.origin.y - all.origin.y), 0, s.frame.height());
    const int x = px(shown.origin.x + nx), y = px(shown.origin.y + ny);
    const int w = std::min(px(shown.size.width), s.frame.width() - fx), h = std::min(px(shown.size.height), s.frame.height() - fy);
    gdk_x11_display_error_trap_push(o.display);
    if (w <= 0 || h <= 0) {
        if (o.mapped) XUnmapWindow(o.dpy, o.win);
        o.mapped = false;
    } else {
        if (!o.win) {
            XSetWindowAttributes a{};
            a.background_pixmap = None;  // nothing drawn by the server before the frame
            o.win = XCreateWindow(o.dpy, parent, x, y, unsigned(w), unsigned(h), 0, CopyFromParent, InputOutput, CopyFromParent,
                                  CWBackPixmap, &a);
            o.gc = XCreateGC(o.dpy, o.win, 0, nullptr);
            o.x = x, o.y = y, o.w = w, o.h = h;
        } else if (x != o.x || y != o.y || w != o.w || h != o.h) {
            XMoveResizeWindow(o.dpy, o.win, x, y, unsigned(w), unsigned(h));
            o.x = x, o.y = y, o.w = w, o.h = h;
        }
        if (!o.mapped) XMapWindow(o.dpy, o.win);
        o.mapped = true;
        const auto* shared = static_cast<const SharedFrame*>(cairo_surface_get_user_data(s.surface, &shared_key));
        XImage* shm_image = shared && shared->dpy == o.dpy
                            ? XShmCreateImage(o.dpy, o.visual, unsigned(o.depth), ZPixmap, shared->info.shmaddr,
                                              const_cast<XShmSegmentInfo*>(&shared->info), unsigned(s.frame.width()), unsigned(s.frame.height()))
                            : nullptr;
        if (shm_image && shm_image->bytes_per_line == s.frame.stride() * 4) {
            XShmPutImage(o.dpy, o.win, o.gc, shm_image, fx, fy, 0, 0, unsigned(w), unsigned(h), False);
            XFree(shm_image);
            // The server has read the frame before the scene draws the next one over it.
            XSync(o.dpy, False);
            gdk_x11_display_error_trap_pop_ignored(o.display);
            return true;
        }
        if (shm_image) XFree(shm_image);
        XImage image{};
        image.width = s.frame.width();
        image.height = s.frame.height();
        image.format = ZPixmap;
        image.data = reinterpret_cast<char*>(s.frame.row(0));
        image.byte_order = LSBFirst;
        image.bitmap_unit = 32;
        image.bitmap_bit_order = LSBFirst;
        image.bitmap_pad = 32;
        image.depth = o.depth;
        image.bytes_per_line = s.frame.stride() * 4;
        image.bits_per_pixel = 32;
        image.red_mask = 0xff0000;
        image.green_mask = 0xff00;
        image.blue_mask = 0xff;
        if (XInitImage(&image)) XPutImage(o.dpy, o.win, o.gc, &image, fx, fy, 0, 0, unsigned(w), unsigned(h));
    }
    XFlush(o.dpy);
    gdk_x11_display_error_trap_pop_ignored(o.display);
    return true;
#else
    return false;
#endif
}

}  // namespace dwset
