// The saver's battery reader against a stand-in UPower on a private system bus: what it reads
// at the start, an announced change, a change UPower did not announce (read again after the
// interval), and no bus or no UPower at all.
#include "desktops.hpp"
#include "desktop/battery.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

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
