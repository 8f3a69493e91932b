// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// Starting graphics for the drivers that show frames on a screen: the first of a plan's drivers
// that starts wins, and when none does the failure says in one line what was tried.
#pragma once

#include "desktop/graphics.hpp"
#include "shell/driver_plan.hpp"

#include <optional>

struct wl_display;

namespace dw {

// The display variables of this process's environment.
DisplayEnv display_env();

// Starts graphics in pg on the first driver of plan that starts; throws Failure
// ("cannot open a display: no X display :99, no Wayland compositor") when none does.
void open_display(std::optional<Graphics>& pg, const DriverPlan& plan, const DisplayEnv& env);

// The display a saver's screens go on: a Wayland compositor of its own connection, or SDL's
// video on any other driver.
struct OpenedDisplay {
    std::string driver;
    wl_display* wayland = nullptr;  // handed on to the screens, which close it
    std::optional<Graphics> sdl;
    std::optional<ImageFiles> own_files;  // where SDL's video does not run
    bool no_monitor = false;              // X11 answers with every monitor off: SDL's video waits
    const ImageFiles& files() { return sdl ? static_cast<const ImageFiles&>(*sdl) : own_files ? *own_files : own_files.emplace(); }
};
// The same for the saver: Wayland is spoken natively, not through SDL; an X display whose
// monitors are all off is opened with SDL's video still to start.
void open_display(OpenedDisplay& d, const DriverPlan& plan, const DisplayEnv& env);

}  // namespace dw
