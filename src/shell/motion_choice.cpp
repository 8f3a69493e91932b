// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
#include "shell/motion_choice.hpp"

#include <systemd/sd-bus.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace dw {
namespace {

// The desktop portal's answer, none where no portal answers within a moment.
std::optional<bool> portal_animations() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // Without a named bus libsystemd would guess one, and nothing here should start a bus.
    if (!address || !*address) return std::nullopt;
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) return std::nullopt;
    sd_bus_set_method_call_timeout(bus, 300'000);
    sd_bus_message* reply = nullptr;
    std::optional<bool> out;
    if (sd_bus_call_method(bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings", "ReadOne",
                           nullptr, &reply, "ss", "org.gnome.desktop.interface", "enable-animations") >= 0) {
        int v = 0;
        if (sd_bus_message_read(reply, "v", "b", &v) >= 0) out = v != 0;
    }
    sd_bus_message_unref(reply);
    sd_bus_flush_close_unref(bus);
    return out;
}

std::optional<bool> gsettings_animations() {
    // GSettings' own tool, so nothing of GLib comes into this process.
    FILE* p = popen("gsettings get org.gnome.desktop.interface enable-animations 2>/dev/null", "r");
    if (!p) return std::nullopt;
    char buf[32] = {};
    const bool got = std::fgets(buf, sizeof buf, p) != nullptr;
    const int status = pclose(p);
    if (!got || status != 0) return std::nullopt;
    const std::string s = buf;
    if (s.rfind("true", 0) == 0) return true;
    if (s.rfind("false", 0) == 0) return false;
    return std::nullopt;
}

}  // namespace

MotionChoice motion_choice(ReducedMotion setting) {
    if (setting == ReducedMotion::On) return {true, "reduced-motion = on in the settings"};
    if (setting == ReducedMotion::Off) return {false, "reduced-motion = off in the settings"};
    if (const auto a = portal_animations()) return {!*a, std::string("auto: the desktop portal says animations are ") + (*a ? "on" : "off")};
    if (const auto a = gsettings_animations())
        return {!*a, std::string("auto: GSettings' org.gnome.desktop.interface enable-animations is ") + (*a ? "true" : "false")};
    return {false, "auto: the desktop says nothing of animations"};
}

}  // namespace dw
