// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The user's settings file: $XDG_CONFIG_HOME/duskwarden/duskwarden.conf (~/.config by default),
// else the first duskwarden/duskwarden.conf in $XDG_CONFIG_DIRS (/etc/xdg by default). Lines of
// "key = value", "#" comments and blank lines, written to be edited by hand. A line that cannot
// be used is one warning naming the file, the line and the key, and the rest still applies: a
// typo never keeps the screen from being covered.
#pragma once

#include "desktop/screens.hpp"
#include "shell/app.hpp"

#include <optional>
#include <string>
#include <vector>

namespace dw {

// What the saver does on battery power, or in the power-saver profile: draw at its full rate,
// at most BATTERY_FPS, or show black and draw nothing (its windows stay up; input still ends it).
enum class PowerUse { Full, Fifteen, Blank };
enum class ReducedMotion { Auto, On, Off };

// Which monitors show the scene; the others are covered in black.
struct MonitorChoice {
    enum Kind { All, Primary, Named } kind = All;
    std::vector<std::string> names;  // Named: output names, as the display server gives them
    bool operator==(const MonitorChoice&) const = default;
};

struct Settings {
    std::optional<double> idle_minutes;  // none: auto
    int fps = FPS;
    PowerUse on_battery = PowerUse::Fifteen;
    PowerUse power_saver = PowerUse::Fifteen;
    MonitorChoice monitors;
    ReducedMotion reduced_motion = ReducedMotion::Auto;
    std::string lock_command;  // empty: none
    std::string file;          // the file these came from, as shown to the user; empty: none
};

// Reads text (a settings file's contents); shown_path names the file in the warnings, which are
// whole lines without their newline.
Settings parse_settings(const std::string& text, const std::string& shown_path, std::vector<std::string>& warnings);

// The file to read, from the variables' values (null: unset): the first one that exists.
// Empty when there is none.
std::string settings_path(const char* xdg_config_home, const char* home, const char* xdg_config_dirs);
// The file where a user's own settings go, whether it exists or not.
std::string user_settings_path(const char* xdg_config_home, const char* home);
// path with $HOME written as "~", for messages.
std::string shown_path(const std::string& path, const char* home);

// This process's settings: the file the environment names, its warnings printed on standard
// error. Defaults when there is no file or it cannot be read.
Settings read_user_settings();

// Whether an output shows the scene. name: the output's name (case is not minded); primary: the
// display server names it the primary one (where none says, the first is).
bool shows_scene(const MonitorChoice& choice, const std::string& name, bool primary);

// What the saver draws, and how often: the settings' cap, lowered by what the settings say for
// battery power and the power-saver profile (the thriftier of the two when both hold). The
// command line's rate (given) wins over the cap and the 15, not over blank: black, nothing
// drawn (fps 0).
struct FramePolicy {
    int fps = FPS;
    bool blank = false;
};
FramePolicy frame_policy(std::optional<int> given, const Settings& settings, bool on_battery, bool power_saver);
// The saver's cap without a settings file: what the command line set, else BATTERY_FPS on
// battery power, else FPS.
int frame_rate(std::optional<int> given, bool on_battery);

// What each screen shows, from the settings: the scene on the monitors they name (the others
// black), moving less where they or the desktop ask for reduced motion.
ScreenChoices screen_choices(const Settings& settings);

}  // namespace dw
