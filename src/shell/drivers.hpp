// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The drivers: the saver on the wall clock, in its own window or in a host's, and the headless
// capture on a fixed clock.
// Each returns the process's exit status; failures are thrown as Failure.
#pragma once

#include "shell/settings.hpp"

#include <optional>

#include <string>

namespace dw {

int run_saver(bool windowed, std::optional<int> fps = std::nullopt, const Settings& settings = {});
// Draws into the X window window (0: the root window) until a termination signal.
int run_embedded(unsigned long window, std::optional<int> fps = std::nullopt, const Settings& settings = {});
// Watches the desktop's idle time and runs the saver as a child process whenever the user has
// been idle for minutes (none: the settings file's idle time, else halfway to the desktop's own
// blank or lock, at most ten), until a termination signal; then_lock: a shell command run after a
// saver that input ended (none: the settings file's lock-command). settings: the file as read at
// the start; the watcher follows it as it changes.
int run_idle_watcher(std::optional<double> minutes, std::optional<int> fps = std::nullopt,
                     std::optional<std::string> then_lock = std::nullopt, const Settings& settings = {});
// Draws under the windows of a Wayland desktop, on every output or only the one named, until a
// termination signal or the compositor's end.
int run_background(const std::string& output, std::optional<int> fps = std::nullopt, const Settings& settings = {});
int run_capture(const std::string& out_dir, double seconds = 14, int w = 1280, int h = 720);

}  // namespace dw
