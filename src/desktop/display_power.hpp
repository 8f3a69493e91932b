// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// Whether the desktop has put its displays to sleep (DPMS, a compositor's output power), from
// whichever service the desktop offers: the Wayland compositor (wlroots' or KWin's output power
// protocol), GNOME's display configuration on the session bus, or the X server's DPMS. The idle
// watcher pauses its saver while they sleep: nobody sees the picture then.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace dw {

class DisplayPower {
public:
    virtual ~DisplayPower() = default;
    // The service the state comes from, for the watcher's line; empty when nothing is followed.
    virtual std::string name() const = 0;
    // A descriptor to poll, or -1; and the poll events wanted on it.
    virtual int fd() const { return -1; }
    virtual short events() const;
    // Milliseconds until process() should be called even without input; -1 for never.
    virtual int timeout_ms() const { return -1; }
    // Takes what arrived, never blocking. A service that goes away leaves the displays awake.
    virtual void process() {}
    // True while every display sleeps.
    virtual bool asleep() const { return false; }
};

// Each returns null and sets why (a few words) when its desktop service is not there.
std::unique_ptr<DisplayPower> open_wayland_power(std::string& why);
std::unique_ptr<DisplayPower> open_mutter_power(std::string& why);
std::unique_ptr<DisplayPower> open_x11_power(std::string& why);

// The first of Wayland, GNOME and X11 that answers, in the idle source's order; without any, one
// that always reports the displays awake.
std::unique_ptr<DisplayPower> open_display_power();

// The decisions, apart from the services. X11: the DPMS extension's answer for the server.
bool x11_displays_asleep(bool capable, bool enabled, uint16_t level);
// Wayland: one entry per output the compositor reports, true for an output that is on. No
// output reported is not sleep: the compositor has yet to tell.
bool outputs_asleep(const std::vector<bool>& on);

}  // namespace dw
