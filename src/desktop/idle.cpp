// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
#include "desktop/idle.hpp"

#include "desktop/graphics.hpp"

#include <poll.h>

namespace dw {

short IdleSource::events() const { return POLLIN; }

std::unique_ptr<IdleSource> open_idle_source(uint32_t ms) {
    // GNOME on Wayland offers no idle protocol, so the session bus comes after Wayland; an X11
    // session of any desktop has the X server's own count.
    std::string wayland, gnome, x11;
    if (auto s = open_wayland_idle(ms, wayland)) return s;
    if (auto s = open_mutter_idle(ms, gnome)) return s;
    if (auto s = open_x11_idle(ms, x11)) return s;
    throw Failure("no idle time to watch: " + wayland + "; " + gnome + "; " + x11);
}

}  // namespace dw
