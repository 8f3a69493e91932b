// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The desktop's own blank, lock and display-off times, read where the desktop keeps them (GNOME's
// GSettings, KDE's screen locker and PowerDevil configuration, the X server's screen saver), so
// the idle watcher can start the saver before the desktop covers it with its own black or lock.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct sd_bus;

namespace dw {

// The watcher's time where the desktop blanks nothing it can read.
inline constexpr double USUAL_IDLE_MINUTES = 10;

// One thing the desktop does after a length of idleness: {"GNOME", "blanks", 300}.
struct DesktopTime {
    std::string who;   // "GNOME", "KDE", "the X server"
    std::string what;  // "blanks", "locks", "turns the displays off", "suspends"
    double seconds = 0;
    bool operator==(const DesktopTime&) const = default;
};

struct DesktopTimes {
    std::vector<DesktopTime> times;  // each above zero; none where the desktop blanks nothing
    // The desktop has a locker of its own that is on: a lock command of the watcher's would be a second.
    std::string own_locker;  // "GNOME", "KDE" or empty
    bool operator==(const DesktopTimes&) const = default;
};

// The watcher's idle time in minutes: the one set, else halfway to the earliest of the desktop's
// times but never later than the usual ten minutes.
double idle_minutes_for(const std::optional<double>& set, const DesktopTimes& desktop);

// "5 minutes", "2.5 minutes", "6 seconds", "1 minute".
std::string length_text(double seconds);

// The watcher's first line: what it read and when the saver starts, e.g. "GNOME blanks after 5
// minutes and locks then; the saver starts after 2.5 minutes".
std::string desktop_times_line(const DesktopTimes& desktop, double minutes, bool set);

// The parts, as plain functions of what was read.
// GNOME: org.gnome.desktop.session idle-delay (seconds, 0: never) and
// org.gnome.desktop.screensaver lock-enabled, lock-delay (seconds after the blank).
DesktopTimes gnome_times(unsigned idle_delay, bool lock_enabled, unsigned lock_delay);
// One group of a KDE configuration file ("Daemon", or "AC][DPMSControl" for [AC][DPMSControl]):
// key -> value, or none without that group or key.
std::optional<std::string> kconfig_value(const std::string& text, const std::string& group, const std::string& key);
// KDE's screen locker from kscreenlockerrc's text(s), user's first (Autolock, Timeout in minutes;
// defaults on and 5), where the locker runs; PowerDevil's display-off and suspend times from
// powerdevilrc (Plasma 6) or powermanagementprofilesrc (Plasma 5), where it runs, for the profile
// in use ("AC", "Battery").
struct KdeConfig {
    bool locker_runs = false;
    std::vector<std::string> kscreenlockerrc;  // the user's file first, then the system's
    bool powerdevil_runs = false;
    std::optional<std::string> powerdevilrc, powermanagementprofilesrc;
    std::string profile = "AC";
};
DesktopTimes kde_times(const KdeConfig& config);
// The X server's screen saver timeout and DPMS's earliest timeout, in seconds (0: none).
DesktopTimes x_server_times(int saver_timeout, int dpms_timeout);

// Everything at once, from the running desktop: bus (may be null) tells which desktop runs;
// x_server: the user's X server times where the saver shows on X11 ({saver, dpms}).
struct XServerTimes {
    int saver = 0, dpms = 0;
};
DesktopTimes read_desktop_times(sd_bus* bus, const std::optional<XServerTimes>& x_server, bool on_battery);

// The files the desktops keep these times in, for a watcher that follows their changes: the
// folders to watch and the names in them that matter.
struct WatchedFile {
    std::string dir, name;
};
std::vector<WatchedFile> desktop_time_files();

}  // namespace dw
