// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The live preview: the real scene drawn by the picture library at the widget's own pixel
// size (its width and height times the scale factor), drawn straight into the memory of a
// cairo surface that a GtkPicture shows (no texture made and converted, no copy, for each
// frame), 25 times a second. On X11 the frames go to an X window of the preview's own over the
// picture instead, which GTK then does not draw again for each frame. Each frame is drawn in a
// frame-clock tick asked for when it falls due (on X11, once that window is up, by the timer
// while the picture is mapped); GTK gives no tick while the widget is not mapped, and a
// minimised window or a paused preview draws nothing.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>

namespace dwset {

class Preview {
public:
    // plate_path: plate.png; the larger painting beside it is used where it serves.
    explicit Preview(const std::string& plate_path);
    ~Preview();
    GtkWidget* widget() const { return picture_; }
    void set_paused(bool paused);
    // Seconds the last scene took to build (for the log and the benchmark).
    double build_seconds() const { return build_seconds_; }

private:
    static gboolean on_tick(GtkWidget* w, GdkFrameClock* clock, gpointer self);
    void schedule(gint64 delay_us);
    void frame(gint64 now_us);
    // Whether the frames go to a window of the preview's own (X11), drawn without GTK's clock.
    bool own_window() const;
    void draw(int w, int h, double t);
    // Puts the frame to the X server itself where the window is on X11; false elsewhere.
    bool put_x11();

    struct State;
    std::unique_ptr<State> s_;
    GtkWidget* picture_ = nullptr;
    gpointer frames_ = nullptr;  // the paintable the picture shows
    bool paused_ = false;
    double build_seconds_ = 0;
    gint64 first_us_ = -1, last_us_ = -1, due_us_ = 0;
    guint timer_ = 0, tick_ = 0;  // the timer that asks for the next tick, or that tick
};

}  // namespace dwset
