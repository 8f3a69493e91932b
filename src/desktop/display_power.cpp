// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
#include "desktop/display_power.hpp"

#include <X11/extensions/dpmsconst.h>
#include <poll.h>

#include <algorithm>

namespace dw {
namespace {

// Desktops that tell nothing: the displays count as awake.
class NoDisplayPower final : public DisplayPower {
public:
    std::string name() const override { return ""; }
};

}  // namespace

short DisplayPower::events() const { return POLLIN; }

bool x11_displays_asleep(bool capable, bool enabled, uint16_t level) {
    // A server that cannot or may not power its monitors down reports On or nothing useful.
    return capable && enabled && level != DPMSModeOn;
}

bool outputs_asleep(const std::vector<bool>& on) {
    return !on.empty() && std::none_of(on.begin(), on.end(), [](bool o) { return o; });
}

std::unique_ptr<DisplayPower> open_display_power() {
    // GNOME on Wayland offers neither output power protocol, so the session bus comes after
    // Wayland, as for the idle time; an X11 session of any other desktop has the X server's DPMS.
    std::string why;
    if (auto p = open_wayland_power(why)) return p;
    if (auto p = open_mutter_power(why)) return p;
    if (auto p = open_x11_power(why)) return p;
    return std::make_unique<NoDisplayPower>();
}

}  // namespace dw
