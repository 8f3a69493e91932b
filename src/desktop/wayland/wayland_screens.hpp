// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The saver's own Wayland client, in the shape of the smallest shared-memory clients: one
// connection; on each output one surface with two or three wl_shm buffers, each left alone while
// the compositor holds it; the frame callback as the clock; only the changed spans copied and
// declared as damage. A compositor stops asking for frames of a surface nobody can see (covered,
// on another workspace, the output asleep): that surface draws nothing until it is asked again.
#pragma once

#include "desktop/screens.hpp"
#include "raster/image_files.hpp"

#include <memory>
#include <string>

struct wl_display;

namespace dw {

class Painting;

// How long a frame callback may take before its surface counts as unseen: several of its output's
// frame periods (a 5 Hz output answers 200 ms late every time), never less than the floor.
inline constexpr double FRAME_CALLBACK_PATIENCE = 0.1;
inline constexpr double LATE_FRAME_PERIODS = 3;
// How long a surface sized to its output waits, after the output's scale changed, for the size
// that goes with the new scale before it follows the scale alone.
inline constexpr double RESCALE_GRACE = 0.5;

enum class WaylandRole {
    Saver,       // over everything on every output, taking the input: a layer, else a window
    Windowed,    // one plain window among others
    Background,  // under everything, on every output or one, reading no input
};

// The connection broke: the compositor ended or went away.
struct DisplayLost : Failure {
    DisplayLost() : Failure("lost the display") {}
};

// The compositor named by the environment (WAYLAND_SOCKET, else WAYLAND_DISPLAY), or null.
wl_display* connect_wayland();

// The screens on the connection display (taken over, closed with them). A connection that breaks
// throws DisplayLost.
std::unique_ptr<Screens> wayland_screens(wl_display* display, const ImageFiles& pg, const Painting& painting, WaylandRole role,
                                         const std::string& only_output = "", ScreenChoices choices = {});

}  // namespace dw
