// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// Process services: where the program lives, file existence, directory creation.
#pragma once

#include <string>

namespace dw {

// The running executable's path, symlinks resolved; empty if unknown (or removed since).
std::string program_path();
// The directory holding the running executable, symlinks resolved; empty if unknown.
std::string program_dir();
bool path_exists(const std::string& path);
std::string path_join(const std::string& dir, const std::string& name);
// Creates dir and its missing parents; returns an empty string or the reason it failed.
std::string make_dirs(const std::string& dir);
// Seconds on a monotonic clock: never jumps when the system clock is set.
double monotonic_seconds();

}  // namespace dw
