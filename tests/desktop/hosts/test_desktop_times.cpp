// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The idle watcher's time where none is set: halfway to the earliest of the desktop's own blank,
// lock and display-off times, read where the desktop keeps them, and followed when they change.
// As tables, and on GNOME Shell and KWin with their default settings and with times scaled down
// through the desktops' own settings stores (GSettings through dconf, kscreenlockerrc).
#include "desktops.hpp"
#include "desktop/bus/desktop_times.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace dwtest;

namespace {

TEST(IdleMinutesFor, HalfwayToTheEarliestDesktopTimeAtMostTen) {
    using dw::DesktopTime;
    const struct {
        std::optional<double> set;
        std::vector<DesktopTime> times;
        double minutes;
    } cases[] = {
        {std::nullopt, {}, 10},
        {std::nullopt, {{"GNOME", "blanks", 300}, {"GNOME", "locks", 300}}, 2.5},
        {std::nullopt, {{"KDE", "locks", 300}, {"KDE", "turns the displays off", 600}}, 2.5},
        {std::nullopt, {{"KDE", "turns the displays off", 120}, {"KDE", "locks", 300}}, 1},
        {std::nullopt, {{"the X server", "blanks", 600}}, 5},
        // Never later than the usual ten minutes, however late the desktop blanks.
        {std::nullopt, {{"GNOME", "blanks", 3600}}, 10},
        {std::nullopt, {{"GNOME", "blanks", 1200}}, 10},
        {std::nullopt, {{"GNOME", "blanks", 6}}, 0.05},
        {std::nullopt, {{"KDE", "locks", 60}}, 0.5},
        // A time set wins, even one after the desktop's own.
        {2.0, {{"GNOME", "blanks", 300}}, 2},
        {30.0, {{"GNOME", "blanks", 300}}, 30},
        {0.05, {}, 0.05},
    };
    for (const auto& c : cases) {
        dw::DesktopTimes d;
        d.times = c.times;
        EXPECT_DOUBLE_EQ(dw::idle_minutes_for(c.set, d), c.minutes) << (c.times.empty() ? "none" : c.times[0].who);
    }
}

TEST(DesktopTimesLine, SaysWhatWasReadAndWhenTheSaverStarts) {
    const struct {
        dw::DesktopTimes times;
        std::optional<double> set;
        const char* line;
    } cases[] = {
        {dw::gnome_times(300, true, 0), std::nullopt, "GNOME blanks and locks after 5 minutes; the saver starts after 2.5 minutes"},
        {dw::gnome_times(300, false, 0), std::nullopt, "GNOME blanks after 5 minutes; the saver starts after 2.5 minutes"},
        {dw::gnome_times(300, true, 30), std::nullopt,
         "GNOME blanks after 5 minutes, locks after 5.5 minutes; the saver starts after 2.5 minutes"},
        {dw::gnome_times(0, true, 0), std::nullopt,
         "the desktop has no blank, lock or display-off time the watcher can read; the saver starts after 10 minutes"},
        {dw::gnome_times(6, true, 0), std::nullopt, "GNOME blanks and locks after 6 seconds; the saver starts after 3 seconds"},
        {dw::gnome_times(300, true, 0), 10.0,
         "GNOME blanks and locks after 5 minutes; the saver starts after 10 minutes (as set, so the desktop's own comes first)"},
        {dw::gnome_times(900, true, 0), 10.0, "GNOME blanks and locks after 15 minutes; the saver starts after 10 minutes (as set)"},
        {dw::x_server_times(600, 0), std::nullopt, "the X server blanks after 10 minutes; the saver starts after 5 minutes"},
        {dw::x_server_times(600, 1200), std::nullopt,
         "the X server blanks after 10 minutes, turns the displays off after 20 minutes; the saver starts after 5 minutes"},
        {dw::x_server_times(0, 0), std::nullopt,
         "the desktop has no blank, lock or display-off time the watcher can read; the saver starts after 10 minutes"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dw::desktop_times_line(c.times, dw::idle_minutes_for(c.set, c.times), bool(c.set)), c.line);
    }
}

TEST(KdeTimes, FromTheLockerAndPowerDevilConfiguration) {
    using dw::DesktopTime;
    const std::string plasma5 =
        "[AC]\nicon=battery-charging\n\n[AC][DPMSControl]\nidleTime=600\nlockBeforeTurnOff=0\n\n[AC][DimDisplay]\nidleTime=300000\n\n"
        "[Battery][DPMSControl]\nidleTime=300\n\n[Battery][SuspendSession]\nidleTime=600000\nsuspendType=1\n";
    const std::string plasma6 =
        "[AC][Display]\nTurnOffDisplayIdleTimeoutSec=900\n\n[Battery][Display]\nTurnOffDisplayWhenIdle=false\n"
        "TurnOffDisplayIdleTimeoutSec=120\n\n[Battery][SuspendAndShutdown]\nAutoSuspendAction=1\nAutoSuspendIdleTimeoutSec=480\n";
    const struct {
        const char* name;
        dw::KdeConfig config;
        std::vector<DesktopTime> times;
        std::string locker;
    } cases[] = {
        {"the locker's defaults", {true, {}, false, {}, {}, "AC"}, {{"KDE", "locks", 300}}, "KDE"},
        {"the locker off", {true, {"[Daemon]\nAutolock=false\nTimeout=1\n"}, false, {}, {}, "AC"}, {}, "KDE"},
        {"the user's timeout", {true, {"[Daemon]\nTimeout=1\n", "[Daemon]\nTimeout=20\n"}, false, {}, {}, "AC"}, {{"KDE", "locks", 60}}, "KDE"},
        {"the system's timeout", {true, {"[Greeter]\nTheme=x\n", "[Daemon]\nTimeout[$i]=7\n"}, false, {}, {}, "AC"}, {{"KDE", "locks", 420}},
         "KDE"},
        {"no locker running", {false, {"[Daemon]\nTimeout=1\n"}, false, {}, {}, "AC"}, {}, ""},
        {"PowerDevil's defaults", {false, {}, true, {}, {}, "AC"}, {{"KDE", "turns the displays off", 600}}, ""},
        {"PowerDevil's defaults on battery", {false, {}, true, {}, {}, "Battery"}, {{"KDE", "turns the displays off", 300}}, ""},
        {"Plasma 5 on AC", {false, {}, true, {}, plasma5, "AC"}, {{"KDE", "turns the displays off", 600}}, ""},
        {"Plasma 5 on battery", {false, {}, true, {}, plasma5, "Battery"}, {{"KDE", "turns the displays off", 300}, {"KDE", "suspends", 600}}, ""},
        {"Plasma 6 on AC", {true, {}, true, plasma6, plasma5, "AC"}, {{"KDE", "locks", 300}, {"KDE", "turns the displays off", 900}}, "KDE"},
        {"Plasma 6 on battery", {false, {}, true, plasma6, {}, "Battery"}, {{"KDE", "suspends", 480}}, ""},
    };
    for (const auto& c : cases) {
        const dw::DesktopTimes got = dw::kde_times(c.config);
        EXPECT_EQ(got.times, c.times) << c.name;
        EXPECT_EQ(got.own_locker, c.locker) << c.name;
    }
}

double since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The scene fills the screen: nearly every pixel differs from the desktop.
bool scene_over(const Desktop& d, const Shot& desktop) {
    const Shot s = d.shot();
    return s.ok() && s.changed(desktop) > long(s.w) * s.h * 9 / 10 && !s.plain({0, 0, s.w, s.h});
}

// A desktop that stays as it is for a moment: a compositor may still be fading its first picture in.
Shot steady_shot(const Desktop& d) {
    Shot last = d.shot(), now;
    eventually([&] {
        now = d.shot();
        const bool steady = now.ok() && now.changed(last) == 0;
        last = now;
        return steady;
    }, 5, 250);
    return now;
}

// GNOME Shell with GNOME's default settings, then with its idle delay set to 6 s through
// GSettings (dconf's service writing the session's own database) while the watcher runs: the
// watcher says GNOME's default times, follows the change, and shows the scene 3 s after the
// last input, before GNOME's 6 s.
TEST(AutoIdleOnGnome, HalfwayToGnomesOwnBlankAndFollowsItsSettings) {
    GnomeDesktop gnome;
    ASSERT_TRUE(gnome.ok()) << gnome.why_not();
    if (!shell_ok("command -v gsettings") || !std::filesystem::exists("/usr/libexec/dconf-service")) GTEST_SKIP() << "no gsettings or dconf";
    const Env env = gnome.session_env();
    // dconf's writer, as a session starts it on demand (the test's bus starts nothing on demand).
    const pid_t dconf = launch({"/usr/libexec/dconf-service"}, env);
    const Desktop::Hold dconf_hold = hold_process(dconf);
    auto gsettings = [&](const std::string& args) {
        std::string words = "env";
        for (const auto& v : env.set) words += " " + quote(v);
        return shell_ok(words + " gsettings " + args);
    };
    ASSERT_TRUE(eventually([&] { return Bus(gnome.address()).has("ca.desrt.dconf"); }, 10));
    const Shot desktop = steady_shot(gnome);
    ASSERT_TRUE(desktop.ok());

    TempDir dir("auto-gnome");
    SaverProcess watcher;
    watcher.start(env, dir.path(), {"--idle"});
    auto said = [&](const std::string& text) {
        return eventually([&] { return watcher.messages().find(text) != std::string::npos; }, 10);
    };
    EXPECT_TRUE(said("duskwarden: GNOME blanks and locks after 5 minutes; the saver starts after 2.5 minutes\n")) << watcher.messages();
    EXPECT_TRUE(said("; the saver starts after 2.5 minutes idle")) << watcher.messages();

    ASSERT_TRUE(gsettings("set org.gnome.desktop.session idle-delay 6"));
    ASSERT_TRUE(said("duskwarden: now GNOME blanks and locks after 6 seconds; the saver starts after 3 seconds\n")) << watcher.messages();
    // --status reads the same times in the same session.
    {
        std::string words = "env";
        for (const auto& u : env.unset) words += " -u " + u;
        for (const auto& v : env.set) words += " " + quote(v);
        const auto lines = shell_lines(words + " " + quote(DW_PROGRAM) + " --status");
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            "The desktop's own times: GNOME blanks and locks after 6 seconds; the saver starts after 3 seconds"),
                  lines.end());
    }
    // The new idle time counts from the next input.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(gnome.key());
    const auto keyed = std::chrono::steady_clock::now();
    ASSERT_TRUE(eventually([&] { return scene_over(gnome, desktop); }, 20, 100)) << watcher.messages();
    const double shown = since(keyed);
    std::cout << "scene shown " << shown << " s after the last input\n";
    EXPECT_GE(shown, 2.5);
    // The saver started halfway to GNOME's blank: started by 3 s, shown well before 6 s on an idle
    // machine; a loaded one may take a few seconds more to draw it.
    EXPECT_LT(shown, 6 + 4) << "the scene came after GNOME's own blank time";
    kill(watcher.pid(), SIGTERM);
    EXPECT_EQ(watcher.wait(10), 0) << watcher.messages();
}

// KWin with its screen locker integration on (as in every Plasma session) and the locker's
// timeout at its smallest, one minute, in kscreenlockerrc: the watcher says so and shows the
// scene after 30 s, while KWin's locker has not locked.
TEST(AutoIdleOnKWin, HalfwayToKdesOwnLock) {
    KWinDesktop kwin(true, "[Daemon]\nTimeout=1\n");
    ASSERT_TRUE(kwin.ok()) << kwin.why_not();
    const Shot desktop = steady_shot(kwin);
    ASSERT_TRUE(desktop.ok());
    TempDir dir("auto-kwin");
    SaverProcess watcher;
    ASSERT_TRUE(kwin.key());
    const auto keyed = std::chrono::steady_clock::now();
    watcher.start(kwin.session_env(), dir.path(), {"--idle", "auto"});
    EXPECT_TRUE(eventually([&] { return watcher.messages().find("duskwarden: KDE locks after 1 minute; the saver starts after 30 seconds\n") !=
                                        std::string::npos; },
                           10))
        << watcher.messages();
    ASSERT_TRUE(eventually([&] { return scene_over(kwin, desktop); }, 60, 250)) << watcher.messages();
    const double shown = since(keyed);
    std::cout << "scene shown " << shown << " s after the last input\n";
    EXPECT_GE(shown, 27);
    EXPECT_LT(shown, 55);
    Bus bus(kwin.address());
    int locked = -1;
    sd_bus_message* reply = nullptr;
    if (sd_bus_call_method(bus.get(), "org.freedesktop.ScreenSaver", "/ScreenSaver", "org.freedesktop.ScreenSaver", "GetActive", nullptr, &reply,
                           "") >= 0)
        sd_bus_message_read(reply, "b", &locked);
    sd_bus_message_unref(reply);
    EXPECT_EQ(locked, 0) << "KDE had locked before the scene showed";
    kill(watcher.pid(), SIGTERM);
    EXPECT_EQ(watcher.wait(10), 0) << watcher.messages();
}

// KWin with its defaults (the locker at five minutes), and the locker's time changed in its file
// while the watcher runs, as its settings page writes it: followed at once.
TEST(AutoIdleOnKWin, ReadsKdesDefaultsAndFollowsTheLockersFile) {
    KWinDesktop kwin(true);
    ASSERT_TRUE(kwin.ok()) << kwin.why_not();
    TempDir dir("auto-kwin");
    SaverProcess watcher;
    watcher.start(kwin.session_env(), dir.path(), {"--idle"});
    auto said = [&](const std::string& text) {
        return eventually([&] { return watcher.messages().find(text) != std::string::npos; }, 10);
    };
    EXPECT_TRUE(said("duskwarden: KDE locks after 5 minutes; the saver starts after 2.5 minutes\n")) << watcher.messages();
    std::filesystem::create_directories(kwin.home() / ".config");
    {
        // KConfig writes a new file and renames it over the old one.
        std::ofstream(kwin.home() / ".config" / "kscreenlockerrc.new") << "[Daemon]\nTimeout=3\n";
        std::filesystem::rename(kwin.home() / ".config" / "kscreenlockerrc.new", kwin.home() / ".config" / "kscreenlockerrc");
    }
    EXPECT_TRUE(said("duskwarden: now KDE locks after 3 minutes; the saver starts after 1.5 minutes\n")) << watcher.messages();
    kill(watcher.pid(), SIGTERM);
    EXPECT_EQ(watcher.wait(10), 0) << watcher.messages();
}

// Without a desktop time to read (sway blanks nothing of its own) the usual ten minutes.
TEST(AutoIdleOnSway, TenMinutesWhereTheDesktopBlanksNothing) {
    SwayDesktop sway;
    ASSERT_TRUE(sway.ok()) << sway.why_not();
    TempDir dir("auto-sway");
    SaverProcess watcher;
    watcher.start(sway.session_env(), dir.path(), {"--idle"});
    EXPECT_TRUE(eventually([&] { return watcher.messages().find("duskwarden: the desktop has no blank, lock or display-off time the "
                                                                "watcher can read; the saver starts after 10 minutes\n") != std::string::npos; },
                           10))
        << watcher.messages();
    kill(watcher.pid(), SIGTERM);
    EXPECT_EQ(watcher.wait(10), 0) << watcher.messages();
}

}  // namespace
