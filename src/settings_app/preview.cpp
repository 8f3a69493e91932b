// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
#include "settings_app/preview.hpp"

#include "scene/scene.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>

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

struct Preview::State {
    dw::ImageFiles pg;
    std::optional<dw::Painting> painting;
    std::optional<dw::Scene> scene;
    // The frame is drawn straight into the memory of a cairo surface made for the scene's size,
    // which the picture shows (its words, 0x..RRGGBB, are cairo's RGB24).
    cairo_surface_t* surface = nullptr;
    dw::Image frame;
    std::string failed;
    ~State() {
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
    schedule(0);
}

Preview::~Preview() {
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
// frames by the compositor) draws nothing.
void Preview::schedule(gint64 delay_us) {
    timer_ = g_timeout_add(guint(std::max<gint64>(delay_us, 0) / 1000), +[](gpointer data) -> gboolean {
        auto* self = static_cast<Preview*>(data);
        self->timer_ = 0;
        self->tick_ = gtk_widget_add_tick_callback(self->picture_, on_tick, self, nullptr);
        return G_SOURCE_REMOVE;
    }, this);
}

gboolean Preview::on_tick(GtkWidget* w, GdkFrameClock* clock, gpointer data) {
    auto* self = static_cast<Preview*>(data);
    self->tick_ = 0;
    if (self->paused_ || !self->s_->failed.empty()) return G_SOURCE_REMOVE;
    const gint64 step_us = gint64(FRAME_S * 1e6);
    const gint64 now = gdk_frame_clock_get_frame_time(clock);
    // Frames fall due every FRAME_S; a late one moves the next ones on rather than hurrying.
    self->due_us_ = self->last_us_ < 0 || now - self->due_us_ > step_us ? now + step_us : self->due_us_ + step_us;
    self->schedule(self->due_us_ - g_get_monotonic_time());
    GtkRoot* root = gtk_widget_get_root(w);
    if (root && GTK_IS_WINDOW(root)) {
        GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(root));
        if (surface && GDK_IS_TOPLEVEL(surface) && (gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & GDK_TOPLEVEL_STATE_MINIMIZED))
            return G_SOURCE_REMOVE;
    }
    if (self->first_us_ < 0) self->first_us_ = now;
    const double dt = self->last_us_ < 0 ? FRAME_S : std::min((now - self->last_us_) / 1e6, 0.25);
    self->last_us_ = now;
    dw::_DT = dt;
    const int scale = gtk_widget_get_scale_factor(w);
    const int pw = gtk_widget_get_width(w) * scale, ph = gtk_widget_get_height(w) * scale;
    if (pw < 16 || ph < 16) return G_SOURCE_REMOVE;
    self->draw(pw, ph, (now - self->first_us_) / 1e6);
    return G_SOURCE_REMOVE;
}

void Preview::draw(int w, int h, double t) {
    State& s = *s_;
    try {
        if (!s.scene || s.scene->w != w || s.scene->h != h) {
            const auto began = std::chrono::steady_clock::now();
            s.scene.reset();
            s.scene.emplace(s.pg, dw::Plate(*s.painting, w, h));
            if (s.surface) cairo_surface_destroy(s.surface);
            s.surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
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
    // Not marked dirty: cairo would copy the whole frame for what GTK recorded of the last one,
    // which is never drawn again once the new one is recorded (GTK draws on this thread, after
    // this frame is whole).
    gdk_paintable_invalidate_contents(GDK_PAINTABLE(frames_));
}

}  // namespace dwset
