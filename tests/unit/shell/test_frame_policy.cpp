// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// What the saver draws and how often, from the command line's rate, the settings and the power
// it runs on; and which monitors show the scene.
#include "shell/settings.hpp"

#include <gtest/gtest.h>

namespace dw {
namespace {

// Checks two decisions drawn from the settings: how fast to draw or whether to go blank, and
// whether a monitor shows the scene. The first runs a table through frame_policy, with fresh
// Settings for each row. The second sends text through parse_settings and hands the result to
// shows_scene, so parsing and matching are tested together.
TEST(FramePolicy, TheThriftierRuleWinsAndTheCommandLineOnlyOverARate) {
    using P = PowerUse;
    // A rate from the command line replaces the configured rate and the cap of 15 alike, but
    // blanking still wins: on battery, 25 stays 25 under Fifteen and gives 0 under Blank.
    const struct {
        std::optional<int> given;
        int fps;
        P battery, saver;
        bool on_battery, power_saver;
        int want;  // 0: blank
    } cases[] = {
        {{}, 30, P::Fifteen, P::Fifteen, false, false, 30},
        {{}, 30, P::Fifteen, P::Fifteen, true, false, 15},
        {{}, 30, P::Fifteen, P::Fifteen, false, true, 15},
        {{}, 10, P::Fifteen, P::Fifteen, true, true, 10},  // the cap is lower still
        {{}, 20, P::Full, P::Fifteen, true, false, 20},
        {{}, 20, P::Full, P::Fifteen, true, true, 15},
        {{}, 20, P::Blank, P::Full, true, true, 0},
        {{}, 20, P::Full, P::Blank, false, true, 0},
        {{}, 20, P::Blank, P::Blank, false, false, 20},
        {5, 20, P::Fifteen, P::Fifteen, true, true, 5},
        {25, 30, P::Fifteen, P::Fifteen, true, false, 25},
        {25, 30, P::Blank, P::Fifteen, true, false, 0},
    };
    for (const auto& c : cases) {
        Settings s;
        s.fps = c.fps;
        s.on_battery = c.battery;
        s.power_saver = c.saver;
        const FramePolicy p = frame_policy(c.given, s, c.on_battery, c.power_saver);
        EXPECT_EQ(p.blank, c.want == 0) << c.fps << " " << int(c.battery) << int(c.saver) << c.on_battery << c.power_saver;
        // For a blank result the rate is left unchecked, so frame_policy may return any fps with
        // it.
        if (c.want) {
            EXPECT_EQ(p.fps, c.want) << c.fps << " " << int(c.battery) << int(c.saver) << c.on_battery << c.power_saver;
        }
    }
}

TEST(MonitorChoice, ByPrimaryOrName) {
    // The calls below all append to this one list, so the last check also proves that the valid
    // values raised no warning.
    std::vector<std::string> warnings;
    const auto choice = [&](const std::string& v) { return parse_settings("monitors = " + v + "\n", "f", warnings).monitors; };
    EXPECT_TRUE(shows_scene(choice("all"), "DP-1", false));
    EXPECT_TRUE(shows_scene(choice("primary"), "DP-1", true));
    EXPECT_FALSE(shows_scene(choice("primary"), "DP-1", false));
    EXPECT_TRUE(shows_scene(choice("HDMI-1, dp-2"), "DP-2", false));
    EXPECT_FALSE(shows_scene(choice("HDMI-1, dp-2"), "DP-1", true));
    // A Wayland output's description, its name at the end.
    EXPECT_TRUE(shows_scene(choice("DP-1"), "Dell Inc. DELL U2415 7MT0 (DP-1)", false));
    // The name in brackets has to match whole; a prefix test would take DP-10 for DP-1.
    EXPECT_FALSE(shows_scene(choice("DP-1"), "Dell Inc. DELL U2415 7MT0 (DP-10)", false));
    EXPECT_TRUE(shows_scene(choice("Headless output 2"), "Headless output 2", false));
    EXPECT_EQ(choice(" , ").kind, MonitorChoice::All);
    EXPECT_EQ(warnings, std::vector<std::string>{"duskwarden: f:1: monitors: \",\" is not all, primary or a list of output names; using all"});
}

}  // namespace
}  // namespace dw
