// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The user's own X screen saver timeout (`xset s 600`) comes back after the idle watchers end,
// however they ended and whatever the user set while they watched: two watchers of a session
// without a bus (which cannot see each other) ended in the order they started, a watcher killed
// outright and started again (a unit's Restart=), and `xset s noblank` or a new timeout typed
// while one watched. On Xvfb, with no session bus.
#include "desktops.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace dwtest;

namespace {

struct XsetState {
    int timeout = -1;
    bool blanking = false;
};

XsetState xset_state(const std::string& display) {
    XsetState s;
    for (const auto& line : shell_lines("DISPLAY=" + display + " xset q")) {
        if (const size_t at = line.find("timeout:"); at != std::string::npos) s.timeout = std::atoi(line.c_str() + at + 8);
        if (line.find("prefer blanking:") != std::string::npos) s.blanking = line.find("prefer blanking:  yes") != std::string::npos;
    }
    return s;
}

enum class Step { StartFirst, StartSecond, EndFirst, EndSecond, KillFirst, Xset };

struct WayCase {
    const char* name;
    std::vector<std::pair<Step, std::string>> steps;  // the string: xset's arguments for Step::Xset
    int timeout;                                      // what xset q says once every watcher has ended
    bool blanking;
};

const WayCase WAYS[] = {
    {"TwoWatchersEndedInTheOrderTheyStarted",
     {{Step::StartFirst, ""}, {Step::StartSecond, ""}, {Step::EndFirst, ""}, {Step::EndSecond, ""}},
     600,
     true},
    {"TwoWatchersEndedTheOtherWay",
     {{Step::StartFirst, ""}, {Step::StartSecond, ""}, {Step::EndSecond, ""}, {Step::EndFirst, ""}},
     600,
     true},
    {"AWatcherKilledAndStartedAgain", {{Step::StartFirst, ""}, {Step::KillFirst, ""}, {Step::StartSecond, ""}, {Step::EndSecond, ""}}, 600, true},
    {"NoblankWhileItWatches", {{Step::StartFirst, ""}, {Step::Xset, "s noblank"}, {Step::EndFirst, ""}}, 600, false},
    {"ANewTimeoutWhileItWatches", {{Step::StartFirst, ""}, {Step::Xset, "s 300"}, {Step::EndFirst, ""}}, 300, true},
};

class UsersXTimeout : public ::testing::TestWithParam<WayCase> {};

TEST_P(UsersXTimeout, ComesBackOnceEveryWatcherHasEnded) {
    XServer x(640, 480);
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    TempDir dir("xset");
    ASSERT_TRUE(shell_ok("DISPLAY=" + x.display() + " xset s 600 s blank"));
    ASSERT_EQ(xset_state(x.display()).timeout, 600);
    // No session bus: the watchers cannot see each other there.
    const std::string nowhere = "unix:path=" + (dir.path() / "no_bus").string();
    const Env env{{"DISPLAY=" + x.display(), "DBUS_SESSION_BUS_ADDRESS=" + nowhere, "DBUS_SYSTEM_BUS_ADDRESS=" + nowhere},
                  {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "XDG_RUNTIME_DIR"}};
    SaverProcess first, second;
    TempDir first_dir("xset1"), second_dir("xset2");
    auto start = [&](SaverProcess& w, const TempDir& d) {
        w.start(env, d.path(), {"--idle", "10"});
        return eventually([&] { return w.messages().find("duskwarden: watching") != std::string::npos; }, 10);
    };
    auto end = [&](SaverProcess& w) {
        kill(w.pid(), SIGTERM);
        return w.wait(10) == 0;
    };
    for (const auto& [step, words] : GetParam().steps) {
        switch (step) {
            case Step::StartFirst: ASSERT_TRUE(start(first, first_dir)) << first.messages(); break;
            case Step::StartSecond: ASSERT_TRUE(start(second, second_dir)) << second.messages(); break;
            case Step::EndFirst: ASSERT_TRUE(end(first)) << first.messages(); break;
            case Step::EndSecond: ASSERT_TRUE(end(second)) << second.messages(); break;
            case Step::KillFirst:
                kill(first.pid(), SIGKILL);
                ASSERT_TRUE(first.wait(10));
                break;
            case Step::Xset:
                ASSERT_TRUE(shell_ok("DISPLAY=" + x.display() + " xset " + words));
                // The watcher looks at the server's timeouts every ten seconds.
                std::this_thread::sleep_for(std::chrono::seconds(11));
                break;
        }
        // While a watcher runs the server's own saver is put off past the watcher's ten minutes.
        if (first.running() || second.running()) {
            EXPECT_GT(xset_state(x.display()).timeout, 600 + 1) << "the server's screen saver was not put off";
        }
    }
    const XsetState after = xset_state(x.display());
    EXPECT_EQ(after.timeout, GetParam().timeout) << first.messages() << second.messages();
    EXPECT_EQ(after.blanking, GetParam().blanking);
}

INSTANTIATE_TEST_SUITE_P(Ways, UsersXTimeout, ::testing::ValuesIn(WAYS), [](const auto& i) { return std::string(i.param.name); });

}  // namespace
