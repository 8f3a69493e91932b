// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The saver's last words when the X display goes away under it (the server ends or the
// connection breaks): one line on standard error and exit status 2, instead of Xlib's own
// several-line report.
#pragma once

namespace dw {

inline constexpr const char* DISPLAY_LOST = "duskwarden: lost the display";

// Installs the handler for the whole process; safe to call before the display is opened.
void end_on_lost_display();

}  // namespace dw
