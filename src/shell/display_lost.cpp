// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
#include "shell/display_lost.hpp"

#include <X11/Xlib.h>
#include <unistd.h>

#include <cstring>

namespace dw {
namespace {

// Xlib exits by itself if this returns, and nothing else may touch the dead connection: write
// the line and leave at once.
extern "C" int on_io_error(Display*) {
    static const char line[] = "\n";
    (void)!write(2, DISPLAY_LOST, std::strlen(DISPLAY_LOST));
    (void)!write(2, line, 1);
    _exit(2);
}

}  // namespace

void end_on_lost_display() { XSetIOErrorHandler(on_io_error); }

}  // namespace dw
