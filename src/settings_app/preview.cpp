#include "settings_app/preview.hpp"

#include "scene/scene.hpp"

#include <chrono>
#include <filesystem>
#include <optional>

namespace dwset {

namespace {
constexpr double FRAME_S = 1.0 / 25;
const gint64 started_us = g_get_monotonic_time();
}

struct Preview::State {
    dw::ImageFiles pg;
    std::optional<dw::Painting> painting;
    std::optional<dw::Scene> scene;
    dw::Image frame;
    std::string failed;
};

Preview::Preview(const std::string& plate_path) : s_(std::make_unique<State>()) {
    const std::string fine = (std::filesystem::path(plate_path).parent_path() / dw::PLATE_FINE).string();
    s_->painting.emplace(s_->pg, plate_path, std::filesystem::exists(fine) ? fine : std::string());
    picture_ = gtk_picture_new();
    gtk_picture_set_can_shrink(GTK_PICTURE(picture_), TRUE);
    gtk_picture_set_content_fit(GTK_PICTURE(picture_), GTK_CONTENT_FIT_FILL);
    gtk_widget_set_size_request(picture_, 480, 270);
    gtk_widget_add_css_class(picture_, "card");
    gtk_widget_add_tick_callback(picture_, on_tick, this, nullptr);
}

Preview::~Preview() = default;

gboolean Preview::on_tick(GtkWidget* w, GdkFrameClock* clock, gpointer data) {
    auto* self = static_cast<Preview*>(data);
    if (self->paused_ || !self->s_->failed.empty()) return G_SOURCE_CONTINUE;
    GtkRoot* root = gtk_widget_get_root(w);
    if (root && GTK_IS_WINDOW(root)) {
        GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(root));
        if (surface && GDK_IS_TOPLEVEL(surface) && (gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & GDK_TOPLEVEL_STATE_MINIMIZED))
            return G_SOURCE_CONTINUE;
    }
    const gint64 now = gdk_frame_clock_get_frame_time(clock);
    if (self->first_us_ < 0) self->first_us_ = now;
    if (self->last_us_ >= 0 && now - self->last_us_ < gint64(FRAME_S * 1e6 * 0.9)) return G_SOURCE_CONTINUE;
    const double dt = self->last_us_ < 0 ? FRAME_S : std::min((now - self->last_us_) / 1e6, 0.25);
    self->last_us_ = now;
    dw::_DT = dt;
    const int scale = gtk_widget_get_scale_factor(w);
    const int pw = gtk_widget_get_width(w) * scale, ph = gtk_widget_get_height(w) * scale;
    if (pw < 16 || ph < 16) return G_SOURCE_CONTINUE;
    self->draw(pw, ph, (now - self->first_us_) / 1e6);
    return G_SOURCE_CONTINUE;
}

void Preview::draw(int w, int h, double t) {
    State& s = *s_;
    try {
        if (!s.scene || s.scene->w != w || s.scene->h != h) {
            const auto began = std::chrono::steady_clock::now();
            s.scene.reset();
            s.scene.emplace(s.pg, dw::Plate(*s.painting, w, h));
            s.frame = dw::Image(w, h, true);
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
    // The frame's words are 0xAARRGGBB with an opaque alpha: B, G, R, A bytes in memory.
    GBytes* bytes = g_bytes_new(s.frame.row(0), size_t(s.frame.stride()) * 4 * size_t(h));
    GdkTexture* tex = gdk_memory_texture_new(w, h, GDK_MEMORY_B8G8R8A8_PREMULTIPLIED, bytes, size_t(s.frame.stride()) * 4);
    g_bytes_unref(bytes);
    gtk_picture_set_paintable(GTK_PICTURE(picture_), GDK_PAINTABLE(tex));
    g_object_unref(tex);
}

}  // namespace dwset
