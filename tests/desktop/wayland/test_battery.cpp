// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The saver's battery reader against a stand-in UPower on a private system bus: what it reads
// at the start, an announced change, a change UPower did not announce (read again after the
// interval), and no bus or no UPower at all; and the saver's frame rate that follows from it.
#include "desktop/bus/battery.hpp"
#include "desktops.hpp"
#include "sway.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

using namespace dwtest;

namespace {

constexpr const char* UPOWER = "org.freedesktop.UPower";

struct UPowerStandIn : PropertyStandIn<bool> {
    UPowerStandIn(const std::string& address, bool on_battery)
        : PropertyStandIn(address, UPOWER, "/org/freedesktop/UPower", UPOWER, "OnBattery", on_battery) {}
};

class BatteryOnASystemBus : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(system_bus_.ok()) << "the system bus did not start";
        setenv("DBUS_SYSTEM_BUS_ADDRESS", system_bus_.address().c_str(), 1);
    }
    void TearDown() override { unsetenv("DBUS_SYSTEM_BUS_ADDRESS"); }
    // As a frame loop asks it, until it says want or the seconds have passed.
    static bool says(dw::Battery& b, bool want, double seconds) {
        return eventually([&] { return b.on_battery() == want; }, seconds, 10);
    }

    SessionBus system_bus_;
};

TEST_F(BatteryOnASystemBus, NotOnBatteryWithoutUPower) {
    dw::Battery battery;
    EXPECT_FALSE(battery.on_battery());
    EXPECT_GE(battery.fd(), 0);
}

TEST(Battery, NotOnBatteryWithoutASystemBus) {
    TempDir dir("battery");
    setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (dir.path() / "no_bus").string()).c_str(), 1);
    dw::Battery battery;
    EXPECT_FALSE(battery.on_battery());
    EXPECT_EQ(battery.fd(), -1);
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

TEST_F(BatteryOnASystemBus, FollowsUPowersAnnouncements) {
    UPowerStandIn upower(system_bus_.address(), true);
    ASSERT_TRUE(upower.ok());
    dw::Battery battery;
    EXPECT_TRUE(battery.on_battery()) << "not on battery from the start";
    upower.set(false);
    EXPECT_TRUE(says(battery, false, 1)) << "still on battery after UPower announced mains";
    upower.set(true);
    EXPECT_TRUE(says(battery, true, 1)) << "not on battery after UPower announced it";
}

// A change UPower did not announce is read at the next interval, shortened here.
TEST_F(BatteryOnASystemBus, ReadsAgainAfterTheInterval) {
    UPowerStandIn upower(system_bus_.address(), false);
    ASSERT_TRUE(upower.ok());
    dw::Battery battery(std::chrono::milliseconds(300));
    EXPECT_FALSE(battery.on_battery());
    upower.set(true, false);
    EXPECT_TRUE(says(battery, true, 3)) << "the change was not read again";
}

// Another client's PropertiesChanged on UPower's path is not UPower's word.
TEST_F(BatteryOnASystemBus, BelievesOnlyUPower) {
    UPowerStandIn upower(system_bus_.address(), false);
    ASSERT_TRUE(upower.ok());
    dw::Battery battery;
    Bus forger(system_bus_.address());
    sd_bus_message* m = nullptr;
    ASSERT_GE(sd_bus_message_new_signal(forger.get(), &m, "/org/freedesktop/UPower", "org.freedesktop.DBus.Properties", "PropertiesChanged"), 0);
    sd_bus_message_append(m, "sa{sv}as", UPOWER, 1, "OnBattery", "b", 1, 0);
    EXPECT_GE(sd_bus_send(forger.get(), m, nullptr), 0);
    sd_bus_message_unref(m);
    sd_bus_flush(forger.get());
    EXPECT_FALSE(says(battery, true, 1)) << "another client's signal put the computer on battery";
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The saver's frame rate, as the compositor sees it: the frames it commits a second on sway
// (counted in its Wayland protocol log), with a stand-in UPower on a private system bus.

namespace {

// Counted the same whichever way libwayland stamps its lines: five frames in the last second
// of a log that began long before.
TEST(FramesPerSecond, ReadsBothStampsOfTheProtocolLog) {
    for (const char* stamp : {"[%.3f]", "[18:03:%06.3f]"}) {
        std::string log;
        char line[200];
        for (int i = 0; i < 20; ++i) {
            const double at = i < 15 ? 10.0 + i * 0.1 : 50.0 + (i - 15) * 0.2;
            std::snprintf(line, sizeof line, stamp, stamp[1] == '%' ? at * 1000 : at);
            log += std::string(line) + " {Default Queue}  -> wl_surface#12.attach(wl_buffer#40, 0, 0)\n";
        }
        EXPECT_DOUBLE_EQ(frames_per_second(log, 1.0), 5.0) << stamp;
    }
}

class SaverFrameRate : public ::testing::Test {
protected:
    void SetUp() override {
        if (!sway.ok()) GTEST_SKIP() << sway.why_not();
        ASSERT_TRUE(system_bus.ok()) << "the system bus did not start";
        ASSERT_TRUE(upower.ok());
    }
    void TearDown() override {
        if (HasFailure()) std::cerr << saver.messages().substr(0, 2000);
    }
    void start(const std::vector<std::string>& args = {}) {
        Env env = sway.client_env();
        env.set.push_back("DBUS_SYSTEM_BUS_ADDRESS=" + system_bus.address());
        env.set.push_back("WAYLAND_DEBUG=client");
        saver.start(env, sway.dir(), args);
    }
    double rate_after(double wait) {
        std::this_thread::sleep_for(std::chrono::duration<double>(wait));
        return frames_per_second(slurp(sway.dir() / "saver.log"), 2.0);
    }

    Sway sway{1};
    SessionBus system_bus;
    PropertyStandIn<bool> upower{system_bus.address(), UPOWER, "/org/freedesktop/UPower", UPOWER, "OnBattery", true};
    SaverProcess saver;
};

TEST_F(SaverFrameRate, FifteenOnBatteryThirtyOnMains) {
    start();
    const double on_battery = rate_after(4);
    EXPECT_LE(on_battery, 15.5);
    EXPECT_GE(on_battery, HALF_RATE_FLOOR);
    upower.set(false);
    // Above the battery's cap: the full 30 where the machine keeps up.
    EXPECT_GT(rate_after(3), std::max(FULL_RATE_FLOOR, on_battery)) << "on battery: " << on_battery;
    EXPECT_TRUE(saver.running());
}

TEST_F(SaverFrameRate, TheCommandLineWinsOverTheBattery) {
    start({"--fps", "5"});
    const double given = rate_after(4);
    EXPECT_LE(given, 5.5);
    EXPECT_GE(given, 3);
    upower.set(false);
    EXPECT_LE(rate_after(3), 5.5);
}

}  // namespace
