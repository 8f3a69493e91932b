// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
#include "shell/open_display.hpp"

#include "desktop/wayland/wayland_screens.hpp"
#include "desktop/x11/x_monitors.hpp"
#include "shell/window_watchdog.hpp"

#include <SDL.h>

#include <cstdlib>

namespace dw {

// Tries a plan's drivers in order and keeps the first that starts, gathering a reason for each
// that does not, to be thrown as one Failure. Both open_display overloads share the loop in
// open_first; the null pointers the plain one passes switch off native Wayland and the wait for a
// monitor.
DisplayEnv display_env() {
    return {std::getenv("SDL_VIDEODRIVER"), std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"), std::getenv("XDG_RUNTIME_DIR")};
}

namespace {

// True when the X display answers, with RandR, and has no monitor on.
bool every_x_monitor_off() {
    const auto monitors = XMonitors::open();
    // A null result gives false, so a display that cannot be asked counts as absent, not as dark.
    return monitors && monitors->layout().empty();
}

void open_first(const DriverPlan& plan, const DisplayEnv& env, std::optional<Graphics>& pg, wl_display** wayland, std::string* chosen,
                bool* no_monitor) {
    std::vector<std::string> reasons;
    for (const std::string& driver : plan.drivers) {
        watchdog_driver(driver.c_str());
        if (wayland && driver == "wayland") {
            if ((*wayland = connect_wayland())) {
                *chosen = driver;
                return;
            }
            reasons.push_back(driver_absence(driver, env));
            continue;
        }
        try {
            // When the constructor throws, pg is left empty, ready for the next driver.
            pg.emplace(driver.c_str());
            if (chosen) *chosen = driver;
            return;
        } catch (const Failure&) {
            // A caller that passes no_monitor passes chosen too, so both are written below without
            // a check.
            if (no_monitor && driver == "x11" && every_x_monitor_off()) {
                pg.emplace(driver.c_str(), Graphics::VideoLater{});
                *chosen = driver;
                *no_monitor = true;
                return;
            }
            reasons.push_back(driver_absence(driver, env));
        }
    }
    // The plan's own reasons follow those of the drivers tried here.
    reasons.insert(reasons.end(), plan.reasons.begin(), plan.reasons.end());
    std::string line = "cannot open a display";
    for (size_t i = 0; i < reasons.size(); ++i) line += (i ? ", " : ": ") + reasons[i];
    throw Failure(line);
}

}  // namespace

void open_display(std::optional<Graphics>& pg, const DriverPlan& plan, const DisplayEnv& env) { open_first(plan, env, pg, nullptr, nullptr, nullptr); }

void open_display(OpenedDisplay& d, const DriverPlan& plan, const DisplayEnv& env) { open_first(plan, env, d.sdl, &d.wayland, &d.driver, &d.no_monitor); }

}  // namespace dw
