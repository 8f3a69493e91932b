// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
#include "shell/driver_plan.hpp"

#include <algorithm>
#include <cctype>
#include <iterator>

namespace dw {

namespace {

std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

DriverPlan screen_drivers(const DisplayEnv& env) {
    // Drivers that put frames on a screen; the headless ones (dummy, offscreen) would run a
    // saver nobody can see or end.
    static const char* const SHOWING[] = {"x11", "wayland", "kmsdrm"};
    DriverPlan plan;
    if (env.videodriver && *env.videodriver) {
        std::string list = lower(env.videodriver);
        for (size_t at = 0; at <= list.size();) {
            const size_t end = std::min(list.find(',', at), list.size());
            const std::string name = list.substr(at, end - at);
            at = end + 1;
            if (name.empty()) continue;
            if (std::find(std::begin(SHOWING), std::end(SHOWING), name) != std::end(SHOWING)) plan.drivers.push_back(name);
            else plan.reasons.push_back("SDL_VIDEODRIVER=" + name + " shows nothing on a screen");
        }
        return plan;
    }
    const bool wayland_named = env.wayland && *env.wayland;
    // Without XDG_RUNTIME_DIR a compositor can only be reached by an absolute socket path, and
    // libwayland would complain on standard error in its own words.
    const bool wayland_reachable = (env.runtime_dir && *env.runtime_dir) || (wayland_named && env.wayland[0] == '/');
    if (wayland_named && wayland_reachable) plan.drivers = {"wayland", "x11"};
    else plan.drivers = {"x11"};
    if (!wayland_named && wayland_reachable) plan.drivers.push_back("wayland");
    if (!wayland_reachable) plan.reasons.push_back(driver_absence("wayland", env));
    return plan;
}

std::string driver_absence(const std::string& driver, const DisplayEnv& env) {
    if (driver == "x11")
        return env.display && *env.display ? "no X display " + std::string(env.display) : "no X display (DISPLAY is not set)";
    if (driver == "wayland") {
        if (!(env.runtime_dir && *env.runtime_dir) && !(env.wayland && env.wayland[0] == '/'))
            return "no Wayland compositor (XDG_RUNTIME_DIR is not set)";
        return env.wayland && *env.wayland ? "no Wayland compositor at " + std::string(env.wayland) : "no Wayland compositor";
    }
    if (driver == "kmsdrm") return "no console display (kmsdrm)";
    return "no " + driver + " display";
}

}  // namespace dw
