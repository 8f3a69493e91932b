// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// A lock after the saver where the desktop has no locker of its own: the idle watcher's
// --then-lock COMMAND runs the command through the shell once a person's input has ended the
// saver. On headless sway with swaylock: after the key that ends the scene, the output shows
// swaylock's colour.
#include "desktops.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace dwtest;

namespace {

constexpr uint32_t LOCK_COLOUR = 0xff00ff;

TEST(ThenLockOnSway, SwaylockLocksOnceAKeyEndsTheSaver) {
    if (!shell_ok("command -v swaylock")) GTEST_SKIP() << "swaylock not installed";
    SwayDesktop sway;
    ASSERT_TRUE(sway.ok()) << sway.why_not();
    const std::string output = sway.sway().output(1);
    TempDir dir("then-lock");
    SaverProcess watcher;
    ASSERT_TRUE(sway.key());
    watcher.start(sway.session_env(), dir.path(), {"--idle", "0.05", "--then-lock", "exec swaylock -c ff00ff"});
    EXPECT_TRUE(eventually([&] { return watcher.messages().find("; the saver starts after 3 seconds (as set); then runs the lock command\n") !=
                                        std::string::npos; },
                           5))
        << watcher.messages();
    auto covered = [&] {
        const Shot s = sway.shot();
        return s.covered({0, 0, s.w, s.h});
    };
    ASSERT_TRUE(eventually(covered, 15)) << "no scene; " << watcher.messages();
    ASSERT_EQ(children(watcher.pid()).size(), 1u);
    const pid_t saver = children(watcher.pid())[0];
    // No lock while the saver runs.
    EXPECT_EQ(sway.shot().count(LOCK_COLOUR), 0);
    ASSERT_TRUE(sway.key());
    // The saver gone, the locker in its place, covering the output in its colour.
    EXPECT_TRUE(eventually([&] { return state_of(saver) == 0; }, 5)) << watcher.messages();
    pid_t locker = -1;
    EXPECT_TRUE(eventually([&] {
        const auto kids = children(watcher.pid());
        if (kids.size() == 1 && kids[0] != saver) locker = kids[0];
        return locker > 0;
    }, 5)) << "no lock command; " << watcher.messages();
    EXPECT_TRUE(eventually([&] {
        const Shot s = sway.shot();
        return s.ok() && s.count(LOCK_COLOUR) > long(s.w) * s.h * 9 / 10;
    }, 10)) << "swaylock's colour is not on " << output << "; " << watcher.messages();
    // Locked, the watcher starts no saver over the locker.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    EXPECT_EQ(children(watcher.pid()), std::vector<pid_t>{locker}) << watcher.messages();
    kill(watcher.pid(), SIGTERM);
    EXPECT_EQ(watcher.wait(10), 0) << watcher.messages();
    // The locker outlives the watcher: a locker that went with it would unlock the screen.
    EXPECT_NE(state_of(locker), 0);
    if (locker > 0) {
        kill(locker, SIGKILL);
        wait_exit(locker, 0);
    }
}

// Where the desktop locks by itself (GNOME here, with its lock on by default), the lock command
// would be a second locker: the watcher says so and does not run it.
TEST(ThenLockOnGnome, LeavesTheLockToGnome) {
    GnomeDesktop gnome;
    ASSERT_TRUE(gnome.ok()) << gnome.why_not();
    TempDir dir("then-lock");
    SaverProcess watcher;
    const auto ran = dir.path() / "ran";
    ASSERT_TRUE(gnome.key());
    watcher.start(gnome.session_env(), dir.path(), {"--idle", "0.05", "--then-lock", "touch " + quote(ran.string())});
    EXPECT_TRUE(eventually([&] { return watcher.messages().find("; the lock command is not run: GNOME locks the screen itself\n") !=
                                        std::string::npos; },
                           5))
        << watcher.messages();
    ASSERT_TRUE(eventually([&] { return children(watcher.pid()).size() == 1; }, 15)) << watcher.messages();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_TRUE(gnome.key());
    EXPECT_TRUE(eventually([&] { return children(watcher.pid()).empty(); }, 5)) << watcher.messages();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_FALSE(std::filesystem::exists(ran));
    kill(watcher.pid(), SIGTERM);
    EXPECT_EQ(watcher.wait(10), 0) << watcher.messages();
}

}  // namespace
