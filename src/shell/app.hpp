// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The program's name, version and frame-rate caps.
#pragma once

#include <string>

namespace dw {

inline constexpr const char* APP = "Duskwarden";
inline constexpr const char* VERSION = "1.0";
inline constexpr int FPS = 30;
// The cap on battery power, unless the command line or the settings set one.
inline constexpr int BATTERY_FPS = 15;

// "Duskwarden 1.0 — Brackenlow"
inline std::string version_line() { return std::string(APP) + " " + VERSION + " \u2014 Brackenlow"; }

}  // namespace dw
