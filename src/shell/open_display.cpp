#include "shell/open_display.hpp"

#include <cstdlib>

namespace dw {

DisplayEnv display_env() {
    return {std::getenv("SDL_VIDEODRIVER"), std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"), std::getenv("XDG_RUNTIME_DIR")};
}

void open_display(std::optional<Graphics>& pg, const DriverPlan& plan, const DisplayEnv& env) {
    std::vector<std::string> reasons;
    for (const std::string& driver : plan.drivers) {
        try {
            pg.emplace(driver.c_str());
            return;
        } catch (const Failure&) {
            reasons.push_back(driver_absence(driver, env));
        }
    }
    reasons.insert(reasons.end(), plan.reasons.begin(), plan.reasons.end());
    std::string line = "cannot open a display";
    for (size_t i = 0; i < reasons.size(); ++i) line += (i ? ", " : ": ") + reasons[i];
    throw Failure(line);
}

}  // namespace dw
