// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The user's settings file, run as a person runs the program: where it is found, what each key
// does (in --status, in the watcher's first line, and in the saver on real display servers:
// frames a second on sway, black monitors and a black screen on Xorg's dummy driver), and that
// a file with mistakes warns, line by line, and still runs.
#include "desktops.hpp"
#include "run_process.hpp"
#include "sway.hpp"

#include <gtest/gtest.h>

#include <mutex>

using namespace dwtest;

namespace {

const std::string PROGRAM = DW_PROGRAM;

// A home of the test's own with the settings file given (none for empty text).
struct Home {
    explicit Home(const std::string& text = {}) : dir("settings-home") {
        if (text.empty()) return;
        std::filesystem::create_directories(conf().parent_path());
        std::ofstream(conf()) << text;
    }
    std::filesystem::path conf() const { return dir.path() / ".config/duskwarden/duskwarden.conf"; }
    // The words before the program: this home, the system's folders left out, no bus to ask.
    std::string env(const std::string& more = {}) const {
        return "env -u XDG_CONFIG_HOME XDG_CONFIG_DIRS=/nonexistent HOME=" + quote(dir.path().string()) +
               " DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent PATH=/usr/bin:/bin " + more;
    }
    TempDir dir;
};

std::string line_of(const std::string& out, const std::string& start) {
    const auto at = out.find("\n" + start);
    if (at == std::string::npos) return out.rfind(start, 0) == 0 ? out.substr(0, out.find('\n')) : "";
    return out.substr(at + 1, out.find('\n', at + 1) - at - 1);
}

TEST(SettingsFile, EachKeyAsStatusSaysIt) {
    const struct {
        const char* text;
        std::vector<std::string> args;
        const char* line;
    } cases[] = {
        {"", {}, "The saver starts: auto: before the desktop blanks or locks, else after 10 minutes idle"},
        {"idle = 7.5\n", {}, "The saver starts: after 7.5 minutes idle"},
        {"idle = auto\n", {}, "The saver starts: auto: before the desktop blanks or locks, else after 10 minutes idle"},
        {"", {}, "Frame rate: at most 30 a second; on battery: 15; in the power-saver profile: 15"},
        {"fps = 12\non-battery = blank\npower-saver = full\n", {}, "Frame rate: at most 12 a second; on battery: blank; in the power-saver profile: full"},
        {"ON-BATTERY = Full   # comment\n", {}, "Frame rate: at most 30 a second; on battery: full; in the power-saver profile: 15"},
        {"", {}, "Monitors: all"},
        {"monitors = primary\n", {}, "Monitors: the primary one (the others black)"},
        {"monitors = HDMI-1, DP-2\n", {}, "Monitors: HDMI-1, DP-2 (the others black)"},
        {"reduced-motion = on\n", {}, "Reduced motion: on (reduced-motion = on in the settings)"},
        {"reduced-motion = off\n", {}, "Reduced motion: off (reduced-motion = off in the settings)"},
        {"", {}, "After the saver: no locker of its own"},
        {"lock-command = slock\n", {}, "After the saver: runs slock"},
        {"lock-command = swaylock -c 000000 # black\n", {}, "After the saver: runs swaylock -c 000000 # black"},
        {"lock-command = slock\n", {"--then-lock", "xsecurelock"}, "After the saver: runs xsecurelock"},
        {"lock-command =\n", {"--then-lock=i3lock -n"}, "After the saver: runs i3lock -n"},
    };
    for (const auto& c : cases) {
        const Home home(c.text);
        std::vector<std::string> args = c.args;
        args.push_back("--status");
        const auto r = run(PROGRAM, args, {}, home.env());
        EXPECT_EQ(r.status, 0) << c.text;
        EXPECT_EQ(r.err, "") << c.text;
        const std::string key = std::string(c.line).substr(0, std::string(c.line).find(':') + 1);
        EXPECT_EQ(line_of(r.out, key), c.line) << c.text << r.out;
    }
}

// "auto" follows the desktop: GSettings' enable-animations, asked through its own tool.
TEST(SettingsFile, ReducedMotionAutoFollowsTheDesktop) {
    for (const char* answer : {"false", "true"}) {
        const Home home("reduced-motion = auto\n");
        const auto bin = home.dir.path() / "bin";
        std::filesystem::create_directories(bin);
        std::ofstream(bin / "gsettings") << "#!/bin/sh\n[ \"$*\" = 'get org.gnome.desktop.interface enable-animations' ] && echo " << answer
                                         << " && exit 0\nexit 1\n";
        std::filesystem::permissions(bin / "gsettings", std::filesystem::perms(0755));
        const auto r = run(PROGRAM, {"--status"}, {}, home.env("PATH=" + bin.string() + ":/usr/bin:/bin"));
        EXPECT_EQ(line_of(r.out, "Reduced motion:"), std::string("Reduced motion: ") + (answer[0] == 'f' ? "on" : "off") +
                                                         " (auto: GSettings' org.gnome.desktop.interface enable-animations is " + answer + ")");
    }
}

TEST(SettingsFile, FoundWhereTheBaseDirectoriesSay) {
    const Home home;
    const auto root = home.dir.path();
    auto put = [&](const std::filesystem::path& dir, const std::string& idle) {
        std::filesystem::create_directories(dir / "duskwarden");
        std::ofstream(dir / "duskwarden/duskwarden.conf") << "idle = " << idle << "\n";
    };
    put(root / "sys1", "1");
    put(root / "sys2", "2");
    auto status = [&](const std::string& env) {
        return run(PROGRAM, {"--status"}, {}, "env " + env + " HOME=" + quote(root.string()) + " PATH=/usr/bin:/bin").out;
    };
    const std::string dirs = "XDG_CONFIG_DIRS=" + (root / "none").string() + ":" + (root / "sys2").string() + ":" + (root / "sys1").string();
    // The first system folder that has one.
    EXPECT_EQ(line_of(status("-u XDG_CONFIG_HOME " + dirs), "The saver starts:"), "The saver starts: after 2 minutes idle");
    EXPECT_EQ(line_of(status("-u XDG_CONFIG_HOME " + dirs), "Settings:"), "Settings: ~/sys2/duskwarden/duskwarden.conf");
    // The user's own, in ~/.config, comes first.
    put(root / ".config", "3");
    EXPECT_EQ(line_of(status("-u XDG_CONFIG_HOME " + dirs), "The saver starts:"), "The saver starts: after 3 minutes idle");
    // XDG_CONFIG_HOME instead of ~/.config.
    put(root / "cfg", "4");
    EXPECT_EQ(line_of(status("XDG_CONFIG_HOME=" + (root / "cfg").string() + " " + dirs), "The saver starts:"), "The saver starts: after 4 minutes idle");
    // None anywhere: the defaults, and where the file would go.
    EXPECT_EQ(line_of(status("XDG_CONFIG_HOME=" + (root / "empty").string() + " XDG_CONFIG_DIRS=/nonexistent"), "Settings:"),
              "Settings: none (~/empty/duskwarden/duskwarden.conf would be read)");
}

TEST(SettingsFile, BadLinesWarnOneEachAndTheRestApplies) {
    const Home home("# my settings\n"
                    "fps = sixty\n"
                    "\n"
                    "idle = soon\n"
                    "monitors = primary\n"
                    "on-battery = off\n"
                    "power-saver =\n"
                    "reduced-motion = maybe\n"
                    "colour = blue\n"
                    "just words\n"
                    "on-battery = blank\n");
    const auto r = run(PROGRAM, {"--status"}, {}, home.env());
    EXPECT_EQ(r.status, 0);
    const std::string f = "duskwarden: ~/.config/duskwarden/duskwarden.conf:";
    EXPECT_EQ(r.err, f + "2: fps: \"sixty\" is not a whole number from 1 to 30; using 30\n" +
                         f + "4: idle: \"soon\" is not auto or a number of minutes above 0 and at most a week; using auto\n" +
                         f + "6: on-battery: \"off\" is not full, 15 or blank; using 15\n" +
                         f + "7: power-saver: \"\" is not full, 15 or blank; using 15\n" +
                         f + "8: reduced-motion: \"maybe\" is not auto, on or off; using auto\n" +
                         f + "9: unknown key \"colour\"; ignored\n" +
                         f + "10: \"just words\" is not a line of key = value; ignored\n");
    EXPECT_EQ(line_of(r.out, "Monitors:"), "Monitors: the primary one (the others black)");
    EXPECT_EQ(line_of(r.out, "Frame rate:"), "Frame rate: at most 30 a second; on battery: blank; in the power-saver profile: 15");
}

// A file that is not text at all, or cannot be read, changes nothing and stops nothing.
TEST(SettingsFile, UnreadableOrBinaryFileStillRuns) {
    const Home binary(std::string("\x7f" "ELF\x01\x02\0\0=\xff\xfe\n", 12));
    auto r = run(PROGRAM, {"--status"}, {}, binary.env());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(line_of(r.out, "Monitors:"), "Monitors: all");
    const Home folder;
    std::filesystem::create_directories(folder.conf());  // a folder where the file should be
    r = run(PROGRAM, {"--status"}, {}, folder.env());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "duskwarden: ~/.config/duskwarden/duskwarden.conf: cannot be read; using the defaults\n");
}

// The watcher's wait: the file's idle time, under the command line's.
TEST(SettingsFile, IdleTimeInTheWatchersFirstLine) {
    XServer x(640, 360);
    ASSERT_TRUE(x.ok());
    const struct {
        const char* text;
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {"idle = 7.5\n", {"--idle"}, "the saver starts after 7.5 minutes idle"},
        {"idle = 7.5\n", {"--idle", "2"}, "the saver starts after 2 minutes idle"},
        {"idle = 7.5\n", {"--idle=auto"}, "the saver starts after 7.5 minutes idle"},
    };
    for (const auto& c : cases) {
        const Home home(c.text);
        TempDir logs("settings-watcher");
        SaverProcess watcher;
        Env env{{"DISPLAY=" + x.display(), "HOME=" + home.dir.path().string(), "XDG_CONFIG_DIRS=/nonexistent"},
                {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "XDG_CONFIG_HOME"}};
        watcher.start(env, logs.path(), c.args);
        EXPECT_TRUE(eventually([&] { return watcher.messages().find(c.says) != std::string::npos; }, 10)) << watcher.messages();
    }
}

// A running watcher follows the file as a settings window writes it (a new file renamed over the
// old): the new idle time is said and the saver comes after it, with no restart.
TEST(SettingsFile, TheWatcherFollowsTheFileAsItChanges) {
    XServer x(640, 360);
    ASSERT_TRUE(x.ok());
    const Home home("# mine\nidle = 10\n");
    TempDir logs("settings-follow");
    SaverProcess watcher;
    Env env{{"DISPLAY=" + x.display(), "HOME=" + home.dir.path().string(), "XDG_CONFIG_DIRS=/nonexistent"},
            {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "XDG_CONFIG_HOME"}};
    watcher.start(env, logs.path(), {"--idle"});
    ASSERT_TRUE(eventually([&] { return watcher.messages().find("the saver starts after 10 minutes idle") != std::string::npos; }, 10))
        << watcher.messages();
    const std::filesystem::path fresh = home.conf().string() + ".new";
    std::ofstream(fresh) << "# mine\nidle = 0.05\n";
    std::filesystem::rename(fresh, home.conf());
    EXPECT_TRUE(eventually([&] { return watcher.messages().find("now ") != std::string::npos &&
                                        watcher.messages().find("the saver starts after 3 seconds") != std::string::npos; }, 10))
        << watcher.messages();
    // No input comes on this server: the saver starts three idle seconds later, as the watcher's child.
    EXPECT_TRUE(eventually([&] { return shell_ok("pgrep -P " + std::to_string(watcher.pid()) + " >/dev/null"); }, 15))
        << watcher.messages();
}

// ---------------------------------------------------------------------------------------------
// The saver on two X monitors: which show the scene, and black while on battery.

constexpr const char* UPOWER = "org.freedesktop.UPower";
const Rect LEFT{0, 0, XorgDummy::MONITOR_W, XorgDummy::MONITOR_H};
const Rect RIGHT{XorgDummy::MONITOR_W, 0, XorgDummy::MONITOR_W, XorgDummy::MONITOR_H};

bool black(const Shot& s, const Rect& r) { return s.ok() && s.count(0x000000, r) == long(r.w) * r.h; }

class SettingsOnTwoMonitors : public ::testing::Test {
protected:
    void SetUp() override {
        if (!x.ok()) GTEST_SKIP() << x.why_not();
        ASSERT_TRUE(system_bus.ok());
        ASSERT_TRUE(upower.ok());
    }
    void TearDown() override {
        if (HasFailure()) std::cerr << saver.messages().substr(0, 3000);
    }
    void start(const std::string& settings, const std::vector<std::string>& args = {}) {
        std::filesystem::create_directories(home.path() / "duskwarden");
        std::ofstream(home.path() / "duskwarden/duskwarden.conf") << settings;
        Env env = x.x_env();
        env.set.push_back("XDG_CONFIG_HOME=" + home.path().string());
        env.set.push_back("DBUS_SYSTEM_BUS_ADDRESS=" + system_bus.address());
        saver.start(env, x.dir(), args);
    }
    // True once the shot, taken again and again, passes.
    bool shows(const std::function<bool(const Shot&)>& ok, double seconds = 15) {
        return eventually([&] { return ok(last = x.shot()); }, seconds, 250);
    }

    XorgDummy x;
    SessionBus system_bus;
    PropertyStandIn<bool> upower{system_bus.address(), UPOWER, "/org/freedesktop/UPower", UPOWER, "OnBattery", false};
    TempDir home{"settings-conf"};
    SaverProcess saver;
    Shot last;
};

TEST_F(SettingsOnTwoMonitors, PrimaryOnlyLeavesTheOtherBlack) {
    ASSERT_TRUE(x.ok_run("xrandr --output DUMMY0 --primary"));
    start("monitors = primary\n");
    EXPECT_TRUE(shows([](const Shot& s) { return s.covered(LEFT) && black(s, RIGHT); }));
    // Black stays black; the scene moves on.
    const Shot before = last;
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    const Shot after = x.shot();
    EXPECT_TRUE(black(after, RIGHT));
    EXPECT_GT(after.changed(before, LEFT), 0);
}

TEST_F(SettingsOnTwoMonitors, NamedMonitorsShowTheScene) {
    start("monitors = dummy1\n");
    EXPECT_TRUE(shows([](const Shot& s) { return black(s, LEFT) && s.covered(RIGHT); }));
    // A key still ends it, on whichever monitor.
    x.run("xdotool key a");
    EXPECT_EQ(saver.wait(5), std::optional<int>(0));
}

// A name no monitor has (a typo) shows the scene everywhere rather than nowhere.
TEST_F(SettingsOnTwoMonitors, UnknownNamesShowTheSceneOnAll) {
    start("monitors = HDMI-9\n");
    EXPECT_TRUE(shows([](const Shot& s) { return s.covered(LEFT) && s.covered(RIGHT) && !black(s, LEFT) && !black(s, RIGHT); }));
}

TEST_F(SettingsOnTwoMonitors, BlankOnBatteryIsBlackUntilMainsAndInputStillEnds) {
    upower.set(true);
    start("on-battery = blank\n");
    EXPECT_TRUE(shows([](const Shot& s) { return black(s, LEFT) && black(s, RIGHT); }));
    upower.set(false);
    EXPECT_TRUE(shows([](const Shot& s) { return s.covered(LEFT) && s.covered(RIGHT); }));
    upower.set(true);
    EXPECT_TRUE(shows([](const Shot& s) { return black(s, LEFT) && black(s, RIGHT); }));
    x.run("xdotool key a");
    EXPECT_EQ(saver.wait(5), std::optional<int>(0));
}

// Mistakes in the file do not keep the screen from being covered.
TEST_F(SettingsOnTwoMonitors, FileWithMistakesStillCovers) {
    start("fps = sixty\nmonitors =\non-battery = never\n\x01\x02\n");
    EXPECT_TRUE(shows([](const Shot& s) { return s.covered(LEFT) && s.covered(RIGHT); }));
    EXPECT_NE(saver.messages().find("duskwarden.conf:1: fps: \"sixty\""), std::string::npos) << saver.messages();
    EXPECT_TRUE(saver.running());
}

// ---------------------------------------------------------------------------------------------
// Frames a second on sway, counted in the client's Wayland protocol log.

// power-profiles-daemon's ActiveProfile, a string, served on a private system bus under its
// newer name.
class ProfileStandIn {
public:
    ProfileStandIn(const std::string& address, std::string profile) : profile_(std::move(profile)), server_(address) {
        vtable_[0] = SD_BUS_VTABLE_START(0);
        vtable_[1] = SD_BUS_PROPERTY("ActiveProfile", "s", &ProfileStandIn::get, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE);
        vtable_[2] = SD_BUS_VTABLE_END;
        ok_ = server_.ok() && sd_bus_add_object_vtable(server_.get(), nullptr, PATH, NAME, vtable_, this) >= 0 &&
              sd_bus_request_name(server_.get(), NAME, 0) >= 0;
        server_.serve([this](sd_bus* bus) {
            if (announce_.exchange(false)) sd_bus_emit_properties_changed(bus, PATH, NAME, "ActiveProfile", nullptr);
        });
    }
    bool ok() const { return ok_; }
    void set(const std::string& profile) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            profile_ = profile;
        }
        announce_ = true;
    }

private:
    static constexpr const char* NAME = "org.freedesktop.UPower.PowerProfiles";
    static constexpr const char* PATH = "/org/freedesktop/UPower/PowerProfiles";
    static int get(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* self, sd_bus_error*) {
        auto* me = static_cast<ProfileStandIn*>(self);
        std::lock_guard<std::mutex> lock(me->mutex_);
        return sd_bus_message_append(reply, "s", me->profile_.c_str());
    }
    std::mutex mutex_;
    std::string profile_;
    sd_bus_vtable vtable_[3];
    bool ok_ = false;
    std::atomic<bool> announce_{false};
    BusServer server_;
};

class SettingsFrameRate : public ::testing::Test {
protected:
    void SetUp() override {
        if (!sway.ok()) GTEST_SKIP() << sway.why_not();
        ASSERT_TRUE(system_bus.ok());
        ASSERT_TRUE(upower.ok());
        ASSERT_TRUE(profile.ok());
    }
    void TearDown() override {
        if (!HasFailure()) return;
        std::cerr << saver.messages().substr(0, 2000);
        // When each frame went out, to tell a burst from a steady rate.
        std::istringstream in(slurp(sway.dir() / "saver.log"));
        for (std::string line; std::getline(in, line);)
            if (line.find(".attach(wl_buffer") != std::string::npos || line.find(".configure(") != std::string::npos) std::cerr << line << "\n";
    }
    void start(const std::string& settings, const std::vector<std::string>& args = {}) {
        std::filesystem::create_directories(home.path() / "duskwarden");
        std::ofstream(home.path() / "duskwarden/duskwarden.conf") << settings;
        Env env = sway.client_env();
        env.set.push_back("DBUS_SYSTEM_BUS_ADDRESS=" + system_bus.address());
        env.set.push_back("XDG_CONFIG_HOME=" + home.path().string());
        env.set.push_back("WAYLAND_DEBUG=client");
        saver.start(env, sway.dir(), args);
    }
    double rate_after(double wait) {
        std::this_thread::sleep_for(std::chrono::duration<double>(wait));
        return frames_per_second(slurp(sway.dir() / "saver.log"), 2.0);
    }

    Sway sway{1};
    SessionBus system_bus;
    PropertyStandIn<bool> upower{system_bus.address(), UPOWER, "/org/freedesktop/UPower", UPOWER, "OnBattery", false};
    ProfileStandIn profile{system_bus.address(), "balanced"};
    TempDir home{"settings-rate"};
    SaverProcess saver;
};

TEST_F(SettingsFrameRate, TheFilesCapAndTheCommandLineOverIt) {
    start("fps = 5\n");
    const double capped = rate_after(4);
    EXPECT_LE(capped, 5.5);
    EXPECT_GE(capped, 3);
}

TEST_F(SettingsFrameRate, CommandLineWinsOverTheFile) {
    start("fps = 5\n", {"--fps", "12"});
    const double given = rate_after(4);
    EXPECT_GT(given, HALF_RATE_FLOOR);
    EXPECT_LE(given, 12.5);
}

TEST_F(SettingsFrameRate, FullRateOnBatteryWhenTheFileSaysFull) {
    upower.set(true);
    start("on-battery = full\n");
    EXPECT_GT(rate_after(4), FULL_RATE_FLOOR);
}

TEST_F(SettingsFrameRate, PowerSaverProfileFollowed) {
    profile.set("power-saver");
    start("power-saver = 15\n");
    const double saving = rate_after(4);
    EXPECT_LE(saving, 15.5);
    EXPECT_GE(saving, HALF_RATE_FLOOR);
    profile.set("balanced");
    // Only a build that can draw faster than the cap shows the rate rise again.
    const double after = rate_after(3);
    if (FULL_RATE_FLOOR > 0) EXPECT_GT(after, std::max(FULL_RATE_FLOOR, saving)) << "in power-saver: " << saving;
    else EXPECT_GT(after, 0);
}

TEST_F(SettingsFrameRate, PowerSaverBlankDrawsNothing) {
    profile.set("power-saver");
    start("power-saver = blank\n");
    auto attached = [&] {
        const std::string log = slurp(sway.dir() / "saver.log");
        long n = 0;
        for (size_t at = 0; (at = log.find(".attach(wl_buffer", at)) != std::string::npos; ++at) ++n;
        return n;
    };
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const long shown = attached();
    EXPECT_GT(shown, 0) << "no black frame shown";
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(attached(), shown) << "frames drawn while blank";
    EXPECT_TRUE(saver.running());
    profile.set("performance");
    EXPECT_GT(rate_after(3), FULL_RATE_FLOOR);
}

}  // namespace

namespace {

// The embedded saver reads the file too: under a host, black on battery, the scene on mains.
TEST(SettingsEmbedded, BlankOnBatteryUnderAHost) {
    XServer x(320, 200);
    if (!x.ok()) GTEST_SKIP() << "no Xvfb";
    SessionBus system_bus;
    ASSERT_TRUE(system_bus.ok());
    PropertyStandIn<bool> upower{system_bus.address(), UPOWER, "/org/freedesktop/UPower", UPOWER, "OnBattery", true};
    ASSERT_TRUE(upower.ok());
    TempDir home("settings-embedded");
    std::filesystem::create_directories(home.path() / "duskwarden");
    std::ofstream(home.path() / "duskwarden/duskwarden.conf") << "on-battery = blank\n";
    SaverProcess hack;
    hack.start({{"DISPLAY=" + x.display(), "XDG_CONFIG_HOME=" + home.path().string(), "DBUS_SYSTEM_BUS_ADDRESS=" + system_bus.address()},
                {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "XSCREENSAVER_WINDOW"}},
               home.path(), {"--root"});
    const auto file = home.path() / "root.ppm";
    auto root = [&] {
        std::filesystem::remove(file);
        x.run(std::string(DW_XWIN) + " save root " + quote(file.string()));
        return Shot::read(file);
    };
    // Xvfb's root starts black too: first the scene, on mains, then black on battery.
    upower.set(false);
    EXPECT_TRUE(eventually([&] { return animates(x.display(), "root", home.path()); }, 10, 200)) << hack.messages();
    upower.set(true);
    EXPECT_TRUE(eventually([&] { const Shot s = root(); return black(s, {0, 0, s.w, s.h}); }, 10, 200)) << hack.messages();
    EXPECT_FALSE(animates(x.display(), "root", home.path()));
    EXPECT_TRUE(hack.running());
}

}  // namespace

namespace {

// On Wayland an output goes by the description the compositor gives it, whose end names it on
// sway's real outputs ("Dell Inc. DELL U2415 7MT0 (DP-1)"); a headless one has only
// "Headless output 2". The one named shows the scene, the other black.
TEST(SettingsOnSway, NamedOutputShowsTheScene) {
    Sway sway{2};
    if (!sway.ok()) GTEST_SKIP() << sway.why_not();
    TempDir home("settings-sway");
    std::filesystem::create_directories(home.path() / "duskwarden");
    std::ofstream(home.path() / "duskwarden/duskwarden.conf") << "monitors = " << sway.output(2) << "\n";
    Env env = sway.client_env();
    env.set.push_back("XDG_CONFIG_HOME=" + home.path().string());
    SaverProcess saver;
    saver.start(env, sway.dir());
    const Rect whole{0, 0, Sway::OUTPUT_W, Sway::OUTPUT_H};
    EXPECT_TRUE(eventually(
        [&] {
            const Shot one = sway.shot(sway.output(1)), two = sway.shot(sway.output(2));
            return black(one, whole) && two.covered(whole);
        },
        15, 250))
        << saver.messages().substr(0, 2000);
    EXPECT_TRUE(sway.key("a"));
    EXPECT_EQ(saver.wait(5), std::optional<int>(0));
}

}  // namespace
