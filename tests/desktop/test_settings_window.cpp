// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The settings window as a person uses it: duskwarden-settings on a real X server (Xvfb) with a
// private session bus and accessibility bus, clicked and typed at through its accessibility
// tree and the keyboard by tests/harness/settings_window.py, and the settings file it leaves read back.
// As root the window runs as nobody, in a home of its own, as a user's session has it.
#include "desktops.hpp"
#include "run_process.hpp"
#include "sway.hpp"
#include "xserver.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

bool have(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// What the tests need that a machine may lack, or empty.
std::string missing() {
    if (!fs::exists(DW_SETTINGS_APP)) return "duskwarden-settings is not built";
    for (const char* p : {"Xvfb", "xdotool", "xwd", "dbus-run-session", "/usr/bin/python3", "setpriv"})
        if (!have(p)) return std::string(p) + " is not installed";
    if (std::system("/usr/bin/python3 -c 'import pyatspi' >/dev/null 2>&1") != 0) return "python3-pyatspi is not installed";
    if (!fs::exists("/usr/libexec/at-spi-bus-launcher")) return "at-spi2-core is not installed";
    return {};
}

class Home {
public:
    Home() {
        char tmpl[] = "/tmp/dw-settings-XXXXXX";
        dir_ = mkdtemp(tmpl);
        fs::create_directories(dir_ / "config" / "duskwarden");
        fs::create_directories(dir_ / "run");
        fs::permissions(dir_ / "run", fs::perms::owner_all);
        if (geteuid() == 0) {
            const passwd* nobody = getpwnam("nobody");
            for (const auto& p : {dir_, dir_ / "config", dir_ / "config" / "duskwarden", dir_ / "run"})
                if (nobody && chown(p.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) ADD_FAILURE() << "chown " << p;
        }
    }
    ~Home() {
        std::error_code ec;
        fs::permissions(dir_ / "config" / "duskwarden", fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir_, ec);
    }
    fs::path file() const { return dir_ / "config" / "duskwarden" / "duskwarden.conf"; }
    const fs::path& dir() const { return dir_; }
    void write(const std::string& text) const {
        std::ofstream(file()) << text;
        if (geteuid() == 0) {
            const passwd* nobody = getpwnam("nobody");
            if (nobody && chown(file().c_str(), nobody->pw_uid, nobody->pw_gid) != 0) ADD_FAILURE() << "chown";
        }
    }
    std::string text() const { return dwtest::slurp(file()); }

private:
    fs::path dir_;
};

// Runs the driver against `instances` windows with the given steps; its output and status.
dwtest::Run drive(const dwtest::XServer& x, const Home& home, int instances, const std::vector<std::string>& steps,
                  const std::vector<std::string>& env = {}) {
    std::vector<std::string> args;
    if (geteuid() == 0) args = {"--reuid=nobody", "--regid=nogroup", "--clear-groups", "--", "env"};
    const char* suite = std::getenv("DW_SUITE");
    const std::string home_dir = home.dir().string();
    const std::vector<std::string> words = {
        "-i", "PATH=/usr/bin:/bin", "DISPLAY=" + x.display(), "HOME=" + home_dir, "XDG_CONFIG_HOME=" + home_dir + "/config",
        "XDG_RUNTIME_DIR=" + home_dir + "/run", "XDG_CONFIG_DIRS=" + home_dir + "/system", "GSETTINGS_BACKEND=memory",
        "GTK_A11Y=atspi", "SETTINGS_FILE=" + home.file().string(), std::string("DW_SUITE=") + (suite ? suite : "")};
    args.insert(args.end(), words.begin(), words.end());
    args.insert(args.end(), env.begin(), env.end());
    const std::vector<std::string> driver = {"dbus-run-session", "--", "/usr/bin/python3", DW_SOURCE_DIR "/tests/harness/settings_window.py",
                                             DW_SETTINGS_APP, std::to_string(instances)};
    args.insert(args.end(), driver.begin(), driver.end());
    args.insert(args.end(), steps.begin(), steps.end());
    return dwtest::run(geteuid() == 0 ? "setpriv" : "env", args, home_dir);
}

std::vector<std::string> lines_with(const std::string& text, const std::string& prefix) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        if (l.rfind(prefix, 0) == 0) out.push_back(l.substr(prefix.size()));
    return out;
}

bool shows(const dwtest::Run& r, const std::string& text) {
    for (const auto& l : lines_with(r.out, "label: "))
        if (l.find(text) != std::string::npos) return true;
    return false;
}

class SettingsWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = missing(); !why.empty()) GTEST_SKIP() << why;
        ASSERT_TRUE(x_.ok()) << "Xvfb did not start";
    }
    dwtest::XServer x_{1280, 1024};
    Home home_;
};

// Each control, clicked or typed into, writes its key at once; the user's comments, an unknown
// key and the order of the lines stay as they were, a changed key's line keeps its own place
// and its inline comment.
TEST_F(SettingsWindow, EachControlWritesItsKey) {
    home_.write("# my saver\nfps = 20  # mine\nfuture-key = kept\n\n# the end\n");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"click On battery: Blank", "on-battery = blank"},
        {"click In power saver: Full rate", "power-saver = full"},
        {"click Reduced motion: Off", "reduced-motion = off"},
        {"click Monitors: The primary one", "monitors = primary"},
        {"click Monitor screen", "monitors = screen"},
        {"click Monitors: All", "monitors = all"},
        {"click Start after: automatic", "idle = 10"},
        {"set Start after, in minutes\t7.5", "idle = 7.5"},
        {"set Frame rate, frames a second\t12", "fps = 12  # mine"},
        {"set Lock afterwards: command\tswaylock -f", "lock-command = swaylock -f"},
        {"click Start after: automatic", "idle = auto"},
    };
    std::vector<std::string> steps;
    for (const auto& [step, line] : cases) steps.push_back("1:" + step + "=>" + line);
    const auto r = drive(x_, home_, 1, steps);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(home_.text(),
              "# my saver\nfps = 12  # mine\nfuture-key = kept\n\n# the end\non-battery = blank\npower-saver = full\n"
              "reduced-motion = off\nmonitors = all\nidle = auto\nlock-command = swaylock -f\n");
}

// Two screenshots of the window a second and a half apart differ in the preview, and nowhere
// else: the scene runs in it, the rest of the window holds still.
TEST_F(SettingsWindow, PreviewMovesAndNothingElse) {
    const auto r = drive(x_, home_, 1, {"1:shots"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const auto diff = lines_with(r.out, "diff: "), preview = lines_with(r.out, "preview: "), margin = lines_with(r.out, "margin: ");
    ASSERT_EQ(diff.size(), 1u) << r.out;
    ASSERT_EQ(preview.size(), 1u) << r.out;
    ASSERT_EQ(margin.size(), 1u) << r.out;
    ASSERT_NE(diff[0], "none") << "the preview did not move";
    int dx, dy, dw, dh, px, py, pw, ph, mx, my;
    std::istringstream(diff[0]) >> dx >> dy >> dw >> dh;
    std::istringstream(preview[0]) >> px >> py >> pw >> ph;
    std::istringstream(margin[0]) >> mx >> my;
    // The preview's place in the X window is the tree's, moved on by at most the window's
    // margin (its shadow, which GTK's coordinates count only in part); a small slack besides.
    const int slack = 8;
    EXPECT_GE(dx, px - slack) << r.out;
    EXPECT_GE(dy, py - slack) << r.out;
    EXPECT_LE(dx + dw, px + std::max(mx, 0) + pw + slack) << r.out;
    EXPECT_LE(dy + dh, py + std::max(my, 0) + ph + slack) << r.out;
    EXPECT_LE(dw, pw + slack) << r.out;
    EXPECT_LE(dh, ph + slack) << r.out;
    EXPECT_GE(dw * dh, pw * ph / 2) << "most of the scene should move: " << r.out;
}

// Every control of the window, by the name a screen reader reads for it.
const std::vector<std::string>& every_control() {
    static const std::vector<std::string> names = {
        "Try It Now", "Start after: automatic", "Frame rate, frames a second", "On battery: Full rate", "On battery: 15 a second",
        "On battery: Blank", "In power saver: Full rate", "In power saver: 15 a second", "In power saver: Blank", "Monitors: All",
        "Monitors: The primary one", "Reduced motion: Follow the desktop", "Reduced motion: On", "Reduced motion: Off",
        "Lock afterwards: command"};
    return names;
}

// The controls of every_control() (and any others given) that a "tabs" step never reached.
std::vector<std::string> never_reached(const std::string& out, std::vector<std::string> controls) {
    const auto reached = lines_with(out, "focus: ");
    std::vector<std::string> missed;
    for (const auto& c : every_control()) controls.push_back(c);
    for (const auto& control : controls) {
        bool found = false;
        for (const auto& f : reached) found = found || f.rfind(control, 0) == 0;
        if (!found) missed.push_back(control);
    }
    return missed;
}

// Tab alone reaches every control, each with a name a screen reader reads.
TEST_F(SettingsWindow, TabReachesEveryControl) {
    const auto r = drive(x_, home_, 1, {"1:tabs 45"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(never_reached(r.out, {"Monitor screen"}), std::vector<std::string>()) << r.out;
}

// A file with bad lines opens, with those keys at their defaults and a note naming each line.
TEST_F(SettingsWindow, BadLinesAreNamed) {
    home_.write("fps = 12\nfps = 99\nidle = soon\nthis is no setting\nmonitors = all\n");
    const auto r = drive(x_, home_, 1, {"1:labels"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string f = home_.file().string();
    for (const std::string& named : {f + ":2: fps", f + ":3: idle", f + ":4: this is no setting"})
        EXPECT_TRUE(shows(r, named)) << named << " not shown:\n" << r.out;
    EXPECT_FALSE(shows(r, ":1: ")) << r.out;
    EXPECT_FALSE(shows(r, ":5: ")) << r.out;
    EXPECT_TRUE(shows(r, "Automatic: after 10 minutes")) << "the bad idle should read as the default:\n" << r.out;
}

// A file its user cannot write: the window says so, its controls change nothing.
TEST_F(SettingsWindow, ReadOnlyFileChangesNothing) {
    const std::string before = "fps = 12\non-battery = 15\n";
    home_.write(before);
    const fs::path folder = home_.file().parent_path();
    ASSERT_EQ(chown(folder.c_str(), 0, 0), 0);
    ASSERT_EQ(chown(home_.file().c_str(), 0, 0), 0);
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(home_.file(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    if (geteuid() != 0 && access(home_.file().c_str(), W_OK) == 0) GTEST_SKIP() << "cannot make a file read-only for this user";
    const auto r = drive(x_, home_, 1, {"1:labels", "1:click On battery: Blank", "1:click Reduced motion: On"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(shows(r, "The settings cannot be changed")) << r.out;
    EXPECT_TRUE(shows(r, "read-only")) << r.out;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(home_.text(), before);
}

// Two windows open at once: each change lands, neither takes back the other's.
TEST_F(SettingsWindow, TwoWindowsKeepEachOthersChanges) {
    home_.write("# both\n");
    const auto r = drive(x_, home_, 2,
                         {"1:click On battery: Blank=>on-battery = blank", "2:click Reduced motion: On=>reduced-motion = on",
                          "1:click In power saver: Blank=>power-saver = blank", "2:set Frame rate, frames a second\t9=>fps = 9"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(home_.text(), "# both\non-battery = blank\nreduced-motion = on\npower-saver = blank\nfps = 9\n");
}

// On GNOME the window shows GNOME's own blank time (its default: 5 minutes) and warns when the
// saver would start after it.
TEST_F(SettingsWindow, GnomeBlankTimeShownAndWarnedAbout) {
    if (std::system("gsettings list-schemas 2>/dev/null | grep -qx org.gnome.desktop.session") != 0)
        GTEST_SKIP() << "GNOME's settings schemas are not installed";
    const auto r = drive(x_, home_, 1, {"1:labels", "1:click Start after: automatic=>idle = 2.5",
                                        "1:set Start after, in minutes\t7=>idle = 7", "1:labels"},
                         {"XDG_CURRENT_DESKTOP=GNOME"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string out = r.out;
    const size_t second = out.find("ok: 1:set");
    ASSERT_NE(second, std::string::npos) << out;
    const dwtest::Run before{0, out.substr(0, second), ""}, after{0, out.substr(second), ""};
    EXPECT_TRUE(shows(before, "GNOME blanks and locks the screen after 5 minutes")) << out;
    EXPECT_TRUE(shows(before, "Automatic: after 2.5 minutes")) << out;
    EXPECT_FALSE(shows(before, "so the screensaver would not be seen")) << out;
    EXPECT_TRUE(shows(after, "so the screensaver would not be seen")) << out;
}

// "Try It Now" starts the full-screen saver; a key ends it and the window is back.
TEST_F(SettingsWindow, TryItNowRunsTheSaverUntilAKey) {
    const auto r = drive(x_, home_, 1, {"1:try"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(lines_with(r.out, "saver window: ").size(), 1u) << r.out;
    EXPECT_EQ(lines_with(r.out, "back").size(), 1u) << r.out;
}

}  // namespace

namespace {

// The switch runs `duskwarden --enable` and `--disable`; the window shows what --status says.
TEST_F(SettingsWindow, SwitchTurnsTheWatcherOnAndOff) {
    if (dwtest::run(DW_PROGRAM, {"--help"}).out.find("--enable") == std::string::npos)
        GTEST_SKIP() << "this duskwarden has no --enable/--disable/--status yet";
    const auto r = drive(x_, home_, 1, {"1:labels", "1:click Start the screensaver when idle", "1:wait 3", "1:labels",
                                        "1:click Start the screensaver when idle", "1:wait 3", "1:labels"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(shows(r, "Could not turn it")) << r.out;
    // What the window showed before, while on and after: the status changed and came back.
    std::vector<std::string> shown;
    std::istringstream in(r.out);
    std::string block;
    // Each dump of the labels starts with the window's title.
    for (std::string l; std::getline(in, l);) {
        const bool label = l.rfind("label: ", 0) == 0;
        if ((!label || l == "label: Duskwarden") && !block.empty()) shown.push_back(block), block.clear();
        if (label) block += l + "\n";
    }
    if (!block.empty()) shown.push_back(block);
    ASSERT_EQ(shown.size(), 3u) << r.out;
    EXPECT_NE(shown[0], shown[1]) << "turning it on changed nothing the window shows:\n" << r.out;
    EXPECT_EQ(shown[0], shown[2]) << "turning it off again did not come back to the first state:\n" << r.out;
}

// `cmake --install` puts the window, its desktop entry (valid) and its icons in the prefix and
// lists them in install_manifest.txt.
TEST(SettingsWindowInstall, ProgramEntryAndIconsInstalled) {
    if (!fs::exists(DW_SETTINGS_APP)) GTEST_SKIP() << "duskwarden-settings is not built";
    char tmpl[] = "/tmp/dw-settings-install-XXXXXX";
    const fs::path prefix = mkdtemp(tmpl);
    const fs::path build = fs::path(DW_BIN_DIR);
    // Installs share the build folder's manifest: they take turns on the suite's install lock.
    const int lock = open((build / ".install-lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    const auto r = dwtest::run("cmake", {"--install", build.string(), "--prefix", prefix.string()});
    const std::string manifest = dwtest::slurp(build / "install_manifest.txt");
    close(lock);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::vector<std::string> files = {"bin/duskwarden-settings", "share/applications/duskwarden-settings.desktop",
                                      "share/man/man1/duskwarden-settings.1"};
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        files.push_back("share/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) + "/apps/duskwarden-settings.png");
    for (const auto& f : files) {
        EXPECT_TRUE(fs::exists(prefix / f)) << f;
        EXPECT_NE(manifest.find((prefix / f).string()), std::string::npos) << f << " not in the manifest";
    }
    if (have("desktop-file-validate")) {
        const auto v = dwtest::run("desktop-file-validate", {(prefix / "share/applications/duskwarden-settings.desktop").string()});
        EXPECT_EQ(v.status, 0) << v.out << v.err;
        EXPECT_EQ(v.out + v.err, "");
    }
    // The installed window finds the installed painting and saver through its own place.
    EXPECT_TRUE(fs::exists(prefix / "libexec/duskwarden/plate.png"));
    fs::remove_all(prefix);
}

}  // namespace

namespace {

// On a sway output at scale 2 the preview is drawn at the output's pixels: twice its size in
// the window's own units each way (480x270 becomes 960x540), so it stays sharp.
TEST(SettingsWindowSway, PreviewAtTheOutputsPixelsAtScale2) {
    if (!fs::exists(DW_SETTINGS_APP)) GTEST_SKIP() << "duskwarden-settings is not built";
    dwtest::Sway sway;
    if (!sway.ok()) GTEST_SKIP() << sway.why_not();
    sway.msg("output " + sway.output(1) + " scale 2");
    Home home;
    const fs::path log = home.dir() / "window.log";
    const std::string cmd = "exec " + sway.client_words() + "GDK_BACKEND=wayland GTK_A11Y=none G_MESSAGES_DEBUG=all GSETTINGS_BACKEND=memory " +
                            "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent HOME=" + dwtest::quote(home.dir().string()) +
                            " XDG_CONFIG_HOME=" + dwtest::quote((home.dir() / "config").string()) + " " +
                            dwtest::quote(DW_SETTINGS_APP) + " > " + dwtest::quote(log.string()) + " 2>&1";
    const pid_t pid = dwtest::spawn({"sh", "-c", cmd});
    const bool drawn = dwtest::eventually([&] { return dwtest::slurp(log).find("preview scene ") != std::string::npos; }, 20);
    dwtest::stop(pid);
    const std::string out = dwtest::slurp(log);
    ASSERT_TRUE(drawn) << out;
    EXPECT_NE(out.find("preview scene 960x540 built"), std::string::npos) << out;
}

}  // namespace

namespace {

// On headless GNOME Shell (Wayland) the window opens, reads GNOME's own blank time from the
// session's settings (GNOME's default: 5 minutes) and its preview moves on the screen; clicked
// through its accessibility tree there, its controls write the file, and Tab pressed through the
// Shell's own input reaches every control.
TEST(SettingsWindowGnome, OnGnomeShellWithGnomesTimesThePreviewAndTheControls) {
    if (const std::string why = missing(); !why.empty()) GTEST_SKIP() << why;
    dwtest::GnomeDesktop gnome;
    if (!gnome.ok()) GTEST_SKIP() << gnome.why_not();
    Home home;
    dwtest::Env env = gnome.session_env();
    for (const std::string& e : {std::string("GDK_BACKEND=wayland"), std::string("GTK_A11Y=none"), std::string("G_MESSAGES_DEBUG=all"),
                                 std::string("XDG_CURRENT_DESKTOP=GNOME"), "HOME=" + home.dir().string(),
                                 "XDG_CONFIG_HOME=" + (home.dir() / "config").string()})
        env.set.push_back(e);
    const fs::path log = home.dir() / "window.log";
    const pid_t pid = dwtest::launch({DW_SETTINGS_APP}, env, log.string());
    const bool drawn = dwtest::eventually([&] { return dwtest::slurp(log).find("preview scene ") != std::string::npos; }, 30);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const dwtest::Shot a = gnome.shot();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const dwtest::Shot b = gnome.shot();
    dwtest::stop(pid);
    const std::string out = dwtest::slurp(log);
    ASSERT_TRUE(drawn) << out;
    EXPECT_NE(out.find("GNOME blanks and locks the screen after 5 minutes"), std::string::npos) << out;
    ASSERT_GT(a.w, 0);
    ASSERT_EQ(a.rgb.size(), b.rgb.size());
    EXPECT_NE(a.rgb, b.rgb) << "the screen held still";

    // The session's bus starts nothing by itself: the accessibility bus is started here, as a
    // GNOME session starts it.
    const pid_t a11y = dwtest::launch({"/usr/libexec/at-spi-bus-launcher"}, gnome.session_env(), (home.dir() / "a11y.log").string());
    // The session's own variables first: the window's home and settings below override them.
    std::vector<std::string> words = {"env"};
    for (const auto& e : gnome.session_env().set) words.push_back(e);
    for (const std::string& e : {std::string("GDK_BACKEND=wayland"), std::string("GTK_A11Y=atspi"), std::string("XDG_CURRENT_DESKTOP=GNOME"),
                                 "HOME=" + home.dir().string(), "XDG_CONFIG_HOME=" + (home.dir() / "config").string(),
                                 "SETTINGS_FILE=" + home.file().string(), std::string("KEYS=mutter")})
        words.push_back(e);
    std::string cmd;
    for (const auto& u : gnome.session_env().unset) cmd += "-u " + u + " ";
    for (const auto& w : words) cmd += dwtest::quote(w) + " ";
    cmd += "/usr/bin/python3 " DW_SOURCE_DIR "/tests/harness/settings_window.py " + dwtest::quote(DW_SETTINGS_APP) + " 1 " +
           dwtest::quote("1:click On battery: Blank=>on-battery = blank") + " " + dwtest::quote("1:click Reduced motion: Off=>reduced-motion = off") +
           " " + dwtest::quote("1:tabs 45");
    const auto r = dwtest::run("sh", {"-c", "exec env " + cmd});
    kill(-a11y, SIGKILL);
    waitpid(a11y, nullptr, 0);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(home.text(), "on-battery = blank\nreduced-motion = off\n");
    // The keyboard alone, through the Shell, reaches every control too.
    EXPECT_EQ(never_reached(r.out, {}), std::vector<std::string>()) << r.out;
}

}  // namespace

namespace {

// Every message of a gettext catalogue (msgid, with its plural after a tab), continuation lines joined.
std::vector<std::string> messages(const std::string& catalogue) {
    std::vector<std::string> out;
    std::istringstream in(catalogue);
    std::string* open = nullptr;
    for (std::string l; std::getline(in, l);) {
        const auto quoted = [&](size_t from) {
            const size_t a = l.find('"', from), b = l.rfind('"');
            return a == std::string::npos || b <= a ? std::string() : l.substr(a + 1, b - a - 1);
        };
        if (l.rfind("msgid_plural ", 0) == 0 && open) {
            *open += "\t" + quoted(0);
        } else if (l.rfind("msgid ", 0) == 0) {
            out.push_back(quoted(0));
            open = &out.back();
        } else if (l.rfind("\"", 0) == 0 && open) {
            *open += quoted(0);
        } else if (l.rfind("msgstr", 0) == 0) {
            if (open && open->empty()) out.pop_back();  // the header
            open = nullptr;
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The template in po/ holds every string the window marks for translation, and no other:
// a string added to the program but not to the template would never be translated.
TEST(SettingsWindowTranslation, TemplateHoldsEveryMarkedString) {
    if (!have("xgettext")) GTEST_SKIP() << "xgettext (gettext) is not installed";
    char tmpl[] = "/tmp/dw-pot-XXXXXX";
    const fs::path dir = mkdtemp(tmpl);
    const fs::path fresh = dir / "fresh.pot";
    const auto r = dwtest::run("sh", {DW_SOURCE_DIR "/po/update-pot.sh", fresh.string()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out + r.err, "");
    const auto made = messages(dwtest::slurp(fresh)), kept = messages(dwtest::slurp(DW_SOURCE_DIR "/po/duskwarden.pot"));
    fs::remove_all(dir);
    EXPECT_NE(std::find(made.begin(), made.end(), "Start the screensaver when idle"), made.end()) << "the window's strings were not found";
    EXPECT_NE(std::find(made.begin(), made.end(), "%d minute\t%d minutes"), made.end()) << "the plural forms were not found";
    EXPECT_NE(std::find(made.begin(), made.end(), "%s is read-only"), made.end()) << "the settings file's messages were not found";
    EXPECT_EQ(made, kept) << "po/duskwarden.pot is out of date: run po/update-pot.sh";
}

// Every source file that marks a string for translation is one po/POTFILES names: a file left
// out would keep its strings out of the template, and the test above would not see it.
TEST(SettingsWindowTranslation, FileListNamesEveryFileThatMarksStrings) {
    std::vector<std::string> listed;
    std::istringstream in(dwtest::slurp(DW_SOURCE_DIR "/po/POTFILES"));
    for (std::string l; std::getline(in, l);)
        if (!l.empty() && l[0] != '#') listed.push_back(l);
    const std::regex marked(R"((^|[^A-Za-z0-9_])N?_\(")");
    std::vector<std::string> missed;
    for (const auto& e : fs::recursive_directory_iterator(DW_SOURCE_DIR "/src")) {
        if (!e.is_regular_file() || (e.path().extension() != ".cpp" && e.path().extension() != ".hpp")) continue;
        const std::string name = fs::relative(e.path(), DW_SOURCE_DIR).string();
        if (std::regex_search(dwtest::slurp(e.path()), marked) && std::find(listed.begin(), listed.end(), name) == listed.end())
            missed.push_back(name);
    }
    EXPECT_EQ(missed, std::vector<std::string>()) << "marks strings but is not in po/POTFILES";
    EXPECT_NE(std::find(listed.begin(), listed.end(), "src/settings_app/conf_file.cpp"), listed.end());
}

}  // namespace
