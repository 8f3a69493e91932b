// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// Which video drivers a saver tries, read from the environment, and why one was not there.
#pragma once

#include <string>
#include <vector>

namespace dw {

// The video drivers a saver may show frames with, in the order to try them, read from the
// environment (null: unset). SDL_VIDEODRIVER as given, keeping only drivers that show frames on
// a screen; otherwise Wayland first where a compositor is named, then X11. A driver that can
// be ruled out without trying it is not tried: its reason is kept for the failure message.
struct DisplayEnv {
    const char* videodriver = nullptr;  // SDL_VIDEODRIVER
    const char* display = nullptr;      // DISPLAY
    const char* wayland = nullptr;      // WAYLAND_DISPLAY
    const char* runtime_dir = nullptr;  // XDG_RUNTIME_DIR
};
struct DriverPlan {
    std::vector<std::string> drivers;
    std::vector<std::string> reasons;  // for drivers ruled out untried
};
DriverPlan screen_drivers(const DisplayEnv& env);
// Why driver did not start, in the words of the failure line ("no X display :99").
std::string driver_absence(const std::string& driver, const DisplayEnv& env);

}  // namespace dw
