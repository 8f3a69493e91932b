// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The scene under the windows of a Wayland desktop: an animated wallpaper, or the background of a
// locker that runs a program for it (swaylock-plugin, which names the output in
// SWAYLOCK_PLUGIN_OUTPUT_NAME when it runs one per output). It reads no input; a termination
// signal ends it, and so does the compositor closing the connection, which under a locker is how
// an unlock ends it: both with status 0.
#include "base/process.hpp"
#include "desktop/wayland/wayland_screens.hpp"
#include "scene/scene.hpp"
#include "shell/drivers.hpp"
#include "shell/pacer.hpp"
#include "shell/power_watch.hpp"
#include "shell/scene_clock.hpp"
#include "shell/settings.hpp"
#include "shell/stop_signals.hpp"
#include "shell/window_watchdog.hpp"

#include <cstdlib>
#include <memory>

namespace dw {

int run_background(const std::string& output, std::optional<int> fps, const Settings& settings) {
    StopSignals signals;  // a signal ends the run at once, status 0
    arm_window_watchdog();
    watchdog_driver("wayland");
    wl_display* display = connect_wayland();
    if (!display) throw Failure("cannot draw a background: no Wayland compositor");
    const ImageFiles files;
    const Painting painting = load_painting(files);
    const char* named = std::getenv("SWAYLOCK_PLUGIN_OUTPUT_NAME");
    const std::string only = !output.empty() ? output : named ? named : "";
    std::vector<pollfd> stop{{signals.wake_fd(), POLLIN, 0}};
    PowerWatch power(fps, settings);
    FramePolicy policy = power.now();
    try {
        const std::unique_ptr<Screens> screens =
            wayland_screens(display, files, painting, WaylandRole::Background, only, screen_choices(settings));
        Pacer pacer;
        const double start = monotonic_seconds();
        for (;;) {
            screens->await(stop);
            // Black keeps answering the compositor now and then, as the saver's black screens do.
            _DT = frame_step(pacer.tick(policy.blank ? 4 : policy.fps, [&](double until) { screens->rest(until, stop); }));
            policy = power.now();
            screens->follow_monitors();
            screens->draw(monotonic_seconds() - start, policy.blank);
        }
    } catch (const DisplayLost&) {
        return 0;
    }
}

}  // namespace dw
