// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The full-screen saver over a desktop in use: a panel on top of the windows and a window with the
// keyboard's focus. The saver covers them all, and the keys typed reach no window and end it. (The
// focused window is the plain saver window, which a key reaching it would end.)
#include "desktops.hpp"
#include "sway.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

using namespace dwtest;

namespace {

constexpr double SHOWN_WITHIN = 12;
// The panel's colour, found nowhere in the scene.
constexpr uint32_t PANEL = 0xff00ff;

class OverDesktop : public ::testing::Test {
protected:
    void TearDown() override {
        if (panel > 0) stop_group(panel);
        if (HasFailure()) std::cerr << "saver said:\n" << saver.messages() << "window said:\n" << window.messages();
    }
    // The saver started over the focused window; true once shot shows it whole.
    bool covers(const std::function<Shot()>& shot, const std::function<bool(const Shot&)>& whole) {
        saver.start(env, saver_dir.path());
        return eventually(
            [&] {
                last = shot();
                return frames_mapped(saver.pid()) && last.ok() && last.count(PANEL) == 0 && whole(last);
            },
            SHOWN_WITHIN, 200);
    }
    // Keys until the saver ends (a fake keyboard's first key is now and then lost on KWin); the
    // window behind it heard none.
    void keys_end_the_saver_alone(const std::function<bool()>& key) {
        std::optional<int> status;
        for (int press = 0; press < 3 && !status; ++press) {
            ASSERT_TRUE(key());
            status = saver.wait(3);
        }
        EXPECT_EQ(status, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_TRUE(window.running()) << "a key reached the window under the saver";
    }

    Env env;
    TempDir window_dir{"overlay-window"}, saver_dir{"overlay-saver"};
    SaverProcess window, saver;
    Shot last;
    pid_t panel = -1;
};

// sway with its bar on top (a client of the top layer, swaybar).
TEST_F(OverDesktop, OnSwayCoversTheBarAndTheFocusedWindow) {
    Sway sway(1);
    if (!sway.ok()) GTEST_SKIP() << sway.why_not();
    if (!shell_ok("command -v swaybar")) GTEST_SKIP() << "swaybar not installed";
    std::ofstream(sway.dir() / "config", std::ios::app) << "bar {\n    position top\n    colors {\n        background #ff00ff\n    }\n}\n";
    sway.msg("reload");
    const auto shot = [&] { return sway.shot(sway.output(1)); };
    ASSERT_TRUE(eventually([&] { return shot().count(PANEL) > Sway::OUTPUT_W * 10; }, SHOWN_WITHIN)) << "the bar never showed";
    env = sway.client_env();
    window.start(env, window_dir.path(), {"--windowed"});
    // Tiled, the window fills the output under the bar, and has the focus.
    ASSERT_TRUE(eventually([&] { return frames_mapped(window.pid()) && shot().count(PANEL) > Sway::OUTPUT_W * 10 && shot().count(BACKDROP) == 0; },
                           SHOWN_WITHIN))
        << "the window never filled the space under the bar";
    ASSERT_TRUE(covers(shot, [](const Shot& s) { return s.covered({0, 0, s.w, s.h}); })) << describe(last, {0, 0, last.w, last.h});
    // The window behind is one of the saver's windows; the saver in full screen a second, or a layer.
    const std::string tree = sway.msg("-t get_tree");
    const std::string app = "\"app_id\": \"duskwarden\"";
    const size_t first = tree.find(app);
    RecordProperty("role", first != std::string::npos && tree.find(app, first + 1) != std::string::npos ? "window" : "layer");
    keys_end_the_saver_alone([&] { return sway.key("a"); });
}

// KWin with a panel of the harness's on its top layer (this bare KWin runs none of its own).
TEST_F(OverDesktop, OnKWinCoversThePanelAndTheFocusedWindow) {
    KWinDesktop kwin;
    if (!kwin.ok()) GTEST_SKIP() << kwin.why_not();
    env = kwin.session_env();
    const Shot empty = kwin.shot();
    ASSERT_TRUE(empty.ok()) << "no screenshot of the desktop";
    panel = launch({DW_PANEL, "ff00ff"}, env, (window_dir.path() / "panel.log").string());
    ASSERT_TRUE(eventually([&] { return kwin.shot().count(PANEL) > empty.w * 20; }, SHOWN_WITHIN)) << "the panel never showed";
    window.start(env, window_dir.path(), {"--windowed"});
    ASSERT_TRUE(eventually([&] { return kwin.shot().changed(empty) > 1100L * 640 * 9 / 10; }, SHOWN_WITHIN)) << "the window never showed";
    ASSERT_GT(kwin.shot().count(PANEL), empty.w * 20) << "the window hid the panel";
    // Next to nothing of the empty desktop left around the window: a few of the scene's pixels may
    // happen to match it.
    ASSERT_TRUE(covers([&] { return kwin.shot(); }, [&](const Shot& s) { return s.changed(empty) > long(s.w) * s.h * 99 / 100; }))
        << describe(last, {0, 0, last.w, last.h});
    keys_end_the_saver_alone([&] { return kwin.key(); });
}

}  // namespace
