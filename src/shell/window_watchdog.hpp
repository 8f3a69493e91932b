// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// A saver that never shows must not wait silently: SDL or a compositor can keep the start
// waiting for ever (SDL 2.32 rebuilding its window with libdecor on a KWin that offered no
// decorations never returned from SDL_CreateWindow). Armed, the watchdog ends the process
// with one line on standard error and status 2 unless disarmed within its time. It is a timer
// signal, so it fires while SDL is stuck inside a call too; it counts only time the process runs
// (a host that stops it at its start and continues it later does not end it).
#pragma once

namespace dw {

inline constexpr unsigned WINDOW_DEADLINE_SECONDS = 10;

void arm_window_watchdog(unsigned seconds = WINDOW_DEADLINE_SECONDS);
// The driver being started, named in the line; may change while armed.
void watchdog_driver(const char* driver);
// The first window has shown its painting.
void disarm_window_watchdog();

}  // namespace dw
