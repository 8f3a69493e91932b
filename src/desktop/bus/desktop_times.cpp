// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
#include "desktop/bus/desktop_times.hpp"

#include "desktop/bus/session_bus.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace dw {
namespace {

// Gathers the idle times after which GNOME, KDE and the X server blank, lock, switch off displays
// or suspend, and derives from them when the saver should start. read_desktop_times finds out
// which desktops run, fetches their raw settings from gsettings or KDE's files, and hands them to
// gnome_times, kde_times and x_server_times, which work only on what they are given. Their results
// are joined in one DesktopTimes, in seconds, which idle_minutes_for turns into a start time in
// minutes and desktop_times_line into a sentence for the user.
std::string trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

std::optional<double> number(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(text->c_str(), &end);
    // The whole text must be a finite number: "300s", "inf" and "nan" give nothing, so the
    // callers' defaults apply.
    if (end == text->c_str() || *end || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<bool> boolean(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string t = trim(*text);
    std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (t == "true" || t == "1" || t == "on" || t == "yes") return true;
    if (t == "false" || t == "0" || t == "off" || t == "no") return false;
    // An unknown word is neither true nor false, which leaves the choice to the caller's value_or.
    return std::nullopt;
}

std::optional<std::string> file_text(const std::string& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string config_home() {
    const char* x = std::getenv("XDG_CONFIG_HOME");
    // A relative path is ignored, here and in config_dirs, and the default is used instead.
    if (x && *x == '/') return x;
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.config";
}

std::vector<std::string> config_dirs() {
    const char* x = std::getenv("XDG_CONFIG_DIRS");
    std::vector<std::string> out;
    std::istringstream list(x && *x ? x : "/etc/xdg");
    for (std::string d; std::getline(list, d, ':');)
        if (!d.empty() && d[0] == '/') out.push_back(d);
    return out;
}

// What a short command prints on its standard output, if it ends with status 0 within a couple
// of seconds; a command that hangs is killed rather than holding the watcher.
std::optional<std::string> command_output(const std::vector<std::string>& argv) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return std::nullopt;
    }
    if (pid == 0) {
        // The copy on descriptor 1 does not inherit O_CLOEXEC, so it survives the exec while the
        // pipe's own two descriptors close.
        dup2(fds[1], 1);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 2);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only if the exec failed. _exit leaves the parent's buffered output and exit
        // handlers alone, and the non-zero status makes the parent return nothing.
        _exit(127);
    }
    // The parent must drop its write end, or the read below would never see the end of the output.
    close(fds[1]);
    std::string out;
    char buf[4096];
    pollfd p{fds[0], POLLIN, 0};
    bool in_time = true;
    for (;;) {
        const int r = poll(&p, 1, 2000);
        if (r <= 0) {
            // A timeout (0) ends the wait as too late; a poll interrupted by a signal is tried
            // again, and another error counts as too late too.
            in_time = r == 0 ? false : errno == EINTR;
            if (!in_time) break;
            continue;
        }
        const ssize_t n = read(fds[0], buf, sizeof buf);
        // When the command closes its output, poll wakes for the hang-up and read returns 0, which
        // is the normal way out of the loop.
        if (n <= 0) break;
        out.append(buf, size_t(n));
    }
    close(fds[0]);
    // The kill has to come before waitpid, which would otherwise block on a command that hangs.
    if (!in_time) kill(pid, SIGKILL);
    int status = 0;
    // Collects the child on the late path as well, so no zombie is left behind.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!in_time || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return out;
}

// "uint32 300" -> 300, "true" -> 1: the last word of what gsettings prints for a key.
std::optional<std::string> gsettings(const char* schema, const char* key) {
    const auto out = command_output({"gsettings", "get", schema, key});
    if (!out) return std::nullopt;
    const std::string t = trim(*out);
    const size_t space = t.find_last_of(' ');
    return trim(space == std::string::npos ? t : t.substr(space + 1));
}

bool names(const std::string& list, const char* word) {
    std::istringstream in(list);
    for (std::string w; std::getline(in, w, ':');)
        if (w == word) return true;
    return false;
}

}  // namespace

double idle_minutes_for(const std::optional<double>& set, const DesktopTimes& desktop) {
    // A time the user set is taken as it is, even if the desktop acts earlier.
    if (set) return *set;
    double earliest = 0;
    for (const auto& t : desktop.times)
        if (t.seconds > 0 && (earliest == 0 || t.seconds < earliest)) earliest = t.seconds;
    // No usable time was found; 0 serves as the "none yet" mark, which is why the loop skips times
    // that are not positive.
    if (earliest == 0) return USUAL_IDLE_MINUTES;
    // Whole milliseconds, as the desktops count them: a half second stays a half second.
    return std::min(USUAL_IDLE_MINUTES, std::max(1.0, std::round(earliest * 500.0)) / 60000.0);
}

std::string length_text(double seconds) {
    char buf[64];
    if (seconds < 60) {
        // %g drops trailing zeros: 45 gives "45 seconds", 90 gives "1.5 minutes" and 60 "1
        // minute".
        std::snprintf(buf, sizeof buf, "%g second%s", seconds, seconds == 1 ? "" : "s");
    } else {
        const double m = seconds / 60;
        std::snprintf(buf, sizeof buf, "%g minute%s", m, m == 1 ? "" : "s");
    }
    return buf;
}

std::string desktop_times_line(const DesktopTimes& desktop, double minutes, bool set) {
    std::string out;
    double earliest = 0;
    // "GNOME blanks and locks after 5 minutes; the X server blanks after 10 minutes"
    for (size_t i = 0; i < desktop.times.size();) {
        const DesktopTime& t = desktop.times[i];
        // The entry before i closed the previous group, so a further time of the same desktop
        // follows a comma without repeating its name: "GNOME blanks after 5 minutes, locks after
        // 5.5 minutes".
        const bool same_who = i > 0 && desktop.times[i - 1].who == t.who;
        out += same_who ? ", " : std::string(out.empty() ? "" : "; ") + t.who + " ";
        out += t.what;
        size_t j = i + 1;
        // Only neighbouring entries with the same owner and the same time are joined by "and", so
        // the order in which the times were added matters.
        for (; j < desktop.times.size() && desktop.times[j].who == t.who && desktop.times[j].seconds == t.seconds; ++j)
            out += " and " + desktop.times[j].what;
        out += " after " + length_text(t.seconds);
        if (earliest == 0 || t.seconds < earliest) earliest = t.seconds;
        i = j;
    }
    if (out.empty()) out = "the desktop has no blank, lock or display-off time the watcher can read";
    out += "; the saver starts after " + length_text(minutes * 60);
    if (set) out += earliest > 0 && minutes * 60 >= earliest ? " (as set, so the desktop's own comes first)" : " (as set)";
    return out;
}

DesktopTimes gnome_times(unsigned idle_delay, bool lock_enabled, unsigned lock_delay) {
    DesktopTimes out;
    // Set before the early return below: GNOME is still the locker when it never locks by itself
    // on idle.
    if (lock_enabled) out.own_locker = "GNOME";
    // 0 is "never": GNOME then neither blanks nor locks when idle.
    if (idle_delay == 0) return out;
    out.times.push_back({"GNOME", "blanks", double(idle_delay)});
    // The lock delay counts from the blanking, so 300 and 30 give a lock at 330 s.
    if (lock_enabled) out.times.push_back({"GNOME", "locks", double(idle_delay) + lock_delay});
    return out;
}

std::optional<std::string> kconfig_value(const std::string& text, const std::string& group, const std::string& key) {
    std::istringstream in(text);
    bool inside = false;
    std::optional<std::string> found;
    for (std::string line; std::getline(in, line);) {
        line = trim(line);
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            // The comparison is with the full header, so a nested group is passed with its inner
            // brackets: "AC][Display" matches the line "[AC][Display]".
            inside = line == "[" + group + "]";
            continue;
        }
        if (!inside) continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string k = trim(line.substr(0, eq));
        // "Timeout[$i]": the key made immutable; its value is the value all the same.
        if (const size_t b = k.find('['); b != std::string::npos) k = trim(k.substr(0, b));
        // No early return: if the key stands more than once, the last value wins.
        if (k == key) found = trim(line.substr(eq + 1));
    }
    return found;
}

DesktopTimes kde_times(const KdeConfig& c) {
    DesktopTimes out;
    if (c.locker_runs) {
        out.own_locker = "KDE";
        auto value = [&](const char* key) -> std::optional<std::string> {
            // The texts are in order of precedence, and the first one that holds the key decides,
            // key by key.
            for (const auto& text : c.kscreenlockerrc)
                if (auto v = kconfig_value(text, "Daemon", key)) return v;
            return std::nullopt;
        };
        // Missing or unreadable values count as locking switched on after 5 minutes, that is 300
        // s.
        const bool autolock = boolean(value("Autolock")).value_or(true);
        const double minutes = number(value("Timeout")).value_or(5);
        if (autolock && minutes > 0) out.times.push_back({"KDE", "locks", minutes * 60});
    }
    if (c.powerdevil_runs) {
        // Any profile name other than "AC" gets the battery's shorter default below.
        const bool battery = c.profile != "AC";
        std::optional<double> off, suspend;
        if (c.powerdevilrc && kconfig_value(*c.powerdevilrc, c.profile + "][Display", "TurnOffDisplayIdleTimeoutSec")) {
            const std::string& t = *c.powerdevilrc;
            if (boolean(kconfig_value(t, c.profile + "][Display", "TurnOffDisplayWhenIdle")).value_or(true))
                off = number(kconfig_value(t, c.profile + "][Display", "TurnOffDisplayIdleTimeoutSec"));
            // Without an action, or with action 0, the suspend time is not looked at, even if one
            // is written.
            if (number(kconfig_value(t, c.profile + "][SuspendAndShutdown", "AutoSuspendAction")).value_or(0) != 0)
                suspend = number(kconfig_value(t, c.profile + "][SuspendAndShutdown", "AutoSuspendIdleTimeoutSec"));
        } else if (c.powermanagementprofilesrc) {
            // Plasma 5: a profile without the group does not do it; the display's time is in
            // seconds, the suspend's in milliseconds.
            const std::string& t = *c.powermanagementprofilesrc;
            off = number(kconfig_value(t, c.profile + "][DPMSControl", "idleTime"));
            // 900000 in the file becomes 900 s.
            if (auto ms = number(kconfig_value(t, c.profile + "][SuspendSession", "idleTime"))) suspend = *ms / 1000;
        } else {
            // No file yet: PowerDevil's defaults, the same in Plasma 5 and 6.
            off = battery ? 300 : 600;
        }
        // Zero and negative times mean the step does not happen, and are left out.
        if (off && *off > 0) out.times.push_back({"KDE", "turns the displays off", *off});
        if (suspend && *suspend > 0) out.times.push_back({"KDE", "suspends", *suspend});
    }
    return out;
}

DesktopTimes x_server_times(int saver_timeout, int dpms_timeout) {
    DesktopTimes out;
    // A timeout of 0 means the X server has that function switched off.
    if (saver_timeout > 0) out.times.push_back({"the X server", "blanks", double(saver_timeout)});
    if (dpms_timeout > 0) out.times.push_back({"the X server", "turns the displays off", double(dpms_timeout)});
    return out;
}

DesktopTimes read_desktop_times(sd_bus* bus, const std::optional<XServerTimes>& x_server, bool on_battery) {
    DesktopTimes out;
    auto add = [&](const DesktopTimes& d) {
        out.times.insert(out.times.end(), d.times.begin(), d.times.end());
        // The first locker found keeps the name, so GNOME, added first, goes before KDE.
        if (out.own_locker.empty()) out.own_locker = d.own_locker;
    };
    const char* current = std::getenv("XDG_CURRENT_DESKTOP");
    const std::string desktops = current ? current : "";
    // The environment variable is the second sign of GNOME, and the only one when there is no bus.
    const bool gnome = (bus && bus_has_owner(bus, "org.gnome.Shell")) || names(desktops, "GNOME");
    if (gnome) {
        // Negative numbers are raised to 0 first, because converting a negative double to unsigned
        // is undefined.
        auto whole = [](const std::optional<std::string>& s, double fallback) { return unsigned(std::max(0.0, number(s).value_or(fallback))); };
        const auto idle_delay = gsettings("org.gnome.desktop.session", "idle-delay");
        // If this first key can't be read, GNOME adds neither times nor a locker, and the other
        // two commands are not run.
        if (idle_delay) {
            add(gnome_times(whole(idle_delay, 300), boolean(gsettings("org.gnome.desktop.screensaver", "lock-enabled")).value_or(true),
                            whole(gsettings("org.gnome.desktop.screensaver", "lock-delay"), 0)));
        }
    }
    KdeConfig kde;
    kde.locker_runs = bus && bus_has_owner(bus, "org.kde.screensaver");
    kde.powerdevil_runs = bus && bus_has_owner(bus, "org.kde.Solid.PowerManagement");
    // The files are read only while one of the two KDE services is on the bus, so settings left
    // from an earlier KDE session don't count.
    if (kde.locker_runs || kde.powerdevil_runs) {
        // The user's file goes in ahead of the system ones, which kde_times relies on for
        // precedence.
        if (auto t = file_text(config_home() + "/kscreenlockerrc")) kde.kscreenlockerrc.push_back(*t);
        for (const auto& d : config_dirs())
            if (auto t = file_text(d + "/kscreenlockerrc")) kde.kscreenlockerrc.push_back(*t);
        kde.powerdevilrc = file_text(config_home() + "/powerdevilrc");
        kde.powermanagementprofilesrc = file_text(config_home() + "/powermanagementprofilesrc");
        kde.profile = on_battery ? "Battery" : "AC";
        add(kde_times(kde));
    }
    if (x_server) add(x_server_times(x_server->saver, x_server->dpms));
    return out;
}

std::vector<WatchedFile> desktop_time_files() {
    const std::string home = config_home();
    // The user's own files behind the values above: three for KDE, and the dconf database where
    // gsettings normally keeps GNOME's keys.
    return {{home, "kscreenlockerrc"}, {home, "powerdevilrc"}, {home, "powermanagementprofilesrc"}, {home + "/dconf", "user"}};
}

}  // namespace dw
