// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
#include "settings_app/desktop_times.hpp"

#include <gio/gio.h>
#include <glib/gi18n.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>

namespace dwset {

namespace {

// The variable can hold several names separated by colons, so "ubuntu:GNOME" matches GNOME on its
// second part. ASCII case is ignored.
bool current_desktop_is(const char* name) {
    const char* d = std::getenv("XDG_CURRENT_DESKTOP");
    if (!d) return false;
    gchar** parts = g_strsplit(d, ":", -1);
    bool found = false;
    for (gchar** p = parts; *p; ++p) found = found || g_ascii_strcasecmp(*p, name) == 0;
    g_strfreev(parts);
    return found;
}

// A GSettings object for the schema when it is installed (g_settings_new aborts otherwise).
GSettings* settings_if_present(const char* schema_id, const char* key) {
    GSettingsSchemaSource* src = g_settings_schema_source_get_default();
    if (!src) return nullptr;
    GSettingsSchema* schema = g_settings_schema_source_lookup(src, schema_id, TRUE);
    if (!schema) return nullptr;
    // Reading a key that the schema lacks aborts too, so the key is checked before the object is
    // made. The caller owns the result and unrefs it.
    const bool has = g_settings_schema_has_key(schema, key);
    g_settings_schema_unref(schema);
    return has ? g_settings_new(schema_id) : nullptr;
}

std::string on_path(const char* program) {
    gchar* p = g_find_program_in_path(program);
    std::string out = p ? p : "";
    g_free(p);
    return out;
}

void read_gnome(DesktopTimes& t) {
    t.desktop = "GNOME";
    if (GSettings* s = settings_if_present("org.gnome.desktop.session", "idle-delay")) {
        // idle-delay is in seconds: 300 gives 5 minutes, and 0, which turns blanking off, leaves
        // blank_min at 0.
        t.blank_min = g_settings_get_uint(s, "idle-delay") / 60.0;
        g_object_unref(s);
    }
    if (GSettings* s = settings_if_present("org.gnome.desktop.screensaver", "lock-enabled")) {
        // GNOME locks only once the screen has blanked, lock-delay after it.
        if (g_settings_get_boolean(s, "lock-enabled") && t.blank_min > 0)
            t.lock_min = t.blank_min + g_settings_get_uint(s, "lock-delay") / 60.0;
        g_object_unref(s);
    }
    if (!on_path("gnome-control-center").empty()) t.settings_command = "gnome-control-center power";
}

void read_kde(DesktopTimes& t) {
    t.desktop = "KDE";
    const char* home = std::getenv("HOME");
    const char* cfg = std::getenv("XDG_CONFIG_HOME");
    // An empty XDG_CONFIG_HOME counts as unset. When the file cannot be opened the loop reads no
    // lines, and the defaults below stand: locking on, after 5 minutes.
    const std::string file = (cfg && *cfg ? std::string(cfg) : std::string(home ? home : "") + "/.config") + "/kscreenlockerrc";
    bool autolock = true;
    double timeout = 5;  // KDE's defaults
    std::ifstream in(file);
    std::string line, group;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[') {
            group = line;
            continue;
        }
        // The same key name may occur under other groups, so lines outside [Daemon] are passed
        // over.
        if (group != "[Daemon]") continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "Autolock") autolock = value != "false";
        if (key == "Timeout") timeout = std::atof(value.c_str());
    }
    // Autolock=false or a Timeout of 0 leaves lock_min at 0. blank_min is not filled in for KDE,
    // so earliest() returns the lock time there.
    if (autolock && timeout > 0) t.lock_min = timeout;
    if (!on_path("systemsettings").empty()) t.settings_command = "systemsettings powerdevilprofilesconfig";
}

}  // namespace

double DesktopTimes::earliest() const {
    // 0 stands for "does not happen", so the minimum is taken only when both times are set: for
    // blank 5 and lock 0 it would wrongly win with 0.
    if (blank_min > 0 && lock_min > 0) return std::min(blank_min, lock_min);
    return blank_min > 0 ? blank_min : lock_min;
}

double DesktopTimes::automatic() const {
    const double e = earliest();
    return e > 0 ? e / 2 : 10;
}

DesktopTimes read_desktop_times() {
    DesktopTimes t;
    // On other desktops t keeps its defaults, an empty name and no times, so automatic() gives 10.
    if (current_desktop_is("GNOME")) read_gnome(t);
    else if (current_desktop_is("KDE")) read_kde(t);
    return t;
}

std::string minutes_text(double minutes) {
    if (minutes < 1) {
        const int s = int(std::lround(minutes * 60));
        gchar* text = g_strdup_printf(ngettext("%d second", "%d seconds", s), s);
        std::string out = text;
        g_free(text);
        return out;
    }
    // Rounding to a tenth first decides which form is used: 5.04 becomes 5 and reads "5 minutes",
    // 2.54 becomes 2.5 and keeps its decimal.
    const double r = std::round(minutes * 10) / 10;
    gchar* text;
    if (r == std::floor(r)) text = g_strdup_printf(ngettext("%d minute", "%d minutes", long(r)), int(r));
    else {
        gchar* number = g_strdup_printf("%.1f", r);
        text = g_strdup_printf(_("%s minutes"), number);
        g_free(number);
    }
    std::string out = text;
    g_free(text);
    return out;
}

}  // namespace dwset
