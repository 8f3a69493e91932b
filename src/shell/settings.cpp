// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
#include "shell/settings.hpp"

#include "shell/motion_choice.hpp"

#include "shell/command_line.hpp"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace dw {
namespace {

std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    // The second search cannot fail, since a character to keep was found above. For "  a b " the
    // first is at 2 and the last at 4, so 3 characters are taken and inner blanks stay.
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

std::string lower(std::string s) {
    // tolower is undefined for negative values other than EOF, so bytes above 127 must go through
    // unsigned char first.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::optional<PowerUse> power_use(const std::string& v) {
    const std::string low = lower(v);
    if (low == "full") return PowerUse::Full;
    if (low == "15") return PowerUse::Fifteen;
    if (low == "blank") return PowerUse::Blank;
    return std::nullopt;
}

const char* power_use_name(PowerUse p) { return p == PowerUse::Full ? "full" : p == PowerUse::Blank ? "blank" : "15"; }

std::optional<MonitorChoice> monitor_choice(const std::string& v) {
    const std::string low = lower(v);
    // The keywords count only as the whole value: "all,DP-1" is a list of two names, not every
    // monitor.
    if (low == "all") return MonitorChoice{};
    if (low == "primary") return MonitorChoice{MonitorChoice::Primary, {}};
    MonitorChoice c{MonitorChoice::Named, {}};
    std::stringstream in(v);
    // Empty pieces are dropped, so "DP-1, ,HDMI-A-1" gives two names. A value of nothing but
    // commas and blanks gives none, and the caller warns.
    for (std::string name; std::getline(in, name, ',');)
        if (const std::string n = trim(name); !n.empty()) c.names.push_back(n);
    if (c.names.empty()) return std::nullopt;
    return c;
}

}  // namespace

Settings parse_settings(const std::string& text, const std::string& shown, std::vector<std::string>& warnings) {
    // Starts from the defaults, so a key that the text never mentions keeps its default. When a
    // key is given twice with usable values, the later line wins.
    Settings s;
    s.file = shown;
    std::istringstream in(text);
    int number = 0;
    for (std::string raw; std::getline(in, raw);) {
        // Counted before blank lines and comments are skipped, so the number in a warning matches
        // what an editor shows.
        ++number;
        const std::string line = trim(raw);
        if (line.empty() || line[0] == '#') continue;
        const std::string where = "duskwarden: " + shown + ":" + std::to_string(number) + ": ";
        // Splits at the first "=" only, so a lock command may hold more of them, as in
        // "lock-command = locker --mode=now".
        const auto eq = line.find('=');
        if (eq == std::string::npos) {
            warnings.push_back(where + "\"" + line + "\" is not a line of key = value; ignored");
            continue;
        }
        const std::string key = lower(trim(line.substr(0, eq)));
        std::string value = trim(line.substr(eq + 1));
        // A comment may follow a value, as in the file's own examples; a command keeps its "#".
        if (key != "lock-command") {
            // "idle = 5 # minutes" leaves "5". The cut comes before the keys are handled, so the
            // warnings quote the value without its comment.
            const auto hash = value.find('#');
            if (hash != std::string::npos) value = trim(value.substr(0, hash));
        }
        auto bad = [&](const std::string& what, const std::string& fallback) {
            warnings.push_back(where + key + ": \"" + value + "\" is not " + what + "; using " + fallback);
        };
        if (key == "idle") {
            if (lower(value) == "auto") {
                // Clears a number set by an earlier line, as no value is what stands for auto.
                s.idle_minutes.reset();
            } else {
                const IdleLength l = idle_length(value);
                if (l.error.empty()) s.idle_minutes = l.minutes;
                else bad("auto or a number of minutes above 0 and at most a week", "auto");
            }
        } else if (key == "fps") {
            const FpsCap cap = fps_cap(value);
            if (cap.error.empty()) s.fps = cap.fps;
            else bad("a whole number from 1 to 30", std::to_string(FPS));
        } else if (key == "on-battery" || key == "power-saver") {
            // The reference picks the field, so both keys share one check and a bad value writes
            // to neither.
            PowerUse& to = key == "on-battery" ? s.on_battery : s.power_saver;
            if (const auto p = power_use(value)) to = *p;
            else bad("full, 15 or blank", power_use_name(PowerUse::Fifteen));
        } else if (key == "monitors") {
            if (const auto m = monitor_choice(value)) s.monitors = *m;
            else bad("all, primary or a list of output names", "all");
        } else if (key == "reduced-motion") {
            const std::string low = lower(value);
            if (low == "auto") s.reduced_motion = ReducedMotion::Auto;
            else if (low == "on") s.reduced_motion = ReducedMotion::On;
            else if (low == "off") s.reduced_motion = ReducedMotion::Off;
            else bad("auto, on or off", "auto");
        } else if (key == "lock-command") {
            s.lock_command = value;
        } else {
            warnings.push_back(where + "unknown key \"" + key + "\"; ignored");
        }
    }
    return s;
}

std::string user_settings_path(const char* xdg_config_home, const char* home) {
    std::string base;
    // Relative values are invalid by the base directory rules and are ignored.
    if (xdg_config_home && xdg_config_home[0] == '/') base = xdg_config_home;
    else if (home && *home) base = std::string(home) + "/.config";
    else return {};
    return base + "/duskwarden/duskwarden.conf";
}

std::string settings_path(const char* xdg_config_home, const char* home, const char* xdg_config_dirs) {
    std::vector<std::string> candidates;
    // The order of the candidates is their precedence: the user's own file, then the system
    // directories from left to right.
    if (const std::string user = user_settings_path(xdg_config_home, home); !user.empty()) candidates.push_back(user);
    // A variable that is set but empty counts as unset.
    const std::string dirs = xdg_config_dirs && *xdg_config_dirs ? xdg_config_dirs : "/etc/xdg";
    std::stringstream in(dirs);
    for (std::string d; std::getline(in, d, ':');)
        if (!d.empty() && d[0] == '/') candidates.push_back(d + "/duskwarden/duskwarden.conf");
    // Tests existence, not readability: a user file that cannot be read is still chosen, and
    // read_user_settings reports it rather than quietly using a system file.
    for (const auto& c : candidates)
        if (access(c.c_str(), F_OK) == 0) return c;
    return {};
}

std::string shown_path(const std::string& path, const char* home) {
    if (home && *home && std::string(home) != "/") {
        const std::string h = home;
        // Searching from position 0 matches only at the start, and the added slash keeps home
        // "/home/al" from matching "/home/alice/x". With that home, "/home/al/.config" becomes
        // "~/.config".
        if (path.rfind(h + "/", 0) == 0) return std::string("~").append(path, h.size(), std::string::npos);
    }
    return path;
}

Settings read_user_settings() {
    const char* home = std::getenv("HOME");
    const std::string path = settings_path(std::getenv("XDG_CONFIG_HOME"), home, std::getenv("XDG_CONFIG_DIRS"));
    if (path.empty()) return {};
    const std::string shown = shown_path(path, home);
    std::ifstream f(path, std::ios::binary);
    std::stringstream text;
    std::error_code ec;
    // Opening a directory as a stream can succeed, so the file type is checked too. An empty file
    // sets the fail bit on text, not on f, so it is parsed to plain defaults without a message.
    if (f && std::filesystem::is_regular_file(path, ec)) text << f.rdbuf();
    if (!f || !std::filesystem::is_regular_file(path, ec)) {
        std::cerr << "duskwarden: " << shown << ": cannot be read; using the defaults\n";
        return {};
    }
    std::vector<std::string> warnings;
    Settings s = parse_settings(text.str(), shown, warnings);
    for (const auto& w : warnings) std::cerr << w << '\n';
    return s;
}

bool shows_scene(const MonitorChoice& choice, const std::string& name, bool primary) {
    switch (choice.kind) {
        case MonitorChoice::All: return true;
        case MonitorChoice::Primary: return primary;
        case MonitorChoice::Named:
            // The output's name (DP-1); SDL gives some drivers' outputs a description that ends in
            // it: "... (DP-1)".
            return std::any_of(choice.names.begin(), choice.names.end(), [&](const std::string& n) {
                const std::string want = lower(n), have = lower(name), tail = "(" + want + ")";
                // The parentheses keep "DP-1" from matching an output described as "... (eDP-1)".
                // The size test must come first, as the subtraction is unsigned and would wrap for
                // a short name. For "Dell (DP-1)", 11 characters with a tail of 6, the comparison
                // starts at 5.
                return have == want || (have.size() > tail.size() && have.compare(have.size() - tail.size(), tail.size(), tail) == 0);
            });
    }
    return true;
}

FramePolicy frame_policy(std::optional<int> given, const Settings& settings, bool on_battery, bool power_saver) {
    PowerUse use = PowerUse::Full;
    // Relies on PowerUse being declared from most to least drawing: Full, Fifteen, Blank.
    // Reordering the enumerators would change which setting wins.
    auto thriftier = [&](PowerUse p) { use = std::max(use, p); };
    if (on_battery) thriftier(settings.on_battery);
    if (power_saver) thriftier(settings.power_saver);
    // Tested before the given rate, so that a command line rate cannot undo blank.
    if (use == PowerUse::Blank) return {0, true};
    if (given) return {*given, false};
    // Takes the smaller of the two, so a settings cap already below BATTERY_FPS is not raised by
    // being on battery.
    return {use == PowerUse::Fifteen ? std::min(settings.fps, BATTERY_FPS) : settings.fps, false};
}

// Default settings never ask for blank, so this rate is 0 only if the given one is.
int frame_rate(std::optional<int> given, bool on_battery) { return frame_policy(given, Settings{}, on_battery, false).fps; }

// What each screen shows, from the settings: the scene on the monitors they name (the others
// black), moving less where they or the desktop ask for reduced motion.
ScreenChoices screen_choices(const Settings& settings) {
    ScreenChoices c;
    // The monitor choice is copied into the function, which may therefore outlive settings. With
    // All, the member keeps its initial value.
    if (settings.monitors.kind != MonitorChoice::All)
        c.shows_scene = [m = settings.monitors](const std::string& name, bool primary) { return shows_scene(m, name, primary); };
    c.motion = motion_choice(settings.reduced_motion).reduced ? Motion::reduced : Motion::full;
    return c;
}

}  // namespace dw
