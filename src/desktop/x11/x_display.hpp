// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The X display named by DISPLAY, on a connection of its own, for a watcher that needs one of
// the server's extensions.
#pragma once

#include <X11/Xlib.h>

#include <string>

namespace dw {

// The connection when the server has the extension (has() says so), else null with why set:
// no DISPLAY, no server there, or no such extension (named in why).
Display* open_x_display_with(const char* extension, bool (*has)(Display*), std::string& why);

}  // namespace dw
