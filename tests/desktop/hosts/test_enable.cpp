// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// Turning it on with one command, per kind of session, as a user runs it: an autostart entry
// where no user manager runs, the systemd user unit where one does (systemctl is a stand-in on
// PATH that logs its words: a user manager cannot be started here), MATE's screensaver theme
// (gsettings a stand-in that keeps its keys in files), and a running XScreenSaver, whose
// ~/.xscreensaver keeps every other hack and setting (a real XScreenSaver shows the scene after
// it). Each undone by --disable, and each said by --status.
#include "display_servers.hpp"
#include "run_process.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>

using namespace dwtest;
namespace fs = std::filesystem;

namespace {

const std::string PROGRAM = DW_PROGRAM;

void script(const fs::path& file, const std::string& text) {
    std::ofstream(file) << "#!/bin/sh\n" << text;
    fs::permissions(file, fs::perms(0755));
}

// A user's home of the test's own, with stand-ins in its bin folder, first on PATH.
struct Session {
    Session() : home("enable-home") {
        fs::create_directories(bin());
        // No user manager unless a test says so.
        script(bin() / "systemctl", "echo \"$*\" >> \"$HOME/systemctl.log\"\nexit 1\n");
    }
    fs::path bin() const { return home.path() / "bin"; }
    fs::path log() const { return home.path() / "systemctl.log"; }
    Run run(const std::string& option, const std::string& more = {}) const {
        return dwtest::run(PROGRAM, {option}, {},
                           "env -u XDG_CONFIG_HOME -u XDG_STATE_HOME -u XDG_CURRENT_DESKTOP -u DISPLAY -u WAYLAND_DISPLAY HOME=" +
                               quote(home.path().string()) + " PATH=" + quote(bin().string()) +
                               ":/usr/bin:/bin XDG_CONFIG_DIRS=/nonexistent DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent " + more);
    }
    std::string status_line(const std::string& start, const std::string& more = {}) const {
        const std::string out = run("--status", more).out;
        const auto at = out.find(start);
        return at == std::string::npos ? "" : out.substr(at, out.find('\n', at) - at);
    }
    TempDir home;
};

TEST(Enable, AutostartEntryWhereNoUserManagerRuns) {
    Session s;
    const fs::path entry = s.home.path() / ".config/autostart/duskwarden-idle.desktop";
    auto r = s.run("--enable");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("Wrote ~/.config/autostart/duskwarden-idle.desktop: the idle watcher starts at every login."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("To undo: duskwarden --disable\n"), std::string::npos) << r.out;
    const std::string text = slurp(entry);
    EXPECT_NE(text.find("\nExec=" + PROGRAM + " --idle\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[Desktop Entry]\nType=Application\n"), std::string::npos) << text;
    EXPECT_EQ(s.status_line("Turned on:"), "Turned on: the idle watcher starts at every login (~/.config/autostart/duskwarden-idle.desktop)");
    // Again: nothing new, the same file.
    r = s.run("--enable");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Duskwarden is already on: the idle watcher starts at every login (~/.config/autostart/duskwarden-idle.desktop).\n"
                     "To undo: duskwarden --disable\n");
    EXPECT_EQ(slurp(entry), text);
    r = s.run("--disable");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Removed ~/.config/autostart/duskwarden-idle.desktop: the idle watcher no longer starts at login.\n");
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_EQ(s.status_line("Turned on:"), "Turned on: no (duskwarden --enable turns it on)");
    r = s.run("--disable");
    EXPECT_EQ(r.out, "Duskwarden was not turned on by duskwarden --enable; nothing to undo.\n");
}

TEST(Enable, SystemdUserUnitWhereAUserManagerRuns) {
    for (const bool installed : {false, true}) {
        Session s;
        script(s.bin() / "systemctl", std::string("echo \"$*\" >> \"$HOME/systemctl.log\"\n") +
                                          (installed ? "" : "[ \"$2\" = cat ] && exit 1\n") + "exit 0\n");
        const fs::path unit = s.home.path() / ".config/systemd/user/duskwarden-idle.service";
        auto r = s.run("--enable");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("Enabled and started the systemd user unit duskwarden-idle.service"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Its log: journalctl --user -u duskwarden-idle.service\n"), std::string::npos) << r.out;
        // Installed, the package's unit is used; otherwise one of the user's own names this program.
        EXPECT_EQ(fs::exists(unit), !installed);
        if (!installed) {
            EXPECT_NE(slurp(unit).find("\nExecStart=" + PROGRAM + " --idle\n"), std::string::npos) << slurp(unit);
        }
        EXPECT_EQ(slurp(s.log()), installed ? "--user show-environment\n--user cat duskwarden-idle.service\n"
                                              "--user enable --now duskwarden-idle.service\n"
                                            : "--user show-environment\n--user cat duskwarden-idle.service\n--user daemon-reload\n"
                                              "--user enable --now duskwarden-idle.service\n");
        EXPECT_EQ(s.status_line("Log:"), "Log: journalctl --user -u duskwarden-idle.service");
        EXPECT_EQ(s.status_line("Turned on:"), "Turned on: the systemd user unit duskwarden-idle.service is enabled and running");
        fs::remove(s.log());
        r = s.run("--disable");
        EXPECT_EQ(r.status, 0);
        EXPECT_FALSE(fs::exists(unit));
        EXPECT_EQ(slurp(s.log()), installed ? "--user disable --now duskwarden-idle.service\n"
                                            : "--user disable --now duskwarden-idle.service\n--user daemon-reload\n");
    }
}

TEST(Enable, UserManagerThatRefusesIsAFailureSaidInOneLine) {
    Session s;
    script(s.bin() / "systemctl", "[ \"$2\" = enable ] && exit 1\nexit 0\n");
    const auto r = s.run("--enable");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "duskwarden: systemctl --user enable --now duskwarden-idle.service failed; journalctl --user -u duskwarden-idle.service may say why\n");
    EXPECT_EQ(s.status_line("Turned on:"), "Turned on: no (duskwarden --enable turns it on)");
}

// MATE's screensaver runs the hack itself: its theme list and mode are set, and given back.
TEST(Enable, MateScreensaverTheme) {
    Session s;
    const fs::path keys = s.home.path() / "gsettings";
    fs::create_directories(keys);
    std::ofstream(keys / "org.mate.screensaver.mode") << "'random'\n";
    std::ofstream(keys / "org.mate.screensaver.themes") << "['screensavers-popsquares', 'screensavers-xmatrix']\n";
    script(s.bin() / "gsettings", "k=\"$HOME/gsettings/$2.$3\"\ncase $1 in\n get) cat \"$k\" ;;\n set) echo \"$4\" > \"$k\" ;;\n"
                                  " reset) rm -f \"$k\" ;;\n *) exit 1 ;;\nesac\n");
    const std::string mate = "XDG_CURRENT_DESKTOP=MATE";
    auto r = s.run("--enable", mate);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Set MATE's screensaver to Duskwarden alone"), std::string::npos) << r.out;
    EXPECT_EQ(slurp(keys / "org.mate.screensaver.themes"), "['screensavers-duskwarden']\n");
    EXPECT_EQ(slurp(keys / "org.mate.screensaver.mode"), "single\n");
    EXPECT_EQ(s.status_line("The saver starts:", mate), "The saver starts: when the desktop's own screensaver starts it (its settings decide when)");
    r = s.run("--disable", mate);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(slurp(keys / "org.mate.screensaver.themes"), "['screensavers-popsquares', 'screensavers-xmatrix']\n");
    EXPECT_EQ(slurp(keys / "org.mate.screensaver.mode"), "'random'\n");
}

// ---------------------------------------------------------------------------------------------
// XScreenSaver

// The commands of the programs list, without their prefixes.
std::multiset<std::string> hacks(const std::string& text, const std::string& resource) {
    std::multiset<std::string> out;
    const auto at = text.find("\n" + resource);
    if (at == std::string::npos) return out;
    std::string value;
    std::istringstream in(text.substr(at + 1 + resource.size()));
    for (std::string line; std::getline(in, line);) {
        const bool more = !line.empty() && line.back() == '\\';
        if (more) line.pop_back();
        value += line;
        if (!more) break;
    }
    for (size_t from = 0; from < value.size();) {
        const size_t end = std::min(value.find("\\n", from), value.size());
        std::string e = value.substr(from, end - from);
        e = std::regex_replace(e, std::regex("^[ \t]*(-[ \t]*)?([A-Za-z0-9_]+:)?[ \t]*|[ \t]+$"), "");
        if (!e.empty()) out.insert(e);
        from = end + 2;
    }
    return out;
}

std::set<std::string> lines_of(const std::string& text) {
    std::set<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.insert(l);
    return out;
}

// A display where XScreenSaver is said to run: its daemon's mark on the root window.
class XScreenSaverSession : public ::testing::Test {
protected:
    void SetUp() override {
        if (!x.ok()) GTEST_SKIP() << "no Xvfb";
        x.run("xprop -root -f _SCREENSAVER_VERSION 8s -set _SCREENSAVER_VERSION 5.45");
    }
    dwtest::Run enable(const std::string& option) const { return s.run(option, "DISPLAY=" + x.display()); }
    fs::path file() const { return s.home.path() / ".xscreensaver"; }

    XServer x{320, 200};
    Session s;
};

const char* const USERS_FILE =
    "# XScreenSaver Preferences File\n"
    "timeout:\t0:07:00\n"
    "mode:\t\trandom\n"
    "selected:\t3\n"
    "lock:\t\tTrue\n"
    "programs:\t\t\t\t\t\t\t      \\\n"
    "\t\t\t\tmaze -root\t\t\t\t    \\n\\\n"
    "- GL: \t\t\t\tsuperquadrics -root\t\t\t    \\n\\\n"
    "  \"My Clock\" \t\t\txclock -update 1\t\t    \\n\\\n"
    "\t\t\t\tpopsquares -root\t\t\t    \\n\n"
    "\n"
    "pointerPollTime:\t0:00:05\n";

TEST_F(XScreenSaverSession, AddedToTheUsersListKeepingEveryOtherEntryAndSetting) {
    std::ofstream(file()) << USERS_FILE;
    auto r = enable("--enable");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Added Duskwarden to the programs list in ~/.xscreensaver and chose it (mode one)."), std::string::npos) << r.out;
    const std::string now = slurp(file());
    auto want = hacks(USERS_FILE, "programs:");
    want.insert(PROGRAM + " --root");
    EXPECT_EQ(hacks(now, "programs:"), want) << now;
    // Chosen: the first entry, alone.
    const auto got = lines_of(now);
    EXPECT_TRUE(got.count("mode:\t\tone")) << now;
    EXPECT_TRUE(got.count("selected:\t\t0")) << now;
    EXPECT_NE(now.find("programs:\t\t\t\t\t\t\t      \\\n\t\t\t\t" + PROGRAM + " --root"), std::string::npos) << now;
    for (const auto& l : lines_of(USERS_FILE))
        if (l.rfind("mode:", 0) != 0 && l.rfind("selected:", 0) != 0) {
            EXPECT_TRUE(got.count(l)) << "lost: " << l;
        }
    // Again changes nothing.
    r = enable("--enable");
    EXPECT_EQ(slurp(file()), now);
    EXPECT_NE(r.out.find("already on"), std::string::npos);
    // And back, byte for byte.
    r = enable("--disable");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(slurp(file()), USERS_FILE);
}

TEST_F(XScreenSaverSession, NewFileKeepsTheSystemsHacks) {
    const std::string defaults = slurp("/etc/X11/app-defaults/XScreenSaver");
    if (defaults.empty()) GTEST_SKIP() << "no /etc/X11/app-defaults/XScreenSaver";
    auto r = enable("--enable");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Wrote ~/.xscreensaver from the system's list of hacks, with Duskwarden added, and chose it (mode one)."),
              std::string::npos)
        << r.out;
    const auto system = hacks(defaults, "*programs:");
    ASSERT_GT(system.size(), 100u);
    auto want = system;
    want.insert(PROGRAM + " --root");
    EXPECT_EQ(hacks(slurp(file()), "programs:"), want);
    r = enable("--disable");
    EXPECT_EQ(r.out, "Removed ~/.xscreensaver, which duskwarden --enable had written.\n");
    EXPECT_FALSE(fs::exists(file()));
}

// A list on the name's own line, and an entry of ours already there (under another name).
TEST_F(XScreenSaverSession, OddListsStayWhole) {
    const std::string one_line = "mode: blank\nprograms: maze -root\n";
    std::ofstream(file()) << one_line;
    enable("--enable");
    EXPECT_EQ(hacks(slurp(file()), "programs:"), (std::multiset<std::string>{"maze -root", PROGRAM + " --root"})) << slurp(file());
    enable("--disable");
    EXPECT_EQ(hacks(slurp(file()), "programs:"), std::multiset<std::string>{"maze -root"}) << slurp(file());
    EXPECT_NE(slurp(file()).find("mode: blank\n"), std::string::npos) << slurp(file());

    const std::string ours = "programs: \\\n  maze -root \\n\\\n  \"Lanterns\" /opt/dw/duskwarden --root \\n\n";
    std::ofstream(file()) << ours;
    enable("--enable");
    EXPECT_EQ(hacks(slurp(file()), "programs:").size(), 2u) << slurp(file());
    EXPECT_TRUE(lines_of(slurp(file())).count("selected:\t\t1")) << slurp(file());
}

}  // namespace

namespace {

// A real XScreenSaver, run as an ordinary user with no file of its own yet: after --enable, its
// activation runs Duskwarden, and the system's hacks are all still in its list.
TEST(XScreenSaverEnabled, ItsActivationShowsDuskwarden) {
    if (std::system("command -v xscreensaver >/dev/null && command -v xscreensaver-command >/dev/null") != 0)
        GTEST_SKIP() << "xscreensaver is not installed (tools/deps.sh installs it)";
    XServer x(640, 480);
    if (!x.ok()) GTEST_SKIP() << "no Xvfb";
    const fs::path home = scratch("enable-xscreensaver");
    const std::string hack = program_copy(home / "bin").string();
    // XScreenSaver refuses to launch hacks as root; a test run as root hands it to nobody.
    std::string as_user;
    if (geteuid() == 0) {
        ASSERT_EQ(std::system(("chown -R nobody:nogroup " + quote(home.string())).c_str()), 0);
        as_user = "setpriv --reuid=nobody --regid=nogroup --clear-groups ";
    }
    const std::string env = as_user + "env -u XDG_CONFIG_HOME -u XDG_STATE_HOME HOME=" + quote(home.string()) + " XDG_CONFIG_DIRS=/nonexistent ";
    std::vector<std::string> daemon;
    if (geteuid() == 0) daemon = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
    daemon.insert(daemon.end(), {"env", "HOME=" + home.string(), "xscreensaver", "-no-splash"});
    const pid_t pid = spawn(daemon, {"DISPLAY=" + x.display()});
    EXPECT_TRUE(eventually([&] { return x.run("xscreensaver-command -version 2>&1").find("XScreenSaver") != std::string::npos; }, 10, 100));

    const std::string said = x.run(env + quote(hack) + " --enable");
    EXPECT_NE(said.find("Wrote ~/.xscreensaver from the system's list of hacks"), std::string::npos) << said;
    auto hack_running = [&] { return std::system(("pgrep -f " + quote("^" + hack + " --root") + " >/dev/null").c_str()) == 0; };
    EXPECT_TRUE(eventually([&] { return x.run(env + "xscreensaver-command -activate") == "xscreensaver-command: blanking"; }, 10, 200));
    EXPECT_TRUE(eventually(hack_running, 10, 200)) << "the hack was not started; ~/.xscreensaver:\n" << slurp(home / ".xscreensaver").substr(0, 600);
    EXPECT_TRUE(eventually([&] { return x.run("xdotool key a"), !hack_running(); }, 10, 200));
    const std::string undone = x.run(env + quote(hack) + " --disable");
    EXPECT_EQ(undone, "Removed ~/.xscreensaver, which duskwarden --enable had written.");
    stop(pid);
}

}  // namespace

namespace {

// With a desktop to watch, the autostart path starts the watcher now as well, and --disable
// stops the one it started.
TEST(Enable, AutostartStartsTheWatcherNowWhereADesktopRuns) {
    XServer x(320, 200);
    if (!x.ok()) GTEST_SKIP() << "no Xvfb";
    Session s;
    const std::string on_x = "DISPLAY=" + x.display();
    const auto r = s.run("--enable", on_x);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Started the idle watcher now (process "), std::string::npos) << r.out;
    EXPECT_TRUE(eventually([&] { return s.status_line("Idle watcher:", on_x).rfind("Idle watcher: running (process ", 0) == 0; }, 5));
    const fs::path log = s.home.path() / ".local/state/duskwarden/idle.log";
    EXPECT_TRUE(eventually([&] { return slurp(log).find("duskwarden: watching ") != std::string::npos; }, 10)) << slurp(log);
    EXPECT_EQ(s.status_line("Log:", on_x),
              "Log: where the session's messages go (often ~/.xsession-errors); the watcher --enable started: ~/.local/state/duskwarden/idle.log");
    // Another session's display does not see it (a display name no other test uses).
    EXPECT_EQ(s.status_line("Idle watcher:", "DISPLAY=:dw-elsewhere-" + std::to_string(getpid())), "Idle watcher: not running");
    const auto off = s.run("--disable", on_x);
    EXPECT_NE(off.out.find("Stopped the idle watcher (process "), std::string::npos) << off.out;
    // Stopped means gone by the time --disable returns.
    EXPECT_EQ(s.status_line("Idle watcher:", on_x), "Idle watcher: not running");
}

}  // namespace

namespace {

// A Wayland session is its socket: a watcher on wayland-0 in another runtime folder (another
// session's, or a nested compositor's) is not this session's.
TEST(Enable, StatusSeesOnlyThisSessionsWaylandWatcher) {
    Session s;
    const TempDir mine("enable-runtime"), other("enable-runtime-other");
    // A stand-in watcher: what --status looks for, a process named duskwarden with --idle.
    const pid_t watcher = launch({"env", "-u", "DISPLAY", "WAYLAND_DISPLAY=wayland-0", "XDG_RUNTIME_DIR=" + mine.path().string(), "bash",
                                  "-c", "exec -a duskwarden bash -c 'sleep 60; :' --idle"});
    const std::string here = "WAYLAND_DISPLAY=wayland-0 XDG_RUNTIME_DIR=" + quote(mine.path().string());
    EXPECT_TRUE(eventually([&] { return s.status_line("Idle watcher:", here).rfind("Idle watcher: running (process ", 0) == 0; }, 5));
    EXPECT_EQ(s.status_line("Idle watcher:", "WAYLAND_DISPLAY=wayland-0 XDG_RUNTIME_DIR=" + quote(other.path().string())),
              "Idle watcher: not running");
    // Named by its full path, the same socket is the same session.
    EXPECT_EQ(s.status_line("Idle watcher:", "WAYLAND_DISPLAY=" + quote((mine.path() / "wayland-0").string()) + " XDG_RUNTIME_DIR=/nonexistent")
                  .rfind("Idle watcher: running (process ", 0),
              0u);
    stop_group(watcher);
}

}  // namespace

namespace {

// Xfce's screensaver (xfconf's xfce4-screensaver channel, a stand-in keeping each property in a
// file): one theme, Duskwarden's, and the mode and list it had given back.
TEST(Enable, XfceScreensaverTheme) {
    Session s;
    script(s.bin() / "xfce4-screensaver", "exit 0\n");
    script(s.bin() / "xfconf-query",
           "c=; p=; vals=; arr=0; reset=0; set=0\n"
           "while [ $# -gt 0 ]; do case $1 in\n"
           " -c) c=$2; shift;; -p) p=$2; shift;; -a) arr=1;; -t) shift;;\n"
           " -s) set=1; vals=\"$vals$2\n\"; shift;; -r) reset=1;; esac; shift; done\n"
           "f=\"$HOME/xfconf/$c$(echo $p | tr / _)\"; mkdir -p \"$HOME/xfconf\"\n"
           "if [ $reset = 1 ]; then rm -f \"$f\" \"$f.array\"; exit 0; fi\n"
           "if [ $set = 1 ]; then printf %s \"$vals\" > \"$f\"; rm -f \"$f.array\"; [ $arr = 1 ] && touch \"$f.array\"; exit 0; fi\n"
           "[ -f \"$f\" ] || { echo \"Property does not exist\" >&2; exit 1; }\n"
           "[ -f \"$f.array\" ] && printf 'Value is an array with %d items:\\n\\n' $(wc -l < \"$f\")\n"
           "cat \"$f\"\n");
    const fs::path store = s.home.path() / "xfconf";
    fs::create_directories(store);
    std::ofstream(store / "xfce4-screensaver_saver_mode") << "1\n";
    std::ofstream(store / "xfce4-screensaver_saver_themes_list") << "screensavers-popsquares\nscreensavers-xmatrix\n";
    std::ofstream(store / "xfce4-screensaver_saver_themes_list.array");
    const std::string xfce = "XDG_CURRENT_DESKTOP=XFCE";
    auto r = s.run("--enable", xfce);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Set Xfce's screensaver to Duskwarden alone"), std::string::npos) << r.out;
    EXPECT_EQ(slurp(store / "xfce4-screensaver_saver_mode"), "2\n");
    EXPECT_EQ(slurp(store / "xfce4-screensaver_saver_themes_list"), "screensavers-duskwarden\n");
    EXPECT_TRUE(fs::exists(store / "xfce4-screensaver_saver_themes_list.array"));
    r = s.run("--disable", xfce);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Gave Xfce's screensaver back its mode and themes.\n");
    EXPECT_EQ(slurp(store / "xfce4-screensaver_saver_mode"), "1\n");
    EXPECT_EQ(slurp(store / "xfce4-screensaver_saver_themes_list"), "screensavers-popsquares\nscreensavers-xmatrix\n");
    EXPECT_TRUE(fs::exists(store / "xfce4-screensaver_saver_themes_list.array"));
}

}  // namespace
