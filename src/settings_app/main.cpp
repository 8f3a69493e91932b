// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// duskwarden-settings: one window to turn the idle watcher on or off and tune the settings
// file, with the scene running live above the controls. Every change is written to the file
// at once; the saver and the watcher read it.
#include "base/process.hpp"
#include "settings_app/conf_file.hpp"
#include "settings_app/desktop_times.hpp"
#include "settings_app/preview.hpp"

#include <adwaita.h>
#include <glib/gi18n.h>
#include <locale.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#ifndef DW_LOCALEDIR
#define DW_LOCALEDIR "/usr/share/locale"
#endif
#ifndef DW_PAINTING_DIR
// A relative folder here is resolved against the program's own folder by beside_or_in, so an
// installed tree can be moved as a whole.
#define DW_PAINTING_DIR "../libexec/duskwarden"
#endif
#ifndef DW_SAVER_DIR
#define DW_SAVER_DIR "../libexec/duskwarden"
#endif

namespace dwset {
namespace {

namespace fs = std::filesystem;

// The first existing file among name beside this program, then in dir (relative to this
// program's folder unless absolute).
std::string beside_or_in(const std::string& name, const std::string& dir) {
    // With the program in /usr/bin and dir "../libexec/duskwarden", the second candidate
    // normalises to /usr/libexec/duskwarden/name. The copy beside the program is tried first,
    // which lets a build folder run without installing.
    const fs::path here = dw::program_dir();
    for (const fs::path& p : {here / name, fs::path(dir).is_absolute() ? fs::path(dir) / name : here / dir / name}) {
        // The error_code overload reports a missing or unreadable path as false instead of
        // throwing, so the search goes on to the next candidate.
        std::error_code ec;
        if (fs::is_regular_file(p, ec)) return p.lexically_normal().string();
    }
    return {};
}

// Looks beside this program, then in DW_SAVER_DIR, then on PATH. An empty result means the saver
// was not found, and callers test for that before they offer to run it.
std::string saver_program() {
    std::string p = beside_or_in("duskwarden", DW_SAVER_DIR);
    if (!p.empty()) return p;
    gchar* found = g_find_program_in_path("duskwarden");
    if (found) p = found;
    g_free(found);
    return p;
}

// The outcome of one finished call of the saver. When ok is false, out holds text fit to show the
// user: the program's own output or the reason it could not start.
struct Run {
    bool ok = false;
    std::string out;  // standard output and standard error together
};

// Waits for the program to exit, and the window does not respond meanwhile, so this suits options
// that answer and quit. try_now starts the saver itself asynchronously instead.
Run run_saver(const std::string& program, const char* option) {
    Run r;
    if (program.empty()) {
        r.out = _("The program duskwarden was not found.");
        return r;
    }
    const char* argv[] = {program.c_str(), option, nullptr};
    gchar *out = nullptr, *err = nullptr;
    gint status = 0;
    GError* error = nullptr;
    if (!g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &out, &err, &status, &error)) {
        r.out = error->message;
        g_error_free(error);
        return r;
    }
    // True only for a normal exit with status 0; a non-zero status or death by a signal gives
    // false, with the captured output still returned.
    r.ok = g_spawn_check_wait_status(status, nullptr);
    r.out = std::string(out ? out : "") + (err ? err : "");
    g_free(out);
    g_free(err);
    while (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
    return r;
}

// Whether the watcher is on: --status's first line is "Turned on: no (...)" or "Turned on: " and
// how it starts.
bool status_says_on(const std::string& status) {
    const std::string first = status.substr(0, status.find('\n'));
    const std::string head = "Turned on: ";
    // The prefix test comes first because compare throws when its start lies beyond the end of the
    // string, as it would for an empty or very short first line.
    return first.rfind(head, 0) == 0 && first.compare(head.size(), 2, "no") != 0;
}

// s with part added after sep (sep only between parts).
void join(std::string& s, const char* sep, const std::string& part) {
    if (!s.empty()) s.append(sep);
    s.append(part);
}

std::string number_text(double v) {
    char buf[G_ASCII_DTOSTR_BUF_SIZE];
    // The text goes into the settings file, so the decimal separator must be a point whatever the
    // user's locale: printf could write "2,5".
    g_ascii_formatd(buf, sizeof buf, "%.1f", v);
    std::string s = buf;
    // Drops a zero decimal: 5 is formatted as "5.0" and stored as "5", while 2.5 stays "2.5".
    if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
    return s;
}

// One button of a choice row: value is what goes into the settings file, label is the translated
// text shown. Neither pointer is owned, so both must outlive the call to choices, which copies
// value.
struct Choice {
    const char* value;
    const char* label;
};

// The window and its state. Signal handlers receive this object as their data pointer and send
// changes through write(); loading_ marks the changes the code makes to widgets itself, which must
// not be saved. The GTK window owns the object and deletes it when it goes away, so it has to be
// created with new.
class Window {
public:
    explicit Window(GtkApplication* app);

private:
    // Rows of the list.
    GtkWidget* row(GtkWidget* group, const char* title, const char* subtitle, GtkWidget* suffix);
    GtkWidget* choices(const char* title, const std::vector<Choice>& list, const std::string& key, std::vector<GtkWidget*>& buttons);
    void build_monitors(GtkWidget* group);
    void set_note();
    void write(const std::string& key, const std::string& value);
    void update_idle_texts();
    void refresh_status();
    void enable(bool on);
    void try_now();
    // The name a screen reader reads for w. Newer GTKs label a button by its own text (a
    // labelled-by relation, which wins over a label): that relation goes, so "On battery: Blank"
    // is read rather than a bare "Blank", the same on every release. Call it again after the
    // button's text changes.
    static void labelled(GtkWidget* w, const std::string& label) {
        gtk_accessible_reset_relation(GTK_ACCESSIBLE(w), GTK_ACCESSIBLE_RELATION_LABELLED_BY);
        gtk_accessible_update_property(GTK_ACCESSIBLE(w), GTK_ACCESSIBLE_PROPERTY_LABEL, label.c_str(), -1);
    }

    GtkWidget* window_ = nullptr;
    // Stays null when plate.png was not found.
    std::unique_ptr<Preview> preview_;
    // note_ lists the lines of the file that were not understood; error_ is shared by failed
    // saves, failed switching of the watcher and failed runs, so a later message replaces the
    // earlier one.
    GtkWidget *note_ = nullptr, *error_ = nullptr;
    GtkWidget *watch_row_ = nullptr, *watch_switch_ = nullptr;
    GtkWidget *idle_row_ = nullptr, *idle_auto_ = nullptr, *idle_spin_ = nullptr, *warning_ = nullptr;
    GtkWidget* fps_spin_ = nullptr;
    // The buttons of the choice rows, filled by choices(), and the monitor check boxes. The first
    // button of a choice row is the one the others are grouped with.
    std::vector<GtkWidget*> battery_, saver_profile_, motion_, monitor_kind_, outputs_;
    GtkWidget* lock_entry_ = nullptr;
    GtkWidget* try_button_ = nullptr;
    // Holds the rows that edit the file, so that one call can disable them together when it cannot
    // be written.
    GtkWidget* prefs_ = nullptr;
    // file_ is where changes are written; saver_ is the program's path, empty when it was not
    // found.
    std::string file_, saver_;
    // The values as read when the window was built. write() does not update them, so the widgets
    // hold the current state afterwards.
    Settings settings_;
    DesktopTimes times_;
    // Why the file cannot be written, ready to show the user; empty when it can.
    std::string read_only_;
    // loading_ starts true so that handlers fired while the constructor fills the widgets write
    // nothing. can_enable_ tells whether the saver offers --enable.
    bool loading_ = true, can_enable_ = false;
};

// Adds a titled row to group with suffix at its end. subtitle and suffix may be null; the returned
// row lets callers set or change the subtitle later.
GtkWidget* Window::row(GtkWidget* group, const char* title, const char* subtitle, GtkWidget* suffix) {
    GtkWidget* r = adw_action_row_new();
    adw_preferences_row_set_title(ADW_PREFERENCES_ROW(r), title);
    if (subtitle) adw_action_row_set_subtitle(ADW_ACTION_ROW(r), subtitle);
    if (suffix) {
        gtk_widget_set_valign(suffix, GTK_ALIGN_CENTER);
        adw_action_row_add_suffix(ADW_ACTION_ROW(r), suffix);
    }
    adw_preferences_group_add(ADW_PREFERENCES_GROUP(group), r);
    return r;
}

// Builds a linked row of toggle buttons of which one at most is pressed, and appends them to
// buttons. A pressed button writes its own value under key.
GtkWidget* Window::choices(const char* title, const std::vector<Choice>& list, const std::string& key, std::vector<GtkWidget*>& buttons) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_add_css_class(box, "linked");
    const std::string current = settings_.get(key);
    for (const Choice& c : list) {
        GtkWidget* b = gtk_toggle_button_new_with_label(c.label);
        // Joining the group before being set active lets GTK release the others when this button
        // is pressed.
        if (!buttons.empty()) gtk_toggle_button_set_group(GTK_TOGGLE_BUTTON(b), GTK_TOGGLE_BUTTON(buttons.front()));
        labelled(b, std::string(title) + ": " + c.label);
        // A value outside the list presses no button: with monitors set to "DP-1", neither "all"
        // nor "primary" is active. The state is set before the handler is connected, so it does
        // not fire for it.
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(b), current == c.value);
        // The handler cannot capture anything, since it must convert to a plain C callback, so the
        // value and key travel on the button as copies that are freed with it.
        g_object_set_data_full(G_OBJECT(b), "dw-value", g_strdup(c.value), g_free);
        g_object_set_data_full(G_OBJECT(b), "dw-key", g_strdup(key.c_str()), g_free);
        g_signal_connect(b, "toggled", G_CALLBACK(+[](GtkToggleButton* b, gpointer self) {
            // Switching within a group emits "toggled" twice, once for the button released and
            // once for the one pressed. Only the pressed one has something to save.
            if (!gtk_toggle_button_get_active(b)) return;
            static_cast<Window*>(self)->write(static_cast<const char*>(g_object_get_data(G_OBJECT(b), "dw-key")),
                                              static_cast<const char*>(g_object_get_data(G_OBJECT(b), "dw-value")));
        }), this);
        gtk_box_append(GTK_BOX(box), b);
        buttons.push_back(b);
    }
    return box;
}

// The "monitors" key holds "all", "primary" or a comma-separated list of outputs. Two toggle
// buttons cover the words and check boxes the list, so the handlers below keep the two sides from
// being active together.
void Window::build_monitors(GtkWidget* group) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    std::vector<Choice> kinds = {{"all", _("All")}, {"primary", _("The primary one")}};
    gtk_box_append(GTK_BOX(box), choices(_("Monitors"), kinds, "monitors", monitor_kind_));
    // The outputs present, and any the file names that are not.
    std::vector<std::string> names;
    GListModel* monitors = gdk_display_get_monitors(gdk_display_get_default());
    for (guint i = 0; i < g_list_model_get_n_items(monitors); ++i) {
        // g_list_model_get_item returns a new reference, dropped below once the name has been
        // copied. A monitor without a connector name gets no check box.
        GdkMonitor* m = GDK_MONITOR(g_list_model_get_item(monitors, i));
        if (const char* c = gdk_monitor_get_connector(m)) names.push_back(c);
        g_object_unref(m);
    }
    const std::string current = settings_.get("monitors");
    std::vector<std::string> chosen;
    if (current != "all" && current != "primary") {
        gchar** parts = g_strsplit(current.c_str(), ",", -1);
        for (gchar** p = parts; *p; ++p) {
            chosen.push_back(g_strstrip(*p));
            // An output that is named but unplugged still gets a ticked box. With "DP-1,HDMI-1"
            // and only DP-1 present, unticking DP-1 therefore saves "HDMI-1" rather than losing
            // it.
            if (std::find(names.begin(), names.end(), chosen.back()) == names.end()) names.push_back(chosen.back());
        }
        g_strfreev(parts);
    }
    for (const std::string& name : names) {
        GtkWidget* c = gtk_check_button_new_with_label(name.c_str());
        labelled(c, std::string(_("Monitor")) + " " + name);
        gtk_check_button_set_active(GTK_CHECK_BUTTON(c), std::find(chosen.begin(), chosen.end(), name) != chosen.end());
        g_object_set_data_full(G_OBJECT(c), "dw-name", g_strdup(name.c_str()), g_free);
        g_signal_connect(c, "toggled", G_CALLBACK(+[](GtkCheckButton*, gpointer data) {
            auto* self = static_cast<Window*>(data);
            if (self->loading_) return;
            // The list is rebuilt from the boxes, so it follows their order on screen and not the
            // order of the names in the file.
            std::string list;
            for (GtkWidget* o : self->outputs_)
                if (gtk_check_button_get_active(GTK_CHECK_BUTTON(o)))
                    join(list, ",", static_cast<const char*>(g_object_get_data(G_OBJECT(o), "dw-name")));
            // Moving the toggle buttons fires their handlers. The guard stops those from writing
            // "all" or clearing the boxes, and it must be lifted again before write(), which does
            // nothing while it is set.
            self->loading_ = true;
            for (GtkWidget* k : self->monitor_kind_)
                gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(k), list.empty() && g_str_equal(g_object_get_data(G_OBJECT(k), "dw-value"), "all"));
            self->loading_ = false;
            self->write("monitors", list.empty() ? "all" : list);
        }), this);
        gtk_box_append(GTK_BOX(box), c);
        outputs_.push_back(c);
    }
    // Connected after the handler from choices(), and GTK calls them in that order: the first
    // saves "all" or "primary", this one then unticks the boxes. The guard keeps that from saving
    // again for the boxes.
    for (GtkWidget* k : monitor_kind_)
        g_signal_connect(k, "toggled", G_CALLBACK(+[](GtkToggleButton* b, gpointer data) {
            auto* self = static_cast<Window*>(data);
            if (self->loading_ || !gtk_toggle_button_get_active(b)) return;
            self->loading_ = true;
            for (GtkWidget* o : self->outputs_) gtk_check_button_set_active(GTK_CHECK_BUTTON(o), FALSE);
            self->loading_ = false;
        }), this);
    row(group, _("Monitors"), _("Where the scene is shown; the others stay black"), box);
}

void Window::set_note() {
    std::string text;
    if (!settings_.bad.empty()) {
        text = _("These lines of the settings file were not understood; their defaults are used:");
        for (const auto& b : settings_.bad) text += "\n" + b;
    }
    gtk_label_set_text(GTK_LABEL(note_), text.c_str());
    gtk_widget_set_visible(note_, !text.empty());
}

// The one way from a widget to the file. A failure is shown but the widget keeps its new value;
// the next successful save hides the message.
void Window::write(const std::string& key, const std::string& value) {
    if (loading_) return;
    const std::string why = write_key(file_, key, value);
    gtk_label_set_text(GTK_LABEL(error_), why.empty() ? "" : (std::string(_("Not saved: ")) + why).c_str());
    gtk_widget_set_visible(error_, !why.empty());
    if (why.empty()) g_message("%s = %s", key.c_str(), value.c_str());
    // Changing the time can move it before or after the desktop's, so the subtitle and the warning
    // are worked out again, whether or not the save succeeded.
    if (key == "idle") update_idle_texts();
}

// Rewrites the subtitle of the "Start after" row from the desktop's times and shows or hides the
// warning. It reads the widgets rather than settings_, so they must exist and already hold the new
// value.
void Window::update_idle_texts() {
    const bool automatic = gtk_check_button_get_active(GTK_CHECK_BUTTON(idle_auto_));
    gtk_widget_set_sensitive(idle_spin_, !automatic && read_only_.empty());
    const double minutes = automatic ? times_.automatic() : gtk_spin_button_get_value(GTK_SPIN_BUTTON(idle_spin_));
    std::string sub;
    if (!times_.desktop.empty()) {
        // Equal times share one sentence, as when GNOME locks with no delay after blanking. The
        // exact comparison works there because adding 0 leaves the number unchanged.
        if (times_.blank_min > 0 && times_.lock_min == times_.blank_min) {
            gchar* t = g_strdup_printf(_("%s blanks and locks the screen after %s"), times_.desktop.c_str(), minutes_text(times_.blank_min).c_str());
            sub += t;
            g_free(t);
        } else if (times_.blank_min > 0) {
            gchar* t = g_strdup_printf(_("%s blanks the screen after %s"), times_.desktop.c_str(), minutes_text(times_.blank_min).c_str());
            sub += t;
            g_free(t);
        }
        // With blanking at 5 and locking at 6 this adds a second part after "; ". With no blanking
        // it stands alone, since join puts no separator before the first part.
        if (times_.lock_min > 0 && times_.lock_min != times_.blank_min) {
            gchar* t = g_strdup_printf(_("%s locks the screen after %s"), times_.desktop.c_str(), minutes_text(times_.lock_min).c_str());
            join(sub, "; ", t);
            g_free(t);
        }
        if (sub.empty()) {
            gchar* t = g_strdup_printf(_("%s neither blanks nor locks the screen"), times_.desktop.c_str());
            sub = t;
            g_free(t);
        }
    }
    if (automatic) {
        gchar* t = g_strdup_printf(_("Automatic: after %s"), minutes_text(minutes).c_str());
        join(sub, "\n", t);
        g_free(t);
    }
    adw_action_row_set_subtitle(ADW_ACTION_ROW(idle_row_), sub.c_str());
    g_debug("start after: %s", sub.c_str());
    // A tie counts as late: 5 minutes against a desktop that blanks after 5 warns. Automatic gives
    // half the earliest time, so it does not warn, and a desktop without times, where earliest()
    // is 0, does not either.
    const bool late = times_.earliest() > 0 && minutes >= times_.earliest();
    gtk_widget_set_visible(warning_, late);
}

// Sets the switch and its subtitle from what the saver reports rather than from what was last
// asked for. It is called once while the window is built and again after each attempt to switch.
void Window::refresh_status() {
    if (!can_enable_) {
        adw_action_row_set_subtitle(ADW_ACTION_ROW(watch_row_), saver_.empty() ? _("The program duskwarden was not found.")
                                                                                : _("This duskwarden cannot turn its idle watcher on or off."));
        gtk_widget_set_sensitive(watch_switch_, FALSE);
        return;
    }
    const Run status = run_saver(saver_, "--status");
    // Whether it is on and whether the watcher runs: the rest of the status is what the rows
    // below show.
    std::string shown;
    for (size_t at = 0, line = 0; at < status.out.size() && line < 2; ++line) {
        // Without a further newline find returns npos, which min turns into the end of the text;
        // at then passes the end and the loop stops.
        const size_t end = std::min(status.out.find('\n', at), status.out.size());
        join(shown, "\n", status.out.substr(at, end - at));
        at = end + 1;
    }
    adw_action_row_set_subtitle(ADW_ACTION_ROW(watch_row_), shown.c_str());
    // Setting the switch emits "state-set", which would run --enable or --disable again without
    // the guard. The old value is put back because the constructor calls this with loading_ still
    // true.
    const bool was = loading_;
    loading_ = true;
    gtk_switch_set_active(GTK_SWITCH(watch_switch_), status_says_on(status.out));
    // GTK keeps the switch's position and its state apart. Both are set, or the switch would look
    // as if a change were still pending.
    gtk_switch_set_state(GTK_SWITCH(watch_switch_), status_says_on(status.out));
    loading_ = was;
}

void Window::enable(bool on) {
    const Run r = run_saver(saver_, on ? "--enable" : "--disable");
    if (!r.ok) {
        gtk_label_set_text(GTK_LABEL(error_), (std::string(on ? _("Could not turn it on: ") : _("Could not turn it off: ")) + r.out).c_str());
        gtk_widget_set_visible(error_, TRUE);
    } else {
        gtk_widget_set_visible(error_, FALSE);
        g_message("%s", r.out.c_str());
    }
    // Also done after a failure: the switch has already moved under the user's hand, and this puts
    // it back to the real state.
    refresh_status();
}

// Runs the saver full screen without blocking the window. The button stays disabled until the
// saver ends, so a second one cannot be started from this window meanwhile.
void Window::try_now() {
    if (saver_.empty()) return;
    const char* argv[] = {saver_.c_str(), nullptr};
    GError* error = nullptr;
    // Standard error is piped so that it can be shown if the saver fails. The reference returned
    // here is released in the callback below.
    GSubprocess* p = g_subprocess_newv(argv, G_SUBPROCESS_FLAGS_STDERR_PIPE, &error);
    if (!p) {
        gtk_label_set_text(GTK_LABEL(error_), error->message);
        gtk_widget_set_visible(error_, TRUE);
        g_error_free(error);
        return;
    }
    gtk_widget_set_sensitive(try_button_, FALSE);
    gtk_button_set_label(GTK_BUTTON(try_button_), _("Running: any key ends it"));
    labelled(try_button_, _("Running: any key ends it"));
    preview_->set_paused(true);
    g_subprocess_communicate_utf8_async(p, nullptr, nullptr, +[](GObject* src, GAsyncResult* res, gpointer data) {
        auto* self = static_cast<Window*>(data);
        gchar* err = nullptr;
        g_subprocess_communicate_utf8_finish(G_SUBPROCESS(src), res, nullptr, &err, nullptr);
        // The exit status may be asked for only after a normal exit, hence the order of the two
        // tests. A saver killed by a signal counts as failed.
        const bool ok = g_subprocess_get_if_exited(G_SUBPROCESS(src)) && g_subprocess_get_exit_status(G_SUBPROCESS(src)) == 0;
        if (!ok) {
            gtk_label_set_text(GTK_LABEL(self->error_), (std::string(_("The screensaver failed: ")) + (err ? err : "")).c_str());
            gtk_widget_set_visible(self->error_, TRUE);
        }
        g_free(err);
        g_object_unref(src);
        self->preview_->set_paused(false);
        gtk_widget_set_sensitive(self->try_button_, TRUE);
        gtk_button_set_label(GTK_BUTTON(self->try_button_), _("_Try It Now"));
        // GTK's label relation comes back with the new button text, so the spoken name is set
        // again, without the mnemonic's underscore.
        labelled(self->try_button_, _("Try It Now"));
        gtk_window_present(GTK_WINDOW(self->window_));
    }, this);
}

Window::Window(GtkApplication* app) {
    file_ = user_file();
    // The values shown merge the system defaults with the user's file, while changes go to file_,
    // the user's own.
    settings_ = read_settings(search_files());
    times_ = read_desktop_times();
    saver_ = saver_program();
    read_only_ = cannot_write(file_);
    // Asks the saver itself whether it knows --enable by looking for the word in its help text.
    // The exit status is not considered.
    if (!saver_.empty()) can_enable_ = run_saver(saver_, "--help").out.find("--enable") != std::string::npos;

    window_ = adw_application_window_new(app);
    gtk_window_set_title(GTK_WINDOW(window_), _("Duskwarden"));
    gtk_window_set_default_size(GTK_WINDOW(window_), 640, 860);
    GtkWidget* outer = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    adw_application_window_set_content(ADW_APPLICATION_WINDOW(window_), outer);
    gtk_box_append(GTK_BOX(outer), adw_header_bar_new());
    GtkWidget* scroll = gtk_scrolled_window_new();
    gtk_widget_set_vexpand(scroll, TRUE);
    // No horizontal scrolling: labels wrap to the width available and the page scrolls vertically
    // when it is taller than the window.
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_box_append(GTK_BOX(outer), scroll);
    GtkWidget* clamp = adw_clamp_new();
    adw_clamp_set_maximum_size(ADW_CLAMP(clamp), 640);
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroll), clamp);
    GtkWidget* page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 18);
    for (auto margin : {gtk_widget_set_margin_top, gtk_widget_set_margin_bottom, gtk_widget_set_margin_start, gtk_widget_set_margin_end})
        margin(page, 18);
    adw_clamp_set_child(ADW_CLAMP(clamp), page);

    const std::string plate = beside_or_in("plate.png", DW_PAINTING_DIR);
    if (!plate.empty()) {
        preview_ = std::make_unique<Preview>(plate);
        GtkWidget* p = preview_->widget();
        gtk_widget_set_halign(p, GTK_ALIGN_CENTER);
        gtk_accessible_update_property(GTK_ACCESSIBLE(p), GTK_ACCESSIBLE_PROPERTY_LABEL, _("Preview"), -1);
        gtk_box_append(GTK_BOX(page), p);
    } else {
        gtk_box_append(GTK_BOX(page), gtk_label_new(_("The painting plate.png was not found: no preview.")));
    }

    note_ = gtk_label_new("");
    error_ = gtk_label_new("");
    for (GtkWidget* l : {note_, error_}) {
        gtk_label_set_wrap(GTK_LABEL(l), TRUE);
        gtk_label_set_xalign(GTK_LABEL(l), 0);
        // Hidden until there is something to say, so that the empty labels take up no space on the
        // page.
        gtk_widget_set_visible(l, FALSE);
        gtk_box_append(GTK_BOX(page), l);
    }
    gtk_widget_add_css_class(note_, "warning");
    gtk_widget_add_css_class(error_, "error");
    set_note();
    if (!read_only_.empty()) {
        gtk_label_set_text(GTK_LABEL(error_), (std::string(_("The settings cannot be changed: ")) + read_only_).c_str());
        gtk_widget_set_visible(error_, TRUE);
    }

    // The watcher: not part of the file, so it stays usable when the file is read-only.
    GtkWidget* watch = adw_preferences_group_new();
    gtk_box_append(GTK_BOX(page), watch);
    watch_switch_ = gtk_switch_new();
    labelled(watch_switch_, _("Start the screensaver when idle"));
    watch_row_ = row(watch, _("Start the screensaver when idle"), nullptr, watch_switch_);
    adw_action_row_set_activatable_widget(ADW_ACTION_ROW(watch_row_), watch_switch_);
    adw_action_row_set_subtitle_lines(ADW_ACTION_ROW(watch_row_), 4);
    g_signal_connect(watch_switch_, "state-set", G_CALLBACK(+[](GtkSwitch*, gboolean on, gpointer data) -> gboolean {
        auto* self = static_cast<Window*>(data);
        // Returning FALSE lets GTK's default handler bring the state in line with the position,
        // which is what refresh_status wants when it moves the switch.
        if (self->loading_) return FALSE;
        self->enable(on);
        return TRUE;  // the state is set from --status afterwards
    }), this);
    try_button_ = gtk_button_new_with_mnemonic(_("_Try It Now"));
    labelled(try_button_, _("Try It Now"));
    g_signal_connect_swapped(try_button_, "clicked", G_CALLBACK(+[](gpointer self) { static_cast<Window*>(self)->try_now(); }), this);
    row(watch, _("Try the screensaver"), _("Full screen until a key, a click or a mouse move"), try_button_);
    gtk_widget_set_sensitive(try_button_, !saver_.empty());

    prefs_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 18);
    gtk_box_append(GTK_BOX(page), prefs_);
    GtkWidget* when = adw_preferences_group_new();
    gtk_box_append(GTK_BOX(prefs_), when);
    GtkWidget* idle_box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    idle_auto_ = gtk_check_button_new_with_mnemonic(_("_Automatic"));
    labelled(idle_auto_, _("Start after: automatic"));
    // From half a minute to 1440 minutes, which is 24 hours, in steps of 30 seconds; one decimal
    // is enough to show the halves.
    idle_spin_ = gtk_spin_button_new_with_range(0.5, 1440, 0.5);
    gtk_spin_button_set_digits(GTK_SPIN_BUTTON(idle_spin_), 1);
    labelled(idle_spin_, _("Start after, in minutes"));
    const std::string idle = settings_.get("idle");
    gtk_check_button_set_active(GTK_CHECK_BUTTON(idle_auto_), idle == "auto");
    // In automatic mode the disabled box shows the automatic time rounded to its half-minute step:
    // 1.25 doubles to 2.5, rounds to 3 and gives 1.5. A stored number is parsed with a decimal
    // point in any locale.
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(idle_spin_), idle == "auto" ? std::round(times_.automatic() * 2) / 2 : g_ascii_strtod(idle.c_str(), nullptr));
    gtk_box_append(GTK_BOX(idle_box), idle_auto_);
    gtk_box_append(GTK_BOX(idle_box), idle_spin_);
    gtk_box_append(GTK_BOX(idle_box), gtk_label_new(_("minutes")));
    idle_row_ = row(when, _("Start after"), nullptr, idle_box);
    adw_action_row_set_subtitle_lines(ADW_ACTION_ROW(idle_row_), 3);
    g_signal_connect(idle_auto_, "toggled", G_CALLBACK(+[](GtkCheckButton* c, gpointer data) {
        auto* self = static_cast<Window*>(data);
        // Called before write() as well, because write() returns early while loading and the spin
        // button's sensitivity must follow the check box.
        self->update_idle_texts();
        self->write("idle", gtk_check_button_get_active(c) ? "auto" : number_text(gtk_spin_button_get_value(GTK_SPIN_BUTTON(self->idle_spin_))));
    }), this);
    g_signal_connect(idle_spin_, "value-changed", G_CALLBACK(+[](GtkSpinButton* s, gpointer data) {
        auto* self = static_cast<Window*>(data);
        // While automatic is on the file holds "auto", and a change of the number must not replace
        // it. The number is saved when automatic is turned off.
        if (gtk_check_button_get_active(GTK_CHECK_BUTTON(self->idle_auto_))) return;
        self->write("idle", number_text(gtk_spin_button_get_value(s)));
    }), this);

    GtkWidget* warn_box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    GtkWidget* warn_label = gtk_label_new(_("The desktop blanks or locks the screen first, so the screensaver would not be seen. "
                                            "Choose a shorter time here, or a longer one in the desktop's settings."));
    gtk_label_set_wrap(GTK_LABEL(warn_label), TRUE);
    gtk_label_set_xalign(GTK_LABEL(warn_label), 0);
    gtk_widget_set_hexpand(warn_label, TRUE);
    gtk_widget_add_css_class(warn_label, "warning");
    gtk_box_append(GTK_BOX(warn_box), warn_label);
    if (!times_.settings_command.empty()) {
        GtkWidget* open = gtk_button_new_with_mnemonic(_("_Desktop Settings"));
        gtk_widget_set_valign(open, GTK_ALIGN_CENTER);
        g_object_set_data_full(G_OBJECT(open), "dw-command", g_strdup(times_.settings_command.c_str()), g_free);
        g_signal_connect(open, "clicked", G_CALLBACK(+[](GtkButton* b, gpointer) {
            // The command line is split into arguments by shell quoting rules but not run by a
            // shell, so "gnome-control-center power" starts the program with one argument.
            g_spawn_command_line_async(static_cast<const char*>(g_object_get_data(G_OBJECT(b), "dw-command")), nullptr);
        }), nullptr);
        gtk_box_append(GTK_BOX(warn_box), open);
    }
    // Its visibility is decided by update_idle_texts, at the end of the constructor and after
    // later changes of the time.
    warning_ = warn_box;
    gtk_box_append(GTK_BOX(prefs_), warning_);

    GtkWidget* how = adw_preferences_group_new();
    adw_preferences_group_set_title(ADW_PREFERENCES_GROUP(how), _("How it runs"));
    gtk_box_append(GTK_BOX(prefs_), how);
    fps_spin_ = gtk_spin_button_new_with_range(1, 30, 1);
    labelled(fps_spin_, _("Frame rate, frames a second"));
    // GTK clamps the number to the range 1 to 30.
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(fps_spin_), std::atoi(settings_.get("fps").c_str()));
    g_signal_connect(fps_spin_, "value-changed", G_CALLBACK(+[](GtkSpinButton* s, gpointer self) {
        static_cast<Window*>(self)->write("fps", std::to_string(gtk_spin_button_get_value_as_int(s)));
    }), this);
    row(how, _("Frame rate"), _("Frames a second at most"), fps_spin_);
    // The same three values serve two keys, one for running on battery and one for the power saver
    // profile; "15" is stored as text like the others.
    const std::vector<Choice> power = {{"full", _("Full rate")}, {"15", _("15 a second")}, {"blank", _("Blank")}};
    row(how, _("On battery"), nullptr, choices(_("On battery"), power, "on-battery", battery_));
    row(how, _("In power saver"), nullptr, choices(_("In power saver"), power, "power-saver", saver_profile_));
    build_monitors(how);
    const std::vector<Choice> motion = {{"auto", _("Follow the desktop")}, {"on", _("On")}, {"off", _("Off")}};
    row(how, _("Reduced motion"), _("Less movement: the zoom and the figures rest"), choices(_("Reduced motion"), motion, "reduced-motion", motion_));

    lock_entry_ = gtk_entry_new();
    // Filled before "changed" is connected, so showing the stored command does not count as an
    // edit.
    gtk_editable_set_text(GTK_EDITABLE(lock_entry_), settings_.get("lock-command").c_str());
    gtk_widget_set_hexpand(lock_entry_, TRUE);
    labelled(lock_entry_, _("Lock afterwards: command"));
    std::string found;
    // The lockers found on PATH are offered as a hint in the placeholder and the subtitle. None is
    // put into the file unless the user types it.
    for (const char* locker : {"swaylock", "i3lock", "slock", "xsecurelock", "xlock"}) {
        gchar* p = g_find_program_in_path(locker);
        if (p) join(found, ", ", locker);
        g_free(p);
    }
    gtk_entry_set_placeholder_text(GTK_ENTRY(lock_entry_), found.empty() ? _("none") : found.c_str());
    g_signal_connect(lock_entry_, "changed", G_CALLBACK(+[](GtkEditable* e, gpointer self) {
        // "changed" fires with each edit, so the command is saved as it is typed and partly typed
        // text reaches the file too.
        static_cast<Window*>(self)->write("lock-command", gtk_editable_get_text(e));
    }), this);
    std::string lock_sub = _("A command run after the screensaver ends; empty: none");
    if (!found.empty()) lock_sub += std::string("\n") + _("Found: ") + found;
    GtkWidget* lock_row = row(how, _("Lock afterwards"), lock_sub.c_str(), lock_entry_);
    adw_action_row_set_subtitle_lines(ADW_ACTION_ROW(lock_row), 2);

    gtk_widget_set_sensitive(prefs_, read_only_.empty());
    // These two need the widgets above and run while loading_ is still true. It is cleared only
    // after them, and from then on changes by the user are saved.
    update_idle_texts();
    refresh_status();
    loading_ = false;
    // Hands this object to the GTK window, which deletes it when it is finalized; nothing else may
    // delete it.
    g_object_set_data_full(G_OBJECT(window_), "dw-window", this, +[](gpointer w) { delete static_cast<Window*>(w); });
    gtk_window_present(GTK_WINDOW(window_));
}

}  // namespace
}  // namespace dwset

int main(int argc, char** argv) {
    // The window is small and its one moving part is a picture GTK only copies: GTK's own
    // software drawing does that at a fraction of the CPU that GL costs where GL is software
    // (llvmpipe: 267 % of a core against 28 % on Xvfb). GSK_RENDERER set by the user wins.
    g_setenv("GSK_RENDERER", "cairo", FALSE);
    // Takes the language from the environment; without it gettext would return the untranslated
    // strings. The catalogue is asked for in UTF-8 below because GTK expects its text in that
    // encoding.
    setlocale(LC_ALL, "");
    bindtextdomain("duskwarden", DW_LOCALEDIR);
    bind_textdomain_codeset("duskwarden", "UTF-8");
    textdomain("duskwarden");
    // Two windows may be open at once (each re-reads the file before it writes).
    // No application id: the program's name is the one the desktop entry and icon carry.
    g_set_prgname("duskwarden-settings");
    gtk_window_set_default_icon_name("duskwarden-settings");
    AdwApplication* app = adw_application_new(nullptr, G_APPLICATION_NON_UNIQUE);
    // The pointer is not kept, as the object is deleted together with its window. Closing the last
    // window ends g_application_run.
    g_signal_connect(app, "activate", G_CALLBACK(+[](GtkApplication* a, gpointer) { new dwset::Window(a); }), nullptr);
    const int status = g_application_run(G_APPLICATION(app), argc, argv);
    g_object_unref(app);
    return status;
}
