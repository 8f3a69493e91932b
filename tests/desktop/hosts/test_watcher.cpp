// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The idle watcher as it lives for weeks in a session, on Xvfb with a private session bus: the
// program replaced under it by an upgrade, signals forged by other clients of the bus, a second
// watcher, GNOME's idle monitor restarting or leaving, the bus itself restarting, the displays
// going to sleep and waking, and inhibitors held through logind on a private system bus.
#include "desktops.hpp"
#include "desktop/bus/inhibitors.hpp"
#include "desktop/bus/logind_inhibitors.hpp"
#include "run_process.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace dwtest;

namespace {

// --idle 0.02: 1.2 idle seconds; 0.05 where the test needs time before the saver comes.
const std::vector<std::string> QUICK = {"--idle", "0.02"};
constexpr double SHOWN_WITHIN = 12;

constexpr const char* SCREENSAVER = "org.freedesktop.ScreenSaver";
constexpr const char* MONITOR = "org.gnome.Mutter.IdleMonitor";
constexpr const char* CORE = "/org/gnome/Mutter/IdleMonitor/Core";
constexpr const char* DISPLAY_CONFIG = "org.gnome.Mutter.DisplayConfig";

// GNOME's display configuration as the watcher sees it: its PowerSaveMode, 0 while the displays
// are on, 3 once they are off.
struct DisplayConfigStandIn : PropertyStandIn<int32_t> {
    explicit DisplayConfigStandIn(const std::string& address)
        : PropertyStandIn(address, DISPLAY_CONFIG, "/org/gnome/Mutter/DisplayConfig", DISPLAY_CONFIG, "PowerSaveMode", 0) {}
};

std::string unique_name(const Bus& b) {
    const char* name = nullptr;
    sd_bus_get_unique_name(b.get(), &name);
    return name ? name : "";
}

std::string owner_of(const Bus& b, const char* name) {
    sd_bus_message* reply = nullptr;
    const char* owner = nullptr;
    std::string out;
    if (sd_bus_call_method(b.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner", nullptr, &reply, "s",
                           name) >= 0 &&
        sd_bus_message_read(reply, "s", &owner) >= 0)
        out = owner;
    sd_bus_message_unref(reply);
    return out;
}

// A player's inhibitor, held on the player's own connection.
bool inhibit(const Bus& player) {
    sd_bus_message* reply = nullptr;
    const int r = sd_bus_call_method(player.get(), SCREENSAVER, "/org/freedesktop/ScreenSaver", SCREENSAVER, "Inhibit", nullptr, &reply, "ss",
                                     "a player", "playing a film");
    sd_bus_message_unref(reply);
    return r >= 0;
}

// GNOME's idle monitor as the watcher sees it, served from a thread of the test's own: watches
// are numbered from first_id, and fire() sends WatchFired as the monitor.
class IdleMonitorStandIn {
public:
    IdleMonitorStandIn(const std::string& address, uint32_t first_id) : next_id_(first_id), server_(address) {
        static const sd_bus_vtable VTABLE[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("AddIdleWatch", "t", "u", &IdleMonitorStandIn::add_idle, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("AddUserActiveWatch", "", "u", &IdleMonitorStandIn::add_active, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("RemoveWatch", "u", "", &IdleMonitorStandIn::remove, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_VTABLE_END,
        };
        ok_ = server_.ok() && sd_bus_add_object_vtable(server_.get(), nullptr, CORE, MONITOR, VTABLE, this) >= 0 &&
              sd_bus_request_name(server_.get(), MONITOR, 0) >= 0;
        server_.serve([this](sd_bus* bus) {
            if (const uint32_t id = to_fire_.exchange(0)) sd_bus_emit_signal(bus, CORE, MONITOR, "WatchFired", "u", id);
        });
    }
    bool ok() const { return ok_; }
    void fire(uint32_t id) { to_fire_ = id; }

    std::atomic<uint32_t> idle_watch{0};
    std::atomic<int> idle_watches{0};
    std::atomic<uint32_t> active_watch{0};

private:
    static int add_idle(sd_bus_message* m, void* self, sd_bus_error*) {
        auto* me = static_cast<IdleMonitorStandIn*>(self);
        uint64_t ms = 0;
        if (int r = sd_bus_message_read(m, "t", &ms); r < 0) return r;
        me->idle_watch = me->next_id_++;
        ++me->idle_watches;
        return sd_bus_reply_method_return(m, "u", uint32_t(me->idle_watch));
    }
    static int add_active(sd_bus_message* m, void* self, sd_bus_error*) {
        auto* me = static_cast<IdleMonitorStandIn*>(self);
        me->active_watch = me->next_id_++;
        return sd_bus_reply_method_return(m, "u", uint32_t(me->active_watch));
    }
    static int remove(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, ""); }

    uint32_t next_id_;
    bool ok_ = false;
    std::atomic<uint32_t> to_fire_{0};
    BusServer server_;
};

class WatcherInASession : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(x_.ok()) << "Xvfb did not start";
        ASSERT_TRUE(bus_.ok()) << "the session bus did not start";
    }
    void TearDown() override {
        if (HasFailure()) std::cerr << "the watcher said:\n" << watcher_.messages();
    }

    // The system bus is the test's own where it starts one, else none at all.
    Env env() const {
        const std::string system = system_bus_ ? system_bus_->address() : "unix:path=" + (dir_.path() / "no_system_bus").string();
        return {{"DISPLAY=" + x_.display(), "DBUS_SESSION_BUS_ADDRESS=" + bus_.address(), "DBUS_SYSTEM_BUS_ADDRESS=" + system},
                {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "XDG_RUNTIME_DIR"}};
    }
    // A key, so the idle time counts from now.
    void key() const { ASSERT_TRUE(shell_ok("DISPLAY=" + x_.display() + " xdotool key a")); }
    void start(const std::vector<std::string>& args = QUICK, const std::string& program = DW_PROGRAM) {
        watcher_.start(env(), dir_.path(), args, program);
    }
    bool said(const std::string& text) {
        return eventually([&] { return watcher_.messages().find(text) != std::string::npos; }, 5);
    }
    size_t savers() const { return children(watcher_.pid()).size(); }
    // No saver through an idle period and some seconds more.
    bool stays_away(double idle_seconds) const {
        std::this_thread::sleep_for(std::chrono::duration<double>(idle_seconds + 3));
        return savers() == 0;
    }
    bool comes(double idle_seconds) const {
        return eventually([&] { return savers() == 1; }, idle_seconds + SHOWN_WITHIN);
    }
    void end() {
        kill(watcher_.pid(), SIGTERM);
        EXPECT_EQ(watcher_.wait(10), 0);
    }

    XServer x_{1280, 720};
    SessionBus bus_;
    std::unique_ptr<SessionBus> system_bus_;
    TempDir dir_{"watcher"};
    SaverProcess watcher_;
};

// An upgrade renames the new program over the old one while the watcher runs: the next saver
// is the new program, and finds its painting.
TEST_F(WatcherInASession, RunsTheNewProgramAfterAnUpgrade) {
    const auto home = dir_.path() / "libexec";
    const auto program = program_copy(home);
    key();
    start({"--idle", "0.05"}, program.string());
    ASSERT_TRUE(said("duskwarden: watching"));
    // As dpkg does it: the new file beside the old, then renamed over it.
    ASSERT_TRUE(shell_ok("cd " + quote(home.string()) + " && cp duskwarden duskwarden.dpkg-new && mv duskwarden.dpkg-new duskwarden"));
    ASSERT_TRUE(comes(3)) << "no saver after the upgrade";
    const pid_t saver = children(watcher_.pid())[0];
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(children(watcher_.pid()), std::vector<pid_t>{saver}) << "the saver did not last";
    const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(saver) + "/exe").string();
    EXPECT_EQ(exe, program.string());
    EXPECT_EQ(watcher_.messages().find("not found"), std::string::npos);
    end();
}

// The watcher's frame rate goes to every saver it starts; without one the saver is started
// bare and follows the battery.
TEST_F(WatcherInASession, PassesItsFrameRateToTheSaver) {
    using namespace std::string_literals;
    const struct {
        std::vector<std::string> args;
        std::string saver_line;  // /proc/PID/cmdline: the arguments, each ended by a NUL
    } cases[] = {
        {{"--idle", "0.05", "--FPS=7"}, "duskwarden\0--fps\0"s + "7\0"s},
        {{"--idle", "0.05"}, "duskwarden\0"s},
    };
    for (const auto& c : cases) {
        key();
        SaverProcess watcher;
        watcher.start(env(), dir_.path(), c.args);
        ASSERT_TRUE(eventually([&] { return children(watcher.pid()).size() == 1; }, 3 + SHOWN_WITHIN)) << "no saver";
        const pid_t saver = children(watcher.pid())[0];
        EXPECT_EQ(slurp("/proc/" + std::to_string(saver) + "/cmdline"), c.saver_line);
        kill(watcher.pid(), SIGTERM);
        EXPECT_EQ(watcher.wait(10), 0);
    }
}

// Only the bus itself says who left it: a NameOwnerChanged that another client addresses to the
// watcher does not release a player's inhibitor.
TEST_F(WatcherInASession, ForgedNameOwnerChangedReleasesNothing) {
    key();
    start();
    ASSERT_TRUE(said("serving org.freedesktop.ScreenSaver"));
    Bus player(bus_.address()), forger(bus_.address());
    ASSERT_TRUE(inhibit(player));
    const std::string holder = unique_name(player), watcher = owner_of(forger, SCREENSAVER);
    ASSERT_FALSE(watcher.empty());
    sd_bus_message* m = nullptr;
    ASSERT_GE(sd_bus_message_new_signal(forger.get(), &m, "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameOwnerChanged"), 0);
    sd_bus_message_set_destination(m, watcher.c_str());
    sd_bus_message_append(m, "sss", holder.c_str(), holder.c_str(), "");
    EXPECT_GE(sd_bus_send(forger.get(), m, nullptr), 0);
    sd_bus_message_unref(m);
    sd_bus_flush(forger.get());
    EXPECT_TRUE(stays_away(1.2)) << "the saver started while the player held its inhibitor";
    end();
}

// A session runs one watcher: a second one (the unit and the autostart entry both enabled) says
// so and steps aside with status 0, and the first goes on.
TEST_F(WatcherInASession, SecondWatcherStepsAside) {
    start({"--idle", "10"});
    ASSERT_TRUE(said("duskwarden: watching"));
    SaverProcess second;
    TempDir second_dir("watcher2");
    second.start(env(), second_dir.path(), {"--idle", "10"});
    EXPECT_EQ(second.wait(10), 0) << second.messages();
    EXPECT_NE(second.messages().find("duskwarden: another idle watcher runs in this session (org.duskwarden.IdleWatcher); this one steps aside"),
              std::string::npos)
        << second.messages();
    EXPECT_TRUE(watcher_.running());
    end();
}

// A desktop's own org.freedesktop.ScreenSaver that keeps its inhibitors to itself (as KWin's
// locker does without PowerDevil), served from a thread of the test's own.
class DesktopScreenSaverStandIn {
public:
    explicit DesktopScreenSaverStandIn(const std::string& address) : server_(address) {
        static const sd_bus_vtable VTABLE[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("Inhibit", "ss", "u", &DesktopScreenSaverStandIn::inhibit, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("UnInhibit", "u", "", &DesktopScreenSaverStandIn::uninhibit, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_VTABLE_END,
        };
        ok_ = server_.ok() && sd_bus_add_object_vtable(server_.get(), nullptr, "/org/freedesktop/ScreenSaver", SCREENSAVER, VTABLE, this) >= 0 &&
              sd_bus_request_name(server_.get(), SCREENSAVER, 0) >= 0;
        server_.serve();
    }
    bool ok() const { return ok_; }

private:
    static int inhibit(sd_bus_message* m, void* self, sd_bus_error*) {
        return sd_bus_reply_method_return(m, "u", ++static_cast<DesktopScreenSaverStandIn*>(self)->next_);
    }
    static int uninhibit(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, ""); }

    bool ok_ = false;
    std::atomic<uint32_t> next_{40};
    BusServer server_;
};

// Where the desktop serves the inhibitor name itself and no GNOME session or PowerDevil keeps
// the count, the watcher follows the calls made to it: a player's inhibitor keeps the saver away
// until the player releases it (by UnInhibit with its cookie, or by leaving the bus).
TEST_F(WatcherInASession, FollowsInhibitorsHeldWithTheDesktopsOwnService) {
    DesktopScreenSaverStandIn desktop(bus_.address());
    ASSERT_TRUE(desktop.ok());
    key();
    start();
    EXPECT_TRUE(said("the saver starts after 1.2 seconds (as set)\n"));
    EXPECT_TRUE(said("; the saver starts after 0.02 minutes idle; the X server's screen saver put off by as long while it watches, honouring "
                     "inhibitors (following the calls to the desktop's org.freedesktop.ScreenSaver); logind's idle inhibitors are not "
                     "honoured: no system bus\n"));
    for (const bool by_uninhibit : {true, false}) {
        SCOPED_TRACE(by_uninhibit ? "UnInhibit" : "the player leaves");
        ASSERT_TRUE(eventually([&] { return savers() == 0; }, 5));
        auto player = std::make_unique<Bus>(bus_.address());
        sd_bus_message* reply = nullptr;
        uint32_t cookie = 0;
        ASSERT_GE(sd_bus_call_method(player->get(), SCREENSAVER, "/org/freedesktop/ScreenSaver", SCREENSAVER, "Inhibit", nullptr, &reply, "ss",
                                     "a player", "playing a film"),
                  0);
        sd_bus_message_read(reply, "u", &cookie);
        sd_bus_message_unref(reply);
        key();
        EXPECT_TRUE(stays_away(1.2)) << "the saver started while the player held its inhibitor";
        // Another client's release of the player's cookie releases nothing.
        Bus other(bus_.address());
        EXPECT_GE(sd_bus_call_method(other.get(), SCREENSAVER, "/org/freedesktop/ScreenSaver", SCREENSAVER, "UnInhibit", nullptr, nullptr, "u",
                                     cookie),
                  0);
        EXPECT_TRUE(stays_away(0)) << "another client released the player's inhibitor";
        if (by_uninhibit) {
            EXPECT_GE(sd_bus_call_method(player->get(), SCREENSAVER, "/org/freedesktop/ScreenSaver", SCREENSAVER, "UnInhibit", nullptr, nullptr,
                                         "u", cookie),
                      0);
        } else {
            player.reset();
        }
        EXPECT_TRUE(comes(0)) << "no saver once the inhibitor went";
        key();
    }
    end();
}

// The session bus restarts while a player holds an inhibitor: the player's hold went with the
// old bus, the saver comes, and the watcher serves the inhibitor on the new bus.
TEST_F(WatcherInASession, SessionBusThatRestartsReleasesItsInhibitors) {
    key();
    start();
    ASSERT_TRUE(said("serving org.freedesktop.ScreenSaver"));
    {
        Bus player(bus_.address());
        ASSERT_TRUE(inhibit(player));
        ASSERT_TRUE(stays_away(1.2));
        bus_.stop();
    }
    ASSERT_TRUE(bus_.start());
    EXPECT_TRUE(comes(1.2)) << "no saver after the bus restarted";
    EXPECT_TRUE(eventually([&] { return Bus(bus_.address()).has(SCREENSAVER); }, 5)) << "the inhibitor is not served on the new bus";
    EXPECT_TRUE(watcher_.running());
    end();
}

// GNOME: only the idle monitor's own WatchFired counts, and a monitor that restarts gets the
// watch again.
TEST_F(WatcherInASession, BelievesOnlyGnomesIdleMonitorAndFollowsItsRestart) {
    auto monitor = std::make_unique<IdleMonitorStandIn>(bus_.address(), 10);
    ASSERT_TRUE(monitor->ok());
    start();
    ASSERT_TRUE(said("watching GNOME's idle monitor"));
    ASSERT_TRUE(eventually([&] { return monitor->idle_watches == 1; }, 5));

    Bus forger(bus_.address());
    EXPECT_GE(sd_bus_emit_signal(forger.get(), CORE, MONITOR, "WatchFired", "u", uint32_t(monitor->idle_watch)), 0);
    sd_bus_flush(forger.get());
    EXPECT_TRUE(stays_away(0)) << "a WatchFired from another client started the saver";

    monitor.reset();
    monitor = std::make_unique<IdleMonitorStandIn>(bus_.address(), 500);
    ASSERT_TRUE(monitor->ok());
    ASSERT_TRUE(eventually([&] { return monitor->idle_watches == 1; }, 5)) << "the restarted monitor got no watch";
    monitor->fire(monitor->idle_watch);
    EXPECT_TRUE(comes(0)) << "no saver when the restarted monitor said idle";
    end();
}

TEST_F(WatcherInASession, EndsWhenGnomesIdleMonitorIsGoneForGood) {
    auto monitor = std::make_unique<IdleMonitorStandIn>(bus_.address(), 10);
    ASSERT_TRUE(monitor->ok());
    start();
    ASSERT_TRUE(said("watching GNOME's idle monitor"));
    monitor.reset();
    EXPECT_EQ(watcher_.wait(30), 2);
    EXPECT_NE(watcher_.messages().find("duskwarden: GNOME's idle monitor left the session bus and did not come back\n"), std::string::npos);
}

// GNOME with its displays asleep: the watcher's saver is paused (stopped) while they sleep and
// runs again, the same process, when they wake; input while it is paused ends it, and no new
// saver comes for that idle period.
class WatcherOnGnomeDisplays : public WatcherInASession {
protected:
    void SetUp() override {
        WatcherInASession::SetUp();
        monitor_ = std::make_unique<IdleMonitorStandIn>(bus_.address(), 10);
        config_ = std::make_unique<DisplayConfigStandIn>(bus_.address());
        ASSERT_TRUE(monitor_->ok() && config_->ok());
    }
    // The watcher, told the user is idle; its saver.
    pid_t saver_shown() {
        start();
        EXPECT_TRUE(said("; paused while GNOME's display configuration (org.gnome.Mutter.DisplayConfig) reports the displays asleep\n"));
        EXPECT_TRUE(eventually([&] { return monitor_->idle_watches == 1; }, 5));
        monitor_->fire(monitor_->idle_watch);
        EXPECT_TRUE(comes(0)) << "no saver when the monitor said idle";
        return savers() == 1 ? children(watcher_.pid())[0] : -1;
    }
    bool becomes(pid_t pid, bool stopped) const {
        return eventually([&] { return (state_of(pid) == 'T') == stopped; }, 3);
    }

    std::unique_ptr<IdleMonitorStandIn> monitor_;
    std::unique_ptr<DisplayConfigStandIn> config_;
};

TEST_F(WatcherOnGnomeDisplays, PausesTheSaverWhileTheDisplaysSleep) {
    const pid_t saver = saver_shown();
    ASSERT_GT(saver, 0);
    config_->set(3);
    EXPECT_TRUE(becomes(saver, true)) << "the saver runs on while the displays sleep";
    config_->set(0);
    EXPECT_TRUE(becomes(saver, false)) << "the saver stayed paused after the displays woke";
    EXPECT_EQ(children(watcher_.pid()), std::vector<pid_t>{saver}) << "not the same saver";

    // Input while it is paused: the desktop wakes its displays and reports the user active, in
    // either order.
    config_->set(3);
    ASSERT_TRUE(becomes(saver, true));
    ASSERT_TRUE(eventually([&] { return monitor_->active_watch != 0; }, 5));
    monitor_->fire(monitor_->active_watch);
    EXPECT_TRUE(eventually([&] { return state_of(saver) == 0; }, 5)) << "the paused saver did not end at input";
    config_->set(0);
    EXPECT_TRUE(stays_away(0)) << "a saver started after the input";
    end();
}

// Lockers start when the displays sleep (a lock timer, a suspend): one started over the paused
// saver locks.
TEST_F(WatcherOnGnomeDisplays, ALockerLocksOverThePausedSaver) {
    if (!shell_ok("command -v i3lock")) GTEST_SKIP() << "i3lock not installed";
    const pid_t saver = saver_shown();
    ASSERT_GT(saver, 0);
    ASSERT_TRUE(eventually([&] { return animates(x_.display(), "root", dir_.path()); }, SHOWN_WITHIN, 100)) << "the scene does not move";
    config_->set(3);
    ASSERT_TRUE(becomes(saver, true)) << "the saver runs on while the displays sleep";
    const auto log = dir_.path() / "i3lock.out";
    const pid_t locker = launch({"i3lock", "-n"}, env(), log.string());
    // i3lock forks a child once it holds the keyboard and the pointer.
    EXPECT_TRUE(eventually([&] { return !shell_lines("pgrep -P " + std::to_string(locker)).empty(); }, 8)) << "the locker could not lock: " << slurp(log);
    stop_group(locker);
    end();
}

// A saver due while the displays sleep waits for them to wake rather than starting paused.
TEST_F(WatcherOnGnomeDisplays, StartsTheSaverOnlyOnceTheDisplaysWake) {
    config_->set(3, false);
    start();
    ASSERT_TRUE(said("duskwarden: watching GNOME's idle monitor"));
    ASSERT_TRUE(eventually([&] { return monitor_->idle_watches == 1; }, 5));
    monitor_->fire(monitor_->idle_watch);
    EXPECT_TRUE(stays_away(0)) << "a saver started while the displays slept";
    config_->set(0);
    EXPECT_TRUE(comes(0)) << "no saver once the displays woke";
    end();
}

// Only GNOME's own announcement counts: another client's PropertiesChanged pauses nothing.
TEST_F(WatcherOnGnomeDisplays, BelievesOnlyGnomesDisplayConfiguration) {
    const pid_t saver = saver_shown();
    ASSERT_GT(saver, 0);
    Bus forger(bus_.address());
    sd_bus_message* m = nullptr;
    ASSERT_GE(sd_bus_message_new_signal(forger.get(), &m, "/org/gnome/Mutter/DisplayConfig", "org.freedesktop.DBus.Properties", "PropertiesChanged"),
              0);
    sd_bus_message_append(m, "sa{sv}as", DISPLAY_CONFIG, 1, "PowerSaveMode", "i", 3, 0);
    EXPECT_GE(sd_bus_send(forger.get(), m, nullptr), 0);
    sd_bus_message_unref(m);
    sd_bus_flush(forger.get());
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_NE(state_of(saver), 'T') << "another client's signal paused the saver";
    end();
}

// Ended while its saver is paused, the watcher takes the saver with it.
TEST_F(WatcherOnGnomeDisplays, EndedWhileTheSaverIsPausedLeavesNoProcess) {
    const pid_t saver = saver_shown();
    ASSERT_GT(saver, 0);
    config_->set(3);
    ASSERT_TRUE(becomes(saver, true));
    end();
    EXPECT_EQ(state_of(saver), 0) << "the paused saver outlived its watcher";
}

// An idle inhibitor held through logind (systemd-inhibit --what=idle) keeps the saver away as
// long as logind lists idle among the kinds blocked; the saver comes soon after it goes.
TEST_F(WatcherInASession, HonoursLogindsIdleInhibitors) {
    system_bus_ = std::make_unique<SessionBus>();
    ASSERT_TRUE(system_bus_->ok());
    LogindStandIn logind(system_bus_->address());
    ASSERT_TRUE(logind.ok());
    logind.set_block_inhibited("sleep:idle");
    key();
    start();
    ASSERT_TRUE(said("; honouring logind's idle inhibitors"));
    EXPECT_TRUE(stays_away(1.2)) << "the saver started while logind held an idle inhibitor";
    logind.set_block_inhibited("sleep");
    EXPECT_TRUE(eventually([&] { return savers() == 1; }, 4)) << "no saver after the inhibitor went";
    end();
}

TEST_F(WatcherInASession, SaysWhenLogindIsNotOnTheSystemBus) {
    system_bus_ = std::make_unique<SessionBus>();
    ASSERT_TRUE(system_bus_->ok());
    start({"--idle", "10"});
    EXPECT_TRUE(said("; logind's idle inhibitors are not honoured: no logind on the system bus\n"));
    end();
}

TEST(LogindInhibitorKinds, IdleAmongThem) {
    const struct {
        const char* what;
        bool idle;
    } cases[] = {
        {"", false},          {"idle", true},       {"sleep", false},       {"shutdown:sleep:idle", true}, {"idle:sleep", true},
        {"sleep:idle:handle-lid-switch", true}, {"handle-idle-key", false}, {"idler", false}, {"sleep::", false},
    };
    for (const auto& c : cases) EXPECT_EQ(dw::blocks_idle(c.what), c.idle) << c.what;
}

// "--idle=10" in an autostart line is the watcher, not the full-screen saver at every login.
TEST(WatcherCommandLine, ValueJoinedByAnEqualsSign) {
    const dwtest::Run bad = dwtest::run(DW_PROGRAM, {"--idle=ten"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err, "duskwarden: invalid idle time \"ten\" (minutes, e.g. --idle 10)\n");
}

// --then-lock without its command is one line and status 2, not a watcher that would never lock.
TEST(WatcherCommandLine, ThenLockNeedsACommand) {
    using Args = std::vector<std::string>;
    for (const Args& args : {Args{"--idle", "--then-lock"}, Args{"--idle", "5", "--then-lock="}}) {
        const dwtest::Run bad = dwtest::run(DW_PROGRAM, args);
        EXPECT_EQ(bad.status, 2);
        EXPECT_EQ(bad.err, "duskwarden: --then-lock needs a command (e.g. --then-lock swaylock)\n");
    }
}

TEST(InhibitorCookies, NeverZeroNorOneStillHeld) {
    const struct {
        std::vector<uint32_t> held;
        uint32_t from, want;
    } cases[] = {
        {{}, 1, 1},
        {{}, 0, 1},
        {{1, 2, 3}, 1, 4},
        {{1, 2, 3}, 3, 4},
        {{7}, 5, 5},
        // The counter came round: past the top, and over what is still held.
        {{0xffffffffu}, 0xffffffffu, 1},
        {{0xffffffffu, 1, 2}, 0xfffffffeu, 0xfffffffeu},
        {{0xfffffffeu, 0xffffffffu, 1, 2}, 0xfffffffeu, 3},
    };
    for (const auto& c : cases) {
        std::map<uint32_t, std::string> held;
        for (uint32_t h : c.held) held[h] = ":1.9";
        EXPECT_EQ(dw::next_free_cookie(held, c.from), c.want) << c.from;
    }
}

}  // namespace

namespace {

// A plain X server blanks at its own timeout (Xorg's default is ten minutes, the watcher's usual
// idle time): with the watcher's idle time past it, the server's own screen saver is put off
// while the watcher runs, so the saver is seen and moves; the user's setting is back once the
// watcher ends.
TEST(WatcherOnAPlainXServer, PutsTheServersOwnScreenSaverOff) {
    for (const bool xorg : {false, true}) {
        SCOPED_TRACE(xorg ? "Xorg" : "Xvfb");
        std::unique_ptr<XServer> xvfb;
        std::unique_ptr<XorgDummy> dummy;
        std::string display;
        if (xorg) {
            dummy = std::make_unique<XorgDummy>();
            ASSERT_TRUE(dummy->ok()) << dummy->why_not();
            display = dummy->display();
        } else {
            xvfb = std::make_unique<XServer>(1280, 720);
            ASSERT_TRUE(xvfb->ok()) << "Xvfb did not start";
            display = xvfb->display();
        }
        auto timeout = [&] {
            const std::string line = sh(display, "xset q | grep timeout:");
            const size_t at = line.find("timeout:");
            return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + 8);
        };
        ASSERT_TRUE(shell_ok("DISPLAY=" + display + " xset s 5"));
        ASSERT_EQ(timeout(), 5);
        TempDir dir("blank");
        SaverProcess watcher;
        // 6 idle seconds, past the server's 5.
        watcher.start({{"DISPLAY=" + display, "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (dir.path() / "no_bus").string(),
                        "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + (dir.path() / "no_bus").string()},
                       {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "XDG_RUNTIME_DIR"}},
                      dir.path(), {"--idle", "0.1"});
        ASSERT_TRUE(eventually([&] { return children(watcher.pid()).size() == 1; }, 6 + SHOWN_WITHIN)) << watcher.messages();
        // The saver has started, but its first frames may take a while in a slow build.
        EXPECT_TRUE(eventually([&] { return animates(display, "root", dir.path()); }, SHOWN_WITHIN, 100))
            << "the server's screen saver hides the saver";
        // Xorg adds DPMS where its monitors have it.
        EXPECT_NE(watcher.messages().find("; the saver starts after 0.1 minutes idle; the X server's screen saver"), std::string::npos)
            << watcher.messages();
        EXPECT_NE(watcher.messages().find(" put off by as long while it watches"), std::string::npos) << watcher.messages();
        kill(watcher.pid(), SIGTERM);
        EXPECT_EQ(watcher.wait(10), 0);
        EXPECT_EQ(timeout(), 5) << "the user's setting was not put back";
    }
}

}  // namespace
