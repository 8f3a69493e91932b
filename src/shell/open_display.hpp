// Starting graphics for the drivers that show frames on a screen: the first of a plan's drivers
// that starts wins, and when none does the failure says in one line what was tried.
#pragma once

#include "desktop/graphics.hpp"
#include "shell/driver_plan.hpp"

#include <optional>

namespace dw {

// The display variables of this process's environment.
DisplayEnv display_env();

// Starts graphics in pg on the first driver of plan that starts; throws Failure
// ("cannot open a display: no X display :99, no Wayland compositor") when none does.
void open_display(std::optional<Graphics>& pg, const DriverPlan& plan, const DisplayEnv& env);

}  // namespace dw
