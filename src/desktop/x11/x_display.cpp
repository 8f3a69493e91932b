// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
#include "desktop/x11/x_display.hpp"

#include <cstdlib>

namespace dw {

// Opens the connection, then tries has() on it; the caller must close what it gets, and why stays
// untouched on success.
Display* open_x_display_with(const char* extension, bool (*has)(Display*), std::string& why) {
    const char* name = std::getenv("DISPLAY");
    // An empty DISPLAY counts as unset.
    if (!name || !*name) {
        why = "no X display (DISPLAY is not set)";
        return nullptr;
    }
    Display* d = XOpenDisplay(name);
    if (!d) {
        why = "no X display " + std::string(name);
        return nullptr;
    }
    if (!has(d)) {
        // The caller gets only null, so the connection would leak unless closed here.
        XCloseDisplay(d);
        why = "the X display " + std::string(name) + " has no " + extension + " extension";
        return nullptr;
    }
    return d;
}

}  // namespace dw
