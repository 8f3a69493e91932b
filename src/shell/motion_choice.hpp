// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// Whether the scene should move less: the settings' reduced-motion, where "auto" follows the
// desktop (the desktop portal's org.gnome.desktop.interface enable-animations, else GSettings').
#pragma once

#include "shell/settings.hpp"

#include <string>

namespace dw {

struct MotionChoice {
    bool reduced = false;
    std::string why;  // for --status: "the settings say on", "the desktop's animations are off"
};
MotionChoice motion_choice(ReducedMotion setting);

}  // namespace dw
