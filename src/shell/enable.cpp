// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
#include "shell/enable.hpp"

#include "desktop/bus/battery.hpp"
#include "desktop/bus/desktop_times.hpp"
#include "desktop/x11/x_server_saver.hpp"
#include "shell/driver_plan.hpp"
#include "shell/open_display.hpp"

#include "raster/image_files.hpp"
#include "base/process.hpp"
#include "shell/motion_choice.hpp"
#include "shell/settings.hpp"
#include "shell/xscreensaver_file.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <strings.h>
#include <unistd.h>

#include <systemd/sd-bus.h>

#include <algorithm>
#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace dw {
namespace {

// JOURNAL spells this unit name out again, so the two must change together. A unit that an earlier
// --enable turned on keeps the old name, and --disable would then ask systemctl for one that does
// not match.
constexpr const char* UNIT = "duskwarden-idle.service";
constexpr const char* JOURNAL = "journalctl --user -u duskwarden-idle.service";
// The one theme id given to both MATE's and Xfce's theme lists.
constexpr const char* THEME = "screensavers-duskwarden";
constexpr const char* APP_DEFAULTS = "/etc/X11/app-defaults/XScreenSaver";

// Takes the variable when its value starts with a slash. Unset, empty and relative values all give
// the fallback: XDG_CONFIG_HOME=conf is ignored and ~/.config used.
std::string env_or(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return v && v[0] == '/' ? std::string(v) : fallback;
}
// An empty HOME counts as unset. Throwing here keeps the paths built from it from starting at the
// root folder.
std::string home() {
    const char* h = std::getenv("HOME");
    if (!h || !*h) throw Failure("HOME is not set: no place for the user's settings");
    return h;
}
// The fallback is built before env_or looks at the variable, so HOME must be set even where
// XDG_CONFIG_HOME is given. The same holds for state_file().
std::string config_home() { return env_or("XDG_CONFIG_HOME", home() + "/.config"); }
std::string state_file() { return env_or("XDG_STATE_HOME", home() + "/.local/state") + "/duskwarden/enabled"; }
std::string shown(const std::string& path) { return shown_path(path, std::getenv("HOME")); }

// A file that is missing or cannot be read gives "", not an error. read_state() relies on this to
// mean "not enabled", and env_of() to mean "unset". Binary mode and a string result keep the NUL
// bytes that /proc files use as separators.
std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Replaces the whole file or throws Failure, leaving the old contents in place. The temporary name
// is in the same folder because rename() replaces a file in one step only within one filesystem.
void write_file(const std::string& path, const std::string& text) {
    std::error_code ec;
    // The error is not looked at here: without the folder the write below fails and reports the
    // path.
    fs::create_directories(fs::path(path).parent_path(), ec);
    // Written beside and moved into place, so a reader never sees half a file.
    const std::string tmp = path + ".duskwarden-new";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        f << text;
        // Flushed while the stream is still open, so a full disk or a file that could not be
        // opened is noticed before the rename touches the old file.
        if (!f.flush()) throw Failure("cannot write " + shown(path));
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) throw Failure("cannot write " + shown(path) + ": " + std::strerror(errno));
}

struct Ran {
    // Stays -1 when the program could not be started or waited for. Otherwise it is the exit
    // status, or 128 plus the signal number: 143 for a program ended by SIGTERM (15).
    int status = -1;
    std::string out;
};

// argv run with its output read; its errors go nowhere. Status 127 when it is not there.
Ran run(const std::vector<std::string>& argv) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        // Input comes from /dev/null too, so a tool that asks a question reads end of file instead
        // of waiting at the terminal.
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 2);
        close(fds[0]);
        std::vector<char*> a;
        // execvp wants pointers to non-const char. They point into argv's strings, which stay
        // alive in the child until the exec, and the list must end with a null pointer.
        for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
        a.push_back(nullptr);
        execvp(a[0], a.data());
        // _exit rather than exit: the child holds a copy of the parent's unflushed output and exit
        // handlers, which must not run twice.
        _exit(127);
    }
    // The parent's copy of the write end has to go first. While it is open, the read loop below
    // would never see end of file.
    close(fds[1]);
    Ran r;
    char buf[4096];
    // Read to the end before waiting: a program that writes more than the pipe holds would block,
    // and a waitpid() placed first would then wait for ever.
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) r.out.append(buf, size_t(n));
    close(fds[0]);
    int st = 0;
    // After a failed fork pid is -1, the read loop has ended at once, and the status keeps its -1.
    if (pid > 0 && waitpid(pid, &st, 0) == pid) r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    while (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
    return r;
}

// Looks along PATH as execvp does for a bare name, except that empty entries are passed over. An
// unset PATH finds nothing.
bool on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream in(path ? path : "");
    for (std::string d; std::getline(in, d, ':');)
        if (!d.empty() && access((d + "/" + name).c_str(), X_OK) == 0) return true;
    return false;
}

// This user's processes whose command line passes test.
std::vector<pid_t> own_processes(const std::function<bool(const std::vector<std::string>&, const std::string&)>& test) {
    std::vector<pid_t> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename();
        // Process folders have names made of digits alone; this passes over entries such as "self"
        // and "meminfo".
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        struct stat st{};
        // A process may end between the listing and this stat, in which case it is left out. This
        // process is left out as well, so a running --status or --disable does not find itself.
        if (stat(e.path().c_str(), &st) != 0 || st.st_uid != getuid() || pid_t(std::stol(name)) == getpid()) continue;
        std::vector<std::string> args;
        // The kernel gives the arguments separated by NUL bytes. "duskwarden\0--idle\0" becomes
        // two entries; a process with no command line gives an empty list, which test must be
        // ready for.
        std::stringstream raw(slurp(e.path() / "cmdline"));
        for (std::string a; std::getline(raw, a, '\0');) args.push_back(a);
        std::string comm = slurp(e.path() / "comm");
        if (!comm.empty() && comm.back() == '\n') comm.pop_back();
        if (test(args, comm)) out.push_back(pid_t(std::stol(name)));
    }
    return out;
}

// XScreenSaver's daemon marks a window of its own among the root's children (older versions the
// root window itself), as xscreensaver-command finds it.
bool xscreensaver_running() {
    // XOpenDisplay(nullptr) takes its display from DISPLAY. Without one, or with no server
    // answering, the answer is simply no.
    Display* dpy = std::getenv("DISPLAY") ? XOpenDisplay(nullptr) : nullptr;
    if (!dpy) return false;
    bool found = false;
    // With True the atom is looked up but not created. If no client has ever made it, no window
    // can carry the property, and the search is skipped.
    if (const Atom version = XInternAtom(dpy, "_SCREENSAVER_VERSION", True); version != None) {
        auto marked = [&](Window w) {
            Atom type = None;
            int format = 0;
            unsigned long n = 0, after = 0;
            unsigned char* data = nullptr;
            // The call returns Success even for a window without the property, so the type has to
            // be checked too: it is None in that case.
            const bool has = XGetWindowProperty(dpy, w, version, 0, 64, False, XA_STRING, &type, &format, &n, &after, &data) == Success &&
                             type == XA_STRING;
            if (data) XFree(data);
            return has;
        };
        const Window root = DefaultRootWindow(dpy);
        // The root is tried first; its children are listed only when it has no mark.
        found = marked(root);
        Window parent = 0, unused = 0;
        Window* kids = nullptr;
        unsigned int count = 0;
        if (!found && XQueryTree(dpy, root, &unused, &parent, &kids, &count)) {
            for (unsigned int i = 0; i < count && !found; ++i) found = marked(kids[i]);
            if (kids) XFree(kids);
        }
    }
    XCloseDisplay(dpy);
    return found;
}

// A variable's value in the environment of process pid ("" when unset or unreadable).
std::string env_of(pid_t pid, const std::string& name) {
    // This is the environment the process was started with; what it changed in it later may not
    // show here.
    std::stringstream raw(slurp("/proc/" + std::to_string(pid) + "/environ"));
    // The name is compared together with its "=", at the start of the entry, so asking for DISPLAY
    // does not match WAYLAND_DISPLAY=wayland-0.
    for (std::string e; std::getline(raw, e, '\0');)
        if (e.rfind(name + "=", 0) == 0) return e.substr(name.size() + 1);
    return {};
}

// The idle watchers of this user that watch this session's displays.
std::vector<pid_t> watchers() {
    // Unset and empty are treated alike here, as env_of() cannot tell them apart for the other
    // process either.
    const char* d = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    const std::string display = d ? d : "", wayland = w ? w : "";
    // First pass: by command line. The program's file name must be duskwarden, whatever its
    // folder, and one of its arguments --idle or --idle=N in any mix of case.
    auto ours = own_processes([](const std::vector<std::string>& args, const std::string&) {
        // The empty check must come first: args[0] and args.begin() + 1 below need at least one
        // entry.
        if (args.empty() || fs::path(args[0]).filename() != "duskwarden") return false;
        return std::any_of(args.begin() + 1, args.end(), [](std::string a) {
            std::transform(a.begin(), a.end(), a.begin(), [](unsigned char c) { return char(std::tolower(c)); });
            return a == "--idle" || a.rfind("--idle=", 0) == 0;
        });
    });
    // A Wayland display is its socket: the same name in another runtime folder is another
    // session's (each nested or second session has its own wayland-0).
    auto socket = [](const std::string& name, const std::string& runtime) {
        // wayland-0 with runtime folder /run/user/1000 becomes /run/user/1000/wayland-0. An
        // absolute name already is the socket's path, and an empty one stays empty so that two
        // X11-only processes compare equal.
        return name.empty() || name.front() == '/' ? name : runtime + "/" + name;
    };
    const char* r = std::getenv("XDG_RUNTIME_DIR");
    const std::string runtime = r ? r : "";
    // Second pass: by session. Both the X display and the Wayland socket must match, so a watcher
    // in the user's other session is neither reported nor stopped.
    std::erase_if(ours, [&](pid_t p) {
        return env_of(p, "DISPLAY") != display ||
               socket(env_of(p, "WAYLAND_DISPLAY"), env_of(p, "XDG_RUNTIME_DIR")) != socket(wayland, runtime);
    });
    return ours;
}

// XDG_CURRENT_DESKTOP is a list parted by colons: in "ubuntu:GNOME" either name matches, in any
// case, but only as a whole part.
bool desktop_is(const char* name) {
    const char* d = std::getenv("XDG_CURRENT_DESKTOP");
    if (!d) return false;
    std::stringstream in(d);
    for (std::string part; std::getline(in, part, ':');)
        if (strcasecmp(part.c_str(), name) == 0) return true;
    return false;
}

// Having systemctl is not enough: the command has to reach the user's own service manager, and it
// fails where none is running.
bool systemd_user_session() { return on_path("systemctl") && run({"systemctl", "--user", "show-environment"}).status == 0; }

enum class Kind { Systemd, Autostart, XScreenSaver, Mate, Xfce };
// These words are what the state file holds, and describe(), run_disable() and run_status()
// compare against them as plain text. Changing one leaves a state saved earlier without a match.
// Each Kind needs an entry, since run_enable() looks it up with at(), which throws for a missing
// one.
const std::map<Kind, std::string> KIND_NAMES = {
    {Kind::Systemd, "systemd"}, {Kind::Autostart, "autostart"}, {Kind::XScreenSaver, "xscreensaver"}, {Kind::Mate, "mate"}, {Kind::Xfce, "xfce"}};

// Where the desktop runs a screensaver of its own, Duskwarden becomes its saver; elsewhere the
// idle watcher runs, as a user unit where systemd manages the session.
Kind session_kind() {
    // The order decides. A running XScreenSaver daemon wins over the desktop's name, and the
    // desktop's own saver wins over systemd; the autostart entry is what is left when nothing else
    // fits.
    if (xscreensaver_running()) return Kind::XScreenSaver;
    if (desktop_is("MATE") && on_path("gsettings")) return Kind::Mate;
    if (desktop_is("XFCE") && on_path("xfconf-query") && on_path("xfce4-screensaver")) return Kind::Xfce;
    if (systemd_user_session()) return Kind::Systemd;
    return Kind::Autostart;
}

using State = std::map<std::string, std::string>;

// An empty result means that nothing is enabled. Lines are split at the first "=", so a value may
// hold more of them, and the heading line is passed over because it has none.
State read_state() {
    State s;
    std::istringstream in(slurp(state_file()));
    for (std::string line; std::getline(in, line);)
        if (const auto eq = line.find('='); eq != std::string::npos) s[line.substr(0, eq)] = line.substr(eq + 1);
    return s;
}

// One key=value per line, so no value may hold a line break; xfconf_get() joins its arrays with
// commas for this reason.
void write_state(const State& s) {
    std::string text = "# What duskwarden --enable did, for duskwarden --disable to undo.\n";
    for (const auto& [k, v] : s) text += k + "=" + v + "\n";
    write_file(state_file(), text);
}

// A bare name stands in when the program's own path is not known, leaving it to PATH where the
// reader of the line searches it.
std::string program() {
    const std::string p = program_path();
    return p.empty() ? "duskwarden" : p;
}

// A desktop entry's Exec value: the path quoted where it needs it.
std::string exec_word(const std::string& s) {
    // /usr/bin/duskwarden passes unchanged, /opt/my apps/duskwarden comes back in double quotes,
    // and /opt/a$b/duskwarden becomes "/opt/a\$b/duskwarden": the dollar alone already calls for
    // quotes.
    if (s.find_first_of(" \t\"'\\$`") == std::string::npos) return s;
    std::string q = "\"";
    for (char c : s) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') q += '\\';
        q += c;
    }
    return q + "\"";
}

// Besides "kind", the state must hold the path its kind saved: "autostart" or "file". at() throws
// std::out_of_range without it.
std::string describe(const State& s) {
    const std::string kind = s.count("kind") ? s.at("kind") : "";
    if (kind == "systemd") return "the systemd user unit " + std::string(UNIT) + " is enabled and running";
    if (kind == "autostart") return "the idle watcher starts at every login (" + shown(s.at("autostart")) + ")";
    if (kind == "xscreensaver") return "XScreenSaver shows Duskwarden (" + shown(s.at("file")) + ")";
    if (kind == "mate") return "MATE's screensaver shows Duskwarden (org.mate.screensaver themes)";
    if (kind == "xfce") return "Xfce's screensaver shows Duskwarden (xfce4-screensaver /saver/themes/list)";
    return "unknown (" + state_file() + ")";
}

std::string trim(const std::string& s) {
    // Text of nothing but blanks returns early; past this point both searches are sure to find a
    // character.
    const auto a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

void say_how_to_undo() { std::cout << "To undo: duskwarden --disable\n"; }

int enable_systemd(State& s) {
    // Installed, the unit comes with the package; a program run from elsewhere gets one of the
    // user's own that names it.
    if (run({"systemctl", "--user", "cat", UNIT}).status != 0) {
        // The user's unit folder, which systemctl --user searches.
        const std::string path = config_home() + "/systemd/user/" + UNIT;
        write_file(path, "[Unit]\nDescription=Duskwarden screensaver when the desktop has been idle\n"
                         "PartOf=graphical-session.target\nAfter=graphical-session.target\n"
                         "StartLimitIntervalSec=120\nStartLimitBurst=5\n\n[Service]\nExecStart=" +
                             exec_word(program()) + " --idle\nRestart=on-failure\nRestartSec=5\n\n"
                             "[Install]\nWantedBy=graphical-session.target\n");
        // Recorded only when the file was written here: run_disable() removes the file this key
        // names, and a unit that came with the package has no such key.
        s["unit"] = path;
        // The manager does not know the new file until it has read its units again; the enable
        // below needs it.
        run({"systemctl", "--user", "daemon-reload"});
        std::cout << "Wrote " << shown(path) << ".\n";
    }
    // "enable" makes it start with later sessions and "--now" starts it in this one. Success here
    // is what lets describe() say both.
    if (run({"systemctl", "--user", "enable", "--now", UNIT}).status != 0)
        throw Failure(std::string("systemctl --user enable --now ") + UNIT + " failed; " + JOURNAL + " may say why");
    std::cout << "Enabled and started the systemd user unit " << UNIT << " (systemctl --user enable --now " << UNIT << ").\n"
              << "Its log: " << JOURNAL << "\n";
    return 0;
}

int enable_autostart(State& s) {
    const std::string path = config_home() + "/autostart/duskwarden-idle.desktop";
    write_file(path, "[Desktop Entry]\nType=Application\nName=Duskwarden idle watcher\n"
                     "Comment=Shows the Duskwarden screensaver when the desktop has been idle.\nExec=" +
                         exec_word(program()) + " --idle\nTerminal=false\nNoDisplay=true\nX-GNOME-Autostart-enabled=true\n");
    // run_disable() removes the file by this path, so it still finds it if XDG_CONFIG_HOME has
    // changed by then.
    s["autostart"] = path;
    std::cout << "Wrote " << shown(path) << ": the idle watcher starts at every login.\n";
    // And now, in this session, where there is a desktop to watch and no watcher yet.
    const bool desktop = (std::getenv("DISPLAY") && *std::getenv("DISPLAY")) || (std::getenv("WAYLAND_DISPLAY") && *std::getenv("WAYLAND_DISPLAY"));
    if (desktop && watchers().empty()) {
        const std::string log = fs::path(state_file()).parent_path() / "idle.log";
        std::error_code ec;
        // The state file is written after this function returns, so on a first run its folder may
        // not exist yet for the log.
        fs::create_directories(fs::path(log).parent_path(), ec);
        const pid_t pid = fork();
        if (pid == 0) {
            // A session of its own detaches the watcher from this terminal, so closing the
            // terminal does not end it.
            setsid();
            const int in = open("/dev/null", O_RDONLY);
            // The close-on-exec flag belongs to this descriptor alone. The copies that dup2 makes
            // as 1 and 2 do not carry it, so the watcher keeps its log and nothing more.
            const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            dup2(in, 0);
            if (out >= 0) dup2(out, 1), dup2(out, 2);
            const std::string exe = program();
            execl(exe.c_str(), "duskwarden", "--idle", static_cast<char*>(nullptr));
            _exit(127);
        }
        if (pid > 0) {
            // Kept for run_disable(), which checks that the number still belongs to a watcher
            // before it sends a signal.
            s["pid"] = std::to_string(pid);
            std::cout << "Started the idle watcher now (process " << pid << "); its messages go to " << shown(log) << ".\n";
        }
    }
    std::cout << "At login its messages go where the session's go (often ~/.xsession-errors).\n";
    return 0;
}

// The hack as XScreenSaver runs it: by name where it finds it there, else by its path.
std::string our_command() {
    std::string command = "duskwarden";
    const std::string self = program_path();
    // The plain name is enough when a copy sits in one of XScreenSaver's hack folders or this
    // program is in a usual program folder. Run from /opt/dw/duskwarden with no such copy, the
    // command is "/opt/dw/duskwarden --root".
    if (access("/usr/libexec/xscreensaver/duskwarden", X_OK) != 0 && access("/usr/lib/xscreensaver/duskwarden", X_OK) != 0 && !self.empty() &&
        self != "/usr/bin/duskwarden" && self != "/usr/local/bin/duskwarden" && self != "/usr/games/duskwarden")
        command = self;
    return command + " --root";
}

int enable_xscreensaver(State& s) {
    const std::string path = home() + "/.xscreensaver";
    // Looked at before the file is written, as afterwards it exists in either case.
    const bool existed = access(path.c_str(), F_OK) == 0;
    std::string mode, selected;
    // mode and selected receive the choice the file had before, which run_disable() hands back to
    // xscreensaver_without_duskwarden().
    const std::string text = xscreensaver_with_duskwarden(existed ? slurp(path) : "", slurp(APP_DEFAULTS), our_command(), mode, selected);
    write_file(path, text);
    s["file"] = path;
    // Decides how --disable undoes this: "1" removes the whole file, "0" edits Duskwarden out of
    // it and keeps the rest.
    s["created"] = existed ? "0" : "1";
    s["mode"] = mode;
    s["selected"] = selected;
    std::cout << (existed ? "Added Duskwarden to the programs list in " : "Wrote ") << shown(path)
              << (existed ? "" : " from the system's list of hacks, with Duskwarden added,") << " and chose it (mode one).\n"
              << "XScreenSaver reads the file again by itself; its settings: xscreensaver-settings\n";
    return 0;
}

// The text is in GVariant form, such as 'single' with its quotes, which "gsettings set" accepts
// back unchanged. A failed call usually leaves "", which run_disable() answers with a reset.
std::string gsettings_get(const char* schema, const char* key) { return run({"gsettings", "get", schema, key}).out; }

int enable_mate(State& s) {
    // Both old values are read before either is set; read later they would be Duskwarden's own.
    s["mode"] = gsettings_get("org.mate.screensaver", "mode");
    s["themes"] = gsettings_get("org.mate.screensaver", "themes");
    // The key is a list of strings, so the argument is written as one:
    // ['screensavers-duskwarden'].
    if (run({"gsettings", "set", "org.mate.screensaver", "themes", std::string("['") + THEME + "']"}).status != 0 ||
        run({"gsettings", "set", "org.mate.screensaver", "mode", "single"}).status != 0)
        throw Failure("gsettings could not set MATE's screensaver (org.mate.screensaver)");
    std::cout << "Set MATE's screensaver to Duskwarden alone (gsettings org.mate.screensaver themes, mode single).\n";
    return 0;
}

// xfconf-query on xfce4-screensaver's channel.
Ran xfconf(std::vector<std::string> more) {
    std::vector<std::string> a = {"xfconf-query", "-c", "xfce4-screensaver"};
    a.insert(a.end(), more.begin(), more.end());
    return run(a);
}

// A property's value kept on one line: "" where it is not set, "value:V", or "array:A,B" (theme
// ids hold no commas).
std::string xfconf_get(const std::string& prop) {
    const Ran r = xfconf({"-p", prop});
    // The query fails for a property that is not set. The "value:" prefix below keeps that apart
    // from one set to an empty string.
    if (r.status != 0) return {};
    if (r.out.rfind("Value is an array", 0) != 0) return "value:" + r.out;
    std::string items;
    // The items follow the heading line. A heading of two items, a blank line, then a and b gives
    // "array:a,b"; a heading with no line after it gives "array:".
    std::istringstream in(r.out.substr(r.out.find('\n') == std::string::npos ? r.out.size() : r.out.find('\n') + 1));
    for (std::string l; std::getline(in, l);)
        if (!trim(l).empty()) items += (items.empty() ? "" : ",") + trim(l);
    return "array:" + items;
}

// Undoes xfconf_get(): kept must be text that it returned. type matters for single values; array
// items are written back as strings.
void xfconf_put(const std::string& prop, const std::string& kept, const char* type) {
    if (kept.empty()) {
        // It was not set before, so it is reset rather than given an empty value.
        xfconf({"-p", prop, "-r"});
    } else if (kept.rfind("value:", 0) == 0) {
        // Both prefixes, "value:" and "array:", are six characters long, hence substr(6) here and
        // below. "-n" creates the property if it is gone, which also needs the type.
        xfconf({"-p", prop, "-n", "-t", type, "-s", kept.substr(6)});
    } else {
        std::vector<std::string> a = {"-p", prop, "-n", "-a"};
        std::stringstream items(kept.substr(6));
        for (std::string item; std::getline(items, item, ',');) a.insert(a.end(), {"-t", "string", "-s", item});
        xfconf(a);
    }
}

int enable_xfce(State& s) {
    // Saved before the settings below replace them, in the form xfconf_put() takes back.
    s["mode"] = xfconf_get("/saver/mode");
    s["themes"] = xfconf_get("/saver/themes/list");
    // Mode 2: one theme, the one the list names.
    if (xfconf({"-p", "/saver/mode", "-n", "-t", "int", "-s", "2"}).status != 0 ||
        xfconf({"-p", "/saver/themes/list", "-n", "-a", "-t", "string", "-s", THEME}).status != 0)
        throw Failure("xfconf-query could not set Xfce's screensaver (xfce4-screensaver)");
    std::cout << "Set Xfce's screensaver to Duskwarden alone (xfconf-query -c xfce4-screensaver: /saver/mode 2, /saver/themes/list).\n";
    return 0;
}

}  // namespace

// A saved state means "already on", and nothing is set up a second time: that would save
// Duskwarden's own settings as the ones to go back to. Otherwise session_kind() picks one way, its
// enable function fills the state, and the state is written.
int run_enable(const Command&) {
    State s = read_state();
    if (!s.empty()) {
        std::cout << "Duskwarden is already on: " << describe(s) << ".\n";
        // The unit may have been stopped since; starting one that already runs does nothing.
        if (s["kind"] == "systemd") run({"systemctl", "--user", "start", UNIT});
        say_how_to_undo();
        return 0;
    }
    const Kind kind = session_kind();
    s["kind"] = KIND_NAMES.at(kind);
    switch (kind) {
        case Kind::Systemd: enable_systemd(s); break;
        case Kind::Autostart: enable_autostart(s); break;
        case Kind::XScreenSaver: enable_xscreensaver(s); break;
        case Kind::Mate: enable_mate(s); break;
        case Kind::Xfce: enable_xfce(s); break;
    }
    // Written last, with everything the enable function recorded. One that throws does not get
    // here, so no state is saved and the next --enable goes through the set-up again.
    write_state(s);
    say_how_to_undo();
    return 0;
}

// Follows the saved kind, not what session_kind() would say now, so it undoes the right thing even
// from another desktop.
int run_disable(const Command&) {
    State s = read_state();
    if (s.empty()) {
        std::cout << "Duskwarden was not turned on by duskwarden --enable; nothing to undo.\n";
        return 0;
    }
    const std::string kind = s["kind"];
    if (kind == "systemd") {
        // Before the file is removed, while systemctl can still read from it what to stop and
        // unlink.
        run({"systemctl", "--user", "disable", "--now", UNIT});
        std::cout << "Stopped and disabled the systemd user unit " << UNIT << ".\n";
        // Empty for a unit that came with the package, whose file stays. Reading a missing key
        // adds an empty entry to s, which does no harm as s is not written back.
        if (!s["unit"].empty()) {
            std::remove(s["unit"].c_str());
            run({"systemctl", "--user", "daemon-reload"});
            std::cout << "Removed " << shown(s["unit"]) << ".\n";
        }
    } else if (kind == "autostart") {
        // The watcher --enable started, if it still runs as that.
        if (!s["pid"].empty()) {
            // The system may have given the number to another process since, so it is signalled
            // only if it is found among this session's watchers.
            const pid_t pid = pid_t(std::atol(s["pid"].c_str()));
            const auto running = watchers();
            if (pid > 0 && std::find(running.begin(), running.end(), pid) != running.end()) {
                kill(pid, SIGTERM);
                // "Stopped" must be true when said: a --status right after (the settings window
                // runs one) would otherwise still find it ending a saver.
                bool gone = false;
                // At most 100 rounds of 50 ms, 5 seconds. The watcher itself gives its saver about
                // 3 seconds to end before forcing it, so the wait must stay longer than that.
                for (int i = 0; i < 100 && !gone; ++i) {
                    usleep(50'000);
                    const auto now = watchers();
                    gone = std::find(now.begin(), now.end(), pid) == now.end();
                }
                if (gone)
                    std::cout << "Stopped the idle watcher (process " << pid << ").\n";
                else
                    std::cout << "Asked the idle watcher (process " << pid << ") to stop; it has not ended yet.\n";
            }
        }
        std::remove(s["autostart"].c_str());
        std::cout << "Removed " << shown(s["autostart"]) << ": the idle watcher no longer starts at login.\n";
    } else if (kind == "xscreensaver") {
        const std::string path = s["file"];
        if (s["created"] == "1") {
            std::remove(path.c_str());
            std::cout << "Removed " << shown(path) << ", which duskwarden --enable had written.\n";
        } else if (access(path.c_str(), F_OK) == 0) {
            write_file(path, xscreensaver_without_duskwarden(slurp(path), s["mode"], s["selected"]));
            std::cout << "Took Duskwarden out of the programs list in " << shown(path) << " and gave back the mode and choice it had.\n";
        }
    } else if (kind == "mate") {
        for (const char* key : {"themes", "mode"}) {
            // An empty saved value means none could be read at the time; the key then goes back to
            // the schema's default.
            if (s[key].empty()) run({"gsettings", "reset", "org.mate.screensaver", key});
            else run({"gsettings", "set", "org.mate.screensaver", key, s[key]});
        }
        std::cout << "Gave MATE's screensaver back its themes and mode.\n";
    } else if (kind == "xfce") {
        xfconf_put("/saver/mode", s["mode"], "int");
        xfconf_put("/saver/themes/list", s["themes"], "string");
        std::cout << "Gave Xfce's screensaver back its mode and themes.\n";
    }
    // Last, once the undoing is done. From here on read_state() is empty, and --enable may set
    // things up again.
    std::remove(state_file().c_str());
    return 0;
}

namespace {

// What a watcher started now would read of the desktop's own blank, lock and display-off times,
// and when its saver would start.
std::string desktop_times_now(const std::optional<double>& set) {
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) bus = nullptr;
    // unique_ptr does not call its deleter on a null pointer, so a bus that could not be opened
    // needs no case of its own.
    const std::unique_ptr<sd_bus, sd_bus* (*)(sd_bus*)> owned(bus, &sd_bus_flush_close_unref);
    const DriverPlan plan = screen_drivers(display_env());
    std::optional<XServerTimes> x;
    XUserTimeouts user;
    // The X server's times count only where X11 is the first driver, the same test the idle
    // watcher makes, so this report and a watcher started now go by the same readings.
    if (!plan.drivers.empty() && plan.drivers.front() == "x11" && x_user_timeouts(user)) x = XServerTimes{user.saver, user.dpms};
    const DesktopTimes times = read_desktop_times(bus, x, Battery().on_battery());
    return desktop_times_line(times, idle_minutes_for(set, times), bool(set));
}

}  // namespace

int run_status(const Command& cmd) {
    State s = read_state();
    // Must come before the first s["kind"] below: that lookup adds the key to an empty map, and
    // s.empty() would then say "on".
    std::cout << "Turned on: " << (s.empty() ? "no (duskwarden --enable turns it on)" : describe(s)) << "\n";
    const auto running = watchers();
    std::cout << "Idle watcher: " << (running.empty() ? "not running" : "running (process " + std::to_string(running.front()) + ")") << "\n";
    const Settings& st = cmd.settings;
    std::cout << "Settings: " << (st.file.empty() ? "none (" + shown(user_settings_path(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"))) + " would be read)" : st.file)
              << "\n";
    char buf[64];
    // %g drops needless zeros: 5 prints as "5" and 2.5 as "2.5". The 0 for an unset time is not
    // shown, because the next line takes the "auto" text then.
    std::snprintf(buf, sizeof buf, "after %g minutes idle", st.idle_minutes.value_or(0));
    const std::string minutes = st.idle_minutes ? std::string(buf) : "auto: before the desktop blanks or locks, else after 10 minutes idle";
    // With these three kinds no watcher of Duskwarden's decides the moment, so its own idle time
    // would mislead.
    std::cout << "The saver starts: " << (s["kind"] == "xscreensaver" || s["kind"] == "mate" || s["kind"] == "xfce"
                                               ? "when the desktop's own screensaver starts it (its settings decide when)"
                                               : minutes)
              << "\n";
    std::cout << "Frame rate: at most " << st.fps << " a second; on battery: " << (st.on_battery == PowerUse::Full ? "full" : st.on_battery == PowerUse::Blank ? "blank" : "15")
              << "; in the power-saver profile: " << (st.power_saver == PowerUse::Full ? "full" : st.power_saver == PowerUse::Blank ? "blank" : "15") << "\n";
    std::cout << "Monitors: ";
    if (st.monitors.kind == MonitorChoice::All) std::cout << "all";
    else if (st.monitors.kind == MonitorChoice::Primary) std::cout << "the primary one (the others black)";
    else {
        for (size_t i = 0; i < st.monitors.names.size(); ++i) std::cout << (i ? ", " : "") << st.monitors.names[i];
        std::cout << " (the others black)";
    }
    std::cout << "\n";
    const MotionChoice motion = motion_choice(st.reduced_motion);
    std::cout << "Reduced motion: " << (motion.reduced ? "on" : "off") << " (" << motion.why << ")\n";
    std::cout << "After the saver: " << (cmd.then_lock ? "runs " + *cmd.then_lock : std::string("no locker of its own")) << "\n";
    // An autostart watcher writes to the session's messages, except the one --enable started
    // itself, which has idle.log; a saved pid tells that there was one.
    const std::string log = s["kind"] != "autostart" ? JOURNAL
                            : s["pid"].empty() ? "where the session's messages go (often ~/.xsession-errors)"
                                               : "where the session's messages go (often ~/.xsession-errors); the watcher --enable started: " +
                                                     shown((fs::path(state_file()).parent_path() / "idle.log").string());
    std::cout << "The desktop's own times: " << desktop_times_now(st.idle_minutes) << "\n";
    std::cout << "Log: " << log << "\n";
    return 0;
}

}  // namespace dw
