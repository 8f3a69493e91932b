// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The idle watcher on each kind of desktop, headless and real: it says which idle source it
// uses, shows the scene once the desktop has been idle for the given time, steps aside for a
// key press, shows the scene again after the next idle period, and ends with its saver on
// SIGTERM. Inhibitors held by a program keep the saver away until they are released.
#include "desktops.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace dwtest;

namespace {

enum class Kind { X11, Sway, Gnome, KWin, KWinWithItsLocker };

struct DesktopCase {
    const char* name;
    Kind kind;
    const char* source;  // how the watcher's line names the idle source there (sway 1.7's)
    const char* power;   // and where it learns that the displays sleep; empty: nowhere (Xvfb has no DPMS)
};

const DesktopCase DESKTOPS[] = {
    {"X11", Kind::X11, "the X server's idle time (MIT-SCREEN-SAVER)", ""},
    {"Sway", Kind::Sway, "the compositor's org_kde_kwin_idle", "the compositor's zwlr_output_power_manager_v1"},
    {"Gnome", Kind::Gnome, "GNOME's idle monitor (org.gnome.Mutter.IdleMonitor)", "GNOME's display configuration (org.gnome.Mutter.DisplayConfig)"},
    {"KWin", Kind::KWin, "the compositor's ext-idle-notify-v1", "the compositor's org_kde_kwin_dpms_manager"},
    // As in every Plasma session: KWin serves org.freedesktop.ScreenSaver itself.
    {"KWinWithItsLocker", Kind::KWinWithItsLocker, "the compositor's ext-idle-notify-v1", "the compositor's org_kde_kwin_dpms_manager"},
};

std::unique_ptr<Desktop> start(Kind kind) {
    switch (kind) {
        case Kind::X11: return std::make_unique<XDesktop>();
        case Kind::Sway: return std::make_unique<SwayDesktop>();
        case Kind::Gnome: return std::make_unique<GnomeDesktop>();
        case Kind::KWin: return std::make_unique<KWinDesktop>();
        case Kind::KWinWithItsLocker: return std::make_unique<KWinDesktop>(true);
    }
    return nullptr;
}

// --idle 0.05: three idle seconds.
constexpr double IDLE_SECONDS = 3;
// Time for the saver to show after the idle time: starting it, building its scene, and a busy
// machine.
constexpr double SHOWN_WITHIN = 12;

double since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

class IdleWatcher : public ::testing::TestWithParam<DesktopCase> {
protected:
    void SetUp() override {
        desktop_ = start(GetParam().kind);
        ASSERT_TRUE(desktop_->ok()) << desktop_->why_not();
        dir_ = std::make_unique<TempDir>("idle");
        // The desktop as it stays: a compositor may still be fading its first picture in.
        Shot last = desktop_->shot();
        eventually([&] {
            idle_look_ = desktop_->shot();
            const bool steady = idle_look_.ok() && idle_look_.changed(last) == 0;
            last = idle_look_;
            return steady;
        }, 5, 250);
        ASSERT_TRUE(idle_look_.ok()) << "no screenshot of the desktop";
    }

    // The scene fills the screen: nearly every pixel differs from the desktop, and not in one colour.
    bool scene_shown() const {
        const Shot s = desktop_->shot();
        return s.ok() && s.changed(idle_look_) > long(s.w) * s.h * 9 / 10 && !s.plain({0, 0, s.w, s.h});
    }
    bool desktop_shown() const {
        const Shot s = desktop_->shot();
        return s.ok() && s.changed(idle_look_) < long(s.w) * s.h / 10;
    }
    // Starts the watcher right after a key press, so the idle time counts from now.
    void start_watcher(bool press_key = true) {
        if (press_key) {
            ASSERT_TRUE(desktop_->key());
        }
        t0_ = std::chrono::steady_clock::now();
        watcher_.start(desktop_->session_env(), dir_->path(), {"--idle", "0.05"});
    }
    std::string said() const { return watcher_.messages(); }

    std::unique_ptr<Desktop> desktop_;
    std::unique_ptr<TempDir> dir_;
    Shot idle_look_;
    SaverProcess watcher_;
    std::chrono::steady_clock::time_point t0_;
};

TEST_P(IdleWatcher, ShowsTheSceneWhenIdleAndStepsAsideForInput) {
    start_watcher();
    // sway offers ext-idle-notify-v1 from 1.8 on, and the watcher takes it where it is offered.
    const std::string source =
        GetParam().kind == Kind::Sway && version_of("sway") >= 108 ? "the compositor's ext-idle-notify-v1" : GetParam().source;
    const std::string line = "duskwarden: watching " + source + "; the saver starts after 0.05 minutes idle";
    EXPECT_TRUE(eventually([&] { return said().find(line) != std::string::npos; }, 5)) << said();
    // The desktop's displays are on: followed where the desktop tells, and no reason to keep the
    // saver away.
    const std::string power = *GetParam().power ? "; paused while " + std::string(GetParam().power) + " reports the displays asleep" : "";
    EXPECT_EQ(said().find("; paused while ") != std::string::npos, !power.empty()) << said();
    if (!power.empty()) {
        EXPECT_NE(said().find(power + "\n"), std::string::npos) << said();
    }
    EXPECT_TRUE(desktop_shown()) << "the saver came before the idle time; " << said();

    ASSERT_TRUE(eventually([&] { return scene_shown(); }, IDLE_SECONDS + SHOWN_WITHIN)) << said();
    const double first = since(t0_);
    EXPECT_GE(first, IDLE_SECONDS * 0.9);
    std::cout << "scene shown " << first << " s after the last input\n";

    // A key ends that saver run well before the next idle period is over.
    ASSERT_TRUE(desktop_->key());
    const auto keyed = std::chrono::steady_clock::now();
    EXPECT_TRUE(eventually([&] { return desktop_shown(); }, IDLE_SECONDS * 0.8)) << said();
    EXPECT_TRUE(watcher_.running()) << said();

    ASSERT_TRUE(eventually([&] { return scene_shown(); }, IDLE_SECONDS + SHOWN_WITHIN)) << "no scene after the second idle period; " << said();
    EXPECT_GE(since(keyed), IDLE_SECONDS * 0.9);

    const std::vector<pid_t> saver = children(watcher_.pid());
    ASSERT_EQ(saver.size(), 1u) << said();
    kill(watcher_.pid(), SIGTERM);
    EXPECT_EQ(watcher_.wait(10), 0) << said();
    EXPECT_NE(kill(saver[0], 0), 0) << "the saver outlived its watcher";
}

// While a program holds the desktop's inhibitor the saver does not start; once it lets go (here
// by ending), the saver comes.
TEST_P(IdleWatcher, WaitsForAnInhibitorToGo) {
    Desktop::Hold hold;
    if (!desktop_->watcher_serves_inhibitor()) {
        hold = desktop_->inhibit();
        ASSERT_TRUE(hold) << "could not take the inhibitor";
    }
    // The window that holds sway's inhibitor would take the key and end itself; sway counts idle
    // time for the watcher from when it asks.
    start_watcher(GetParam().kind != Kind::Sway);
    ASSERT_TRUE(eventually([&] { return said().find("duskwarden: watching") != std::string::npos; }, 5)) << said();
    if (!hold) {
        hold = desktop_->inhibit();
        ASSERT_TRUE(hold) << "could not take the inhibitor";
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(IDLE_SECONDS + 4));
    EXPECT_TRUE(children(watcher_.pid()).empty()) << "the saver started under an inhibitor; " << said();

    hold.reset();
    EXPECT_TRUE(eventually([&] { return children(watcher_.pid()).size() == 1; }, IDLE_SECONDS + SHOWN_WITHIN))
        << "no saver once the inhibitor went; " << said();
    kill(watcher_.pid(), SIGTERM);
    EXPECT_EQ(watcher_.wait(10), 0) << said();
}

// A saver that dies or fails takes nothing with it: the watcher says so in one line, runs on
// and starts the next one. The headless driver is one the saver refuses (status 2).
TEST(IdleWatcherOnX11, OutlivesASaverThatCrashesOrFails) {
    const struct {
        const char* how;
        std::string extra_env;
        bool kill_it;
        std::string line;
    } cases[] = {
        {"crashes", "", true, "duskwarden: the saver was ended by signal 9; watching again\n"},
        {"fails", "SDL_VIDEODRIVER=dummy", false, "duskwarden: the saver failed (status 2); watching again\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        XDesktop x;
        ASSERT_TRUE(x.ok()) << x.why_not();
        TempDir dir("idle");
        SaverProcess watcher;
        Env env = x.session_env();
        if (!c.extra_env.empty()) {
            env.set.push_back(c.extra_env);
            std::erase(env.unset, "SDL_VIDEODRIVER");
        }
        auto times_said = [&] {
            const std::string all = watcher.messages();
            size_t n = 0;
            for (size_t at = all.find(c.line); at != std::string::npos; at = all.find(c.line, at + 1)) ++n;
            return n;
        };
        ASSERT_TRUE(x.key());
        watcher.start(env, dir.path(), {"--idle", "0.05"});
        for (size_t round = 1; round <= 2; ++round) {
            if (c.kill_it) {
                ASSERT_TRUE(eventually([&] { return children(watcher.pid()).size() == 1; }, IDLE_SECONDS + SHOWN_WITHIN))
                    << "no saver in round " << round << "; " << watcher.messages();
                kill(children(watcher.pid())[0], SIGKILL);
            }
            ASSERT_TRUE(eventually([&] { return times_said() == round; }, IDLE_SECONDS + SHOWN_WITHIN)) << watcher.messages();
            EXPECT_TRUE(children(watcher.pid()).empty());
            EXPECT_TRUE(watcher.running()) << watcher.messages();
            ASSERT_TRUE(x.key());
        }
        kill(watcher.pid(), SIGINT);
        EXPECT_EQ(watcher.wait(10), 0) << watcher.messages();
    }
}

// Input that never reached the saver (another client held the keyboard, as an open menu does)
// still ends its run: the watcher ends it when the desktop reports the user active.
TEST(IdleWatcherOnX11, EndsItsSaverWhenTheUserIsActiveElsewhere) {
    XDesktop x;
    ASSERT_TRUE(x.ok()) << x.why_not();
    TempDir dir("idle");
    const pid_t menu = launch({DW_XWIN, "grab"}, x.session_env(), (dir.path() / "grab.out").string());
    ASSERT_TRUE(eventually([&] { return slurp(dir.path() / "grab.out") == "grabbed\n"; }, 5));
    SaverProcess watcher;
    ASSERT_TRUE(x.key());
    watcher.start(x.session_env(), dir.path(), {"--idle", "0.05"});
    ASSERT_TRUE(eventually([&] { return children(watcher.pid()).size() == 1; }, IDLE_SECONDS + SHOWN_WITHIN)) << watcher.messages();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_EQ(children(watcher.pid()).size(), 1u) << "the saver ended by itself; " << watcher.messages();
    ASSERT_TRUE(x.key());
    EXPECT_TRUE(eventually([&] { return children(watcher.pid()).empty(); }, 3)) << "the saver outstayed the user; " << watcher.messages();
    EXPECT_TRUE(watcher.running());
    stop_group(menu);
    kill(watcher.pid(), SIGTERM);
    EXPECT_EQ(watcher.wait(10), 0) << watcher.messages();
}

// A full GNOME session as the watcher sees it: gnome-settings-daemon owns
// org.freedesktop.ScreenSaver, and GNOME's session manager keeps the inhibitors and answers
// IsInhibited. Served from a thread of the test's own.
class GnomeSessionStandIn {
public:
    explicit GnomeSessionStandIn(const std::string& address) : server_(address) {
        static const sd_bus_vtable VTABLE[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("IsInhibited", "u", "b", &GnomeSessionStandIn::is_inhibited, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_VTABLE_END,
        };
        ok_ = server_.ok() &&
              sd_bus_add_object_vtable(server_.get(), nullptr, "/org/gnome/SessionManager", "org.gnome.SessionManager", VTABLE, this) >= 0 &&
              sd_bus_request_name(server_.get(), "org.gnome.SessionManager", 0) >= 0 &&
              sd_bus_request_name(server_.get(), "org.freedesktop.ScreenSaver", 0) >= 0;
        server_.serve();
    }
    bool ok() const { return ok_; }
    std::atomic<bool> idle_inhibited{false};
    std::atomic<int> asked{0};

private:
    static int is_inhibited(sd_bus_message* m, void* self, sd_bus_error*) {
        auto* me = static_cast<GnomeSessionStandIn*>(self);
        uint32_t flags = 0;
        if (int r = sd_bus_message_read(m, "u", &flags); r < 0) return r;
        ++me->asked;
        return sd_bus_reply_method_return(m, "b", int((flags & 8) && me->idle_inhibited));
    }

    bool ok_ = false;
    BusServer server_;
};

// Where the desktop serves the inhibitor itself, the watcher asks GNOME's session manager.
TEST(IdleWatcherInAGnomeSession, AsksTheSessionManagerAboutInhibitors) {
    GnomeDesktop gnome;
    ASSERT_TRUE(gnome.ok()) << gnome.why_not();
    GnomeSessionStandIn session(gnome.address());
    ASSERT_TRUE(session.ok());
    session.idle_inhibited = true;
    TempDir dir("idle");
    SaverProcess watcher;
    ASSERT_TRUE(gnome.key());
    watcher.start(gnome.session_env(), dir.path(), {"--idle", "0.05"});
    EXPECT_TRUE(eventually([&] { return watcher.messages().find("honouring the GNOME session's inhibitors") != std::string::npos; }, 5))
        << watcher.messages();
    std::this_thread::sleep_for(std::chrono::duration<double>(IDLE_SECONDS + 4));
    EXPECT_TRUE(children(watcher.pid()).empty()) << "the saver started while the session inhibits idling; " << watcher.messages();
    EXPECT_GT(session.asked, 0);

    session.idle_inhibited = false;
    EXPECT_TRUE(eventually([&] { return children(watcher.pid()).size() == 1; }, SHOWN_WITHIN)) << watcher.messages();
    kill(watcher.pid(), SIGTERM);
    EXPECT_EQ(watcher.wait(10), 0) << watcher.messages();
}

// GNOME Shell puts its displays to sleep, as its power settings do after the blank time: the
// saver is paused while they sleep and runs again when they wake, and input while it is
// paused ends it.
TEST(IdleWatcherInAGnomeSession, PausesTheSaverWhileTheDisplaysSleep) {
    GnomeDesktop gnome;
    ASSERT_TRUE(gnome.ok()) << gnome.why_not();
    TempDir dir("idle");
    SaverProcess watcher;
    ASSERT_TRUE(gnome.key());
    watcher.start(gnome.session_env(), dir.path(), {"--idle", "0.05"});
    ASSERT_TRUE(eventually([&] { return children(watcher.pid()).size() == 1; }, IDLE_SECONDS + SHOWN_WITHIN)) << watcher.messages();
    const pid_t saver = children(watcher.pid())[0];
    Bus bus(gnome.address());
    auto power_save = [&](int32_t mode) {
        return sd_bus_set_property(bus.get(), "org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig", "org.gnome.Mutter.DisplayConfig",
                                   "PowerSaveMode", nullptr, "i", mode) >= 0;
    };
    auto stopped = [&](bool want) { return eventually([&] { return (state_of(saver) == 'T') == want; }, 3); };

    // Past its start-up (painting, layers), for the record: what it costs while the displays are on.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    RecordProperty("ticks_visible_3s", int(ticks_over(saver, 3)));
    ASSERT_TRUE(power_save(3));
    EXPECT_TRUE(stopped(true)) << "the saver runs on while the displays sleep; " << watcher.messages();
    RecordProperty("ticks_asleep_3s", int(ticks_over(saver, 3)));
    ASSERT_TRUE(power_save(0));
    EXPECT_TRUE(stopped(false)) << "the saver stayed paused after the displays woke; " << watcher.messages();
    EXPECT_EQ(children(watcher.pid()), std::vector<pid_t>{saver});

    ASSERT_TRUE(power_save(3));
    ASSERT_TRUE(stopped(true));
    ASSERT_TRUE(gnome.key());
    EXPECT_TRUE(eventually([&] { return state_of(saver) == 0; }, 5)) << "the paused saver did not end at input; " << watcher.messages();
    kill(watcher.pid(), SIGTERM);
    EXPECT_EQ(watcher.wait(10), 0) << watcher.messages();
}

// Where KWin has no decoration plugin (Debian 13 installs none with kwin-wayland) it leaves
// decorations to the client, and SDL 2.32 then waited for ever inside SDL_CreateWindow; SDL 3
// made the window afresh for them, and now and then that one never showed. The saver, full
// screen and windowed, shows there, and a key ends it; full screen, its surface is made once (a
// layer over everything, since KWin offers layers).
TEST(SaverOnKWin, ShowsWithoutDecorationsAndEndsOnAKey) {
    KWinDesktop kwin;
    ASSERT_TRUE(kwin.ok()) << kwin.why_not();
    const Shot empty = kwin.shot();
    ASSERT_TRUE(empty.ok()) << "no screenshot of the desktop";
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"--windowed"}}) {
        SCOPED_TRACE(args.empty() ? "full screen" : "windowed");
        TempDir dir("kwin-saver");
        SaverProcess saver;
        Env env = kwin.session_env();
        env.set.push_back("WAYLAND_DEBUG=client");
        saver.start(env, dir.path(), args);
        // Windowed, its 1100 x 640 window; full screen, the whole 1280 x 720.
        const long pixels = args.empty() ? 1280L * 720 * 9 / 10 : 1100L * 640 * 9 / 10;
        EXPECT_TRUE(eventually([&] { return kwin.shot().changed(empty) > pixels; }, SHOWN_WITHIN)) << saver.messages().substr(0, 2000);
        if (args.empty()) {
            const std::string log = slurp(dir.path() / "saver.log");
            size_t made = 0;
            for (const char* role : {".get_xdg_surface(", ".get_layer_surface("})
                for (size_t at = log.find(role); at != std::string::npos; at = log.find(role, at + 1)) ++made;
            EXPECT_EQ(made, 1u);
            EXPECT_NE(log.find(".get_layer_surface("), std::string::npos) << "not a layer";
        }
        // KWin 6 now and then loses the first key of a fresh fake-input device (each press here is
        // one), as it lost the Shell's: pressed again if the saver is still there.
        std::optional<int> status;
        for (int press = 0; press < 3 && !status; ++press) {
            ASSERT_TRUE(kwin.key());
            status = saver.wait(2);
        }
        std::string keyboard;  // what the saver heard of the keyboard, for a failure
        std::istringstream log(slurp(dir.path() / "saver.log"));
        for (std::string line; std::getline(log, line);)
            if (line.find("wl_keyboard#") != std::string::npos && line.find("-> ") == std::string::npos) keyboard += line.substr(0, 160) + "\n";
        EXPECT_EQ(status, 0) << keyboard;
    }
}

// Without a desktop to ask there is nothing to watch: one line and status 2.
TEST(IdleWatcherAlone, SaysThereIsNoIdleTimeToWatch) {
    TempDir dir("idle");
    SaverProcess watcher;
    watcher.start({{}, {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "SDL_VIDEODRIVER"}}, dir.path(),
                  {"--idle", "10"});
    EXPECT_EQ(watcher.wait(10), 2);
    EXPECT_EQ(watcher.messages(), "ended with status 2\nduskwarden: no idle time to watch: no Wayland compositor (WAYLAND_DISPLAY is not set); "
                                  "no session bus; no X display (DISPLAY is not set)\n");
}

INSTANTIATE_TEST_SUITE_P(Desktops, IdleWatcher, ::testing::ValuesIn(DESKTOPS), [](const auto& i) { return std::string(i.param.name); });

}  // namespace
