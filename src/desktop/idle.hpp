// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The desktop's idle time, from whichever service the desktop offers: a Wayland idle protocol,
// GNOME's idle monitor on the session bus, or the X server's screen-saver extension.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace dw {

enum class IdleEvent { Idle, Active };

// Tells, as events, when the user has been idle for the watched time (Idle) and when input
// comes after that (Active). Desktops that honour idle inhibitors (a video player, a
// presentation) report no idleness while one is held.
class IdleSource {
public:
    virtual ~IdleSource() = default;
    // The service the idle time comes from, for the watcher's one line.
    virtual std::string name() const = 0;
    // A descriptor to poll, or -1; and the poll events wanted on it.
    virtual int fd() const = 0;
    virtual short events() const;
    // Milliseconds until read() should be called even without input; -1 for never.
    virtual int timeout_ms() const { return -1; }
    // Takes what arrived or what the time says. Throws Failure when the desktop went away.
    virtual std::vector<IdleEvent> read() = 0;
};

// Each returns null and sets why (a few words) when its desktop service is not there.
std::unique_ptr<IdleSource> open_wayland_idle(uint32_t ms, std::string& why);
std::unique_ptr<IdleSource> open_mutter_idle(uint32_t ms, std::string& why);
std::unique_ptr<IdleSource> open_x11_idle(uint32_t ms, std::string& why);

// The first of Wayland, GNOME and X11 that answers; throws Failure naming what was missing.
std::unique_ptr<IdleSource> open_idle_source(uint32_t ms);

}  // namespace dw
