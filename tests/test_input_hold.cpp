// Keys never reach a window hidden behind the saver, whatever the window manager's focus
// policy: on X11 the saver holds the keyboard and the pointer once its windows are shown (and
// waits for another client's grab, an open menu, to end), and without a window manager it gives
// the focus back to the window that had it.
#include "display_servers.hpp"

#include <gtest/gtest.h>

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

// A menu open when the saver starts holds the keyboard; once it closes the saver takes it.
TEST_P(KeysStayWithTheSaver, AfterAMenuLetsGo) {
    open_menu();
    saver_.start(env_, dir_.path());
    ASSERT_TRUE(eventually([&] { return saver_shown(); }, 12));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    close_menu();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(key());
    EXPECT_EQ(saver_.wait(5), 0);
    EXPECT_EQ(keys_leaked(), "");
}

// A locker started over the running saver (on suspend, say) takes the focus and so the
// keyboard: keys go to the locker, and the saver runs on behind it.
TEST_P(KeysStayWithTheSaver, ALockerOverTheSaverTakesThem) {
    if (!shell_ok("command -v i3lock")) GTEST_SKIP() << "i3lock not installed";
    saver_.start(env_, dir_.path());
    ASSERT_TRUE(eventually([&] { return saver_shown(); }, 12));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const pid_t locker = launch({"i3lock", "-n"}, env_, (dir_.path() / "i3lock.out").string());
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_FALSE(wait_exit(locker, 0)) << "the locker could not lock: " << slurp(dir_.path() / "i3lock.out");
    ASSERT_TRUE(key());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(saver_.running()) << "the key went to the saver, not the locker";
    EXPECT_EQ(keys_leaked(), "");
    stop_group(locker);
}

const XCase CASES[] = {{"Xvfb", false}, {"Openbox", true}};
INSTANTIATE_TEST_SUITE_P(X, KeysStayWithTheSaver, ::testing::ValuesIn(CASES), [](const auto& i) { return std::string(i.param.name); });

}  // namespace
