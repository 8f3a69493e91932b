// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// Keys never reach a window hidden behind the saver, whatever the window manager's focus policy
// or another program does with the focus, yet a locker started over it always locks; without a
// window manager the saver gives the focus back to the window that had it.
#include "display_servers.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace dwtest;

namespace {

const std::string XWIN = DW_XWIN;

// A display of either kind: Xvfb alone, or Xorg with openbox.
struct XCase {
    const char* name;
    bool window_manager;
};

class KeysStayWithTheSaver : public ::testing::TestWithParam<XCase> {
protected:
    void SetUp() override {
        if (GetParam().window_manager) {
            xorg_ = std::make_unique<XorgDummy>();
            ASSERT_TRUE(xorg_->ok()) << xorg_->why_not();
            display_ = xorg_->display();
        } else {
            xvfb_ = std::make_unique<XServer>(1280, 720);
            ASSERT_TRUE(xvfb_->ok()) << "Xvfb did not start";
            display_ = xvfb_->display();
        }
        env_ = {{"DISPLAY=" + display_}, {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}};
        keys_ = dir_.path() / "keys";
        editor_ = launch({XWIN, "editor", "400x300", keys_.string()}, env_, (dir_.path() / "editor.out").string());
        ASSERT_TRUE(eventually([&] { return !editor_id().empty(); }, 5)) << "the editor did not start";
        ASSERT_TRUE(eventually([&] { return focus() == editor_id(); }, 5)) << "the editor did not take the focus: " << focus();
    }
    void TearDown() override {
        if (HasFailure()) std::cerr << "saver said:\n" << saver_.messages();
        stop_group(grabber_);
        stop_group(editor_);
    }

    std::string editor_id() const {
        const std::string out = slurp(dir_.path() / "editor.out");
        return out.substr(0, out.find('\n'));
    }
    std::string focus() const { return sh(display_, XWIN + " focus"); }
    bool key() const { return shell_ok("DISPLAY=" + display_ + " xdotool key a"); }
    std::string keys_leaked() const { return slurp(keys_); }
    bool saver_shown() const { return !sh(display_, "xdotool search --onlyvisible --name Duskwarden").empty(); }
    // The scene moves on the screen: the saver is past its start.
    bool scene_runs() const {
        return eventually([&] { return animates(display_, "root", dir_.path()); }, 12, 100);
    }
    // Another client holds the keyboard and pointer, as an open menu does.
    void open_menu() {
        grabber_ = launch({XWIN, "grab"}, env_, (dir_.path() / "grab.out").string());
        ASSERT_TRUE(eventually([&] { return slurp(dir_.path() / "grab.out") == "grabbed\n"; }, 5));
    }
    void close_menu() {
        stop_group(grabber_);
        grabber_ = -1;
    }

    std::unique_ptr<XServer> xvfb_;
    std::unique_ptr<XorgDummy> xorg_;
    std::string display_;
    Env env_;
    TempDir dir_{"hold"};
    std::filesystem::path keys_;
    pid_t editor_ = -1, grabber_ = -1;
    SaverProcess saver_;
};

TEST_P(KeysStayWithTheSaver, AndTheFocusComesBack) {
    saver_.start(env_, dir_.path());
    ASSERT_TRUE(eventually([&] { return saver_shown(); }, 12));
    // Grabbed within a frame of the windows being shown; a little time for a busy machine.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(key());
    EXPECT_EQ(saver_.wait(5), 0);
    EXPECT_EQ(keys_leaked(), "");
    // Without a window manager nobody else would: the keys go to the editor again.
    if (!GetParam().window_manager) {
        EXPECT_TRUE(eventually([&] { return focus() == editor_id(); }, 3)) << focus();
        ASSERT_TRUE(key());
        EXPECT_TRUE(eventually([&] { return !keys_leaked().empty(); }, 3)) << "the editor gets no keys after the saver";
    }
}

// A menu open when the saver starts holds the keyboard and the pointer: covered, it would get the
// person's key and click. The saver says so and shows only once the menu has let go; then it
// takes the keys, and the first ends it.
TEST_P(KeysStayWithTheSaver, AfterAMenuLetsGo) {
    open_menu();
    saver_.start(env_, dir_.path());
    ASSERT_TRUE(eventually([&] { return saver_.messages().find("holds the keyboard or the pointer") != std::string::npos; }, 12))
        << saver_.messages();
    // Long enough for a saver that would cover the menu to show.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_FALSE(saver_shown()) << "the saver covers the menu that gets the keys";
    EXPECT_TRUE(saver_.running());
    close_menu();
    ASSERT_TRUE(eventually([&] { return saver_shown(); }, 12)) << saver_.messages();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(key());
    EXPECT_EQ(saver_.wait(5), 0);
    EXPECT_EQ(keys_leaked(), "");
}

// Another program moves the focus to the window behind the saver (as xdotool or any client
// calling XSetInputFocus can): the keys still come to the saver, and the first ends it.
TEST_P(KeysStayWithTheSaver, WhenAnotherProgramMovesTheFocus) {
    saver_.start(env_, dir_.path());
    ASSERT_TRUE(scene_runs());
    ASSERT_TRUE(shell_ok("DISPLAY=" + display_ + " xdotool windowfocus " + editor_id()));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(key());
    EXPECT_EQ(saver_.wait(5), 0);
    EXPECT_EQ(keys_leaked(), "");
}

// Ended by a signal (how xss-lock, MATE and scripts end it), the saver gives the focus back too;
// killed outright (SIGKILL, a crash) it can do nothing, and the focus is where it was all along.
TEST_P(KeysStayWithTheSaver, AndTheFocusComesBackAfterASignal) {
    if (GetParam().window_manager) GTEST_SKIP() << "a window manager gives the focus on itself";
    const struct {
        int sig;
        int status;
    } ends[] = {{SIGTERM, 0}, {SIGHUP, 0}, {SIGKILL, 128 + SIGKILL}};
    for (const auto& end : ends) {
        SCOPED_TRACE(strsignal(end.sig));
        SaverProcess saver;
        saver.start(env_, dir_.path());
        ASSERT_TRUE(scene_runs());
        kill(saver.pid(), end.sig);
        EXPECT_EQ(saver.wait(5), end.status);
        EXPECT_TRUE(eventually([&] { return focus() == editor_id(); }, 1)) << focus();
        const size_t before = keys_leaked().size();
        ASSERT_TRUE(key());
        EXPECT_TRUE(eventually([&] { return keys_leaked().size() > before; }, 3)) << "the editor gets no keys after the saver";
    }
}

// A window manager started while the saver runs (after a crash, or openbox --replace) takes its
// shortcuts as on an idle desktop: once the saver has ended, its W-t runs its command.
TEST_P(KeysStayWithTheSaver, AWindowManagerStartedMeanwhileKeepsItsShortcuts) {
    if (GetParam().window_manager) GTEST_SKIP() << "the window manager here started first";
    const auto mark = dir_.path() / "shortcut";
    const auto config = dir_.path() / "rc.xml";
    std::ofstream(config) << "<?xml version=\"1.0\"?>\n<openbox_config xmlns=\"http://openbox.org/3.4/rc\"><keyboard>"
                             "<keybind key=\"W-t\"><action name=\"Execute\"><command>touch "
                          << mark.string() << "</command></action></keybind></keyboard></openbox_config>\n";
    saver_.start(env_, dir_.path());
    ASSERT_TRUE(scene_runs());
    const pid_t wm = launch({"openbox", "--sm-disable", "--config-file", config.string()}, env_, (dir_.path() / "openbox.out").string());
    EXPECT_TRUE(eventually([&] { return sh(display_, "xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos; }, 10, 50))
        << slurp(dir_.path() / "openbox.out");
    // Openbox takes its keys right after it claims the desktop; a little time for a busy machine.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(key());
    EXPECT_EQ(saver_.wait(5), 0);
    ASSERT_TRUE(shell_ok("DISPLAY=" + display_ + " xdotool key super+t"));
    EXPECT_TRUE(eventually([&] { return std::filesystem::exists(mark); }, 5)) << "openbox's shortcut is dead: " << slurp(dir_.path() / "openbox.out");
    EXPECT_EQ(keys_leaked(), "");
    stop_group(wm);
}

// A locker started over the saver (on suspend, say, or by a lock timer) locks, whether the saver
// runs or is paused (the idle watcher pauses it while the displays sleep): keys go to the
// locker, none to the window behind, and a running saver runs on behind it. Each locker shows
// that it holds the keyboard and pointer: i3lock forks a child, the others run a command.
TEST_P(KeysStayWithTheSaver, ALockerOverTheSaverLocks) {
    const auto mark = dir_.path() / "locked";
    const std::vector<std::string> then = {"sh", "-c", "touch " + quote(mark.string()) + "; exec sleep 600"};
    // slock's file capabilities may not be granted in a container: a plain copy locks the same
    // way for root, who can read the password it would ask for.
    const auto slock = dir_.path() / "slock";
    const bool has_slock = geteuid() == 0 && shell_ok("cp /usr/bin/slock " + quote(slock.string()));
    struct Locker {
        const char* name;
        std::vector<std::string> argv;
        bool there;
    } lockers[] = {
        {"i3lock", {"i3lock", "-n"}, shell_ok("command -v i3lock")},
        {"xsecurelock", {"xsecurelock", "--"}, shell_ok("command -v xsecurelock")},
        {"slock", {slock.string()}, has_slock},
    };
    for (auto& locker : lockers) {
        if (!locker.there) continue;
        if (locker.argv[0] != "i3lock") locker.argv.insert(locker.argv.end(), then.begin(), then.end());
        for (bool paused : {false, true}) {
            SCOPED_TRACE(std::string(locker.name) + (paused ? " over the paused saver" : " over the running saver"));
            std::filesystem::remove(mark);
            SaverProcess saver;
            saver.start(env_, dir_.path());
            ASSERT_TRUE(scene_runs());
            if (paused) kill(saver.pid(), SIGSTOP);
            const auto log = dir_.path() / (std::string(locker.name) + ".out");
            const pid_t pid = launch(locker.argv, env_, log.string());
            EXPECT_TRUE(eventually([&] { return std::filesystem::exists(mark) || !shell_lines("pgrep -P " + std::to_string(pid)).empty(); }, 8))
                << "the locker could not lock: " << slurp(log);
            ASSERT_TRUE(key());
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            EXPECT_EQ(keys_leaked(), "");
            if (!paused) {
                EXPECT_TRUE(saver.running()) << "the key went to the saver, not the locker";
            }
            // Asked first: xsecurelock ends its helpers, which live in groups of their own.
            kill(pid, SIGTERM);
            wait_exit(pid, 3);
            stop_group(pid);
            kill(saver.pid(), SIGCONT);
            kill(saver.pid(), SIGTERM);
            EXPECT_EQ(saver.wait(5), 0);
        }
    }
}

const XCase CASES[] = {{"Xvfb", false}, {"Openbox", true}};
INSTANTIATE_TEST_SUITE_P(X, KeysStayWithTheSaver, ::testing::ValuesIn(CASES), [](const auto& i) { return std::string(i.param.name); });

}  // namespace
