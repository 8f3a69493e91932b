// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// Nobody can see the saver: a locker over it, the X server's own screen saver, another
// workspace. It then draws nothing (its CPU time all but stops), shows the scene whole within a
// second of being seen again, and input while it is unseen still ends it.
#include "desktop/x11/x_sight.hpp"
#include "desktops.hpp"
#include "sway.hpp"

#include <X11/extensions/scrnsaver.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

using namespace dwtest;

namespace {

constexpr double SHOWN_WITHIN = 12;
// What a second of being seen again allows: the saver's wait, one frame, a screenshot's delay.
constexpr double BACK_WITHIN = 1.0;
// A locker's colour, found nowhere in the scene.
constexpr uint32_t LOCKER = 0xff00ff;

// Unseen for this long costs at most this many ticks (10 ms each): the saver visible spends
// 10 to 30 in the same time on these servers, drawing; unseen it wakes once a second.
constexpr double MEASURED = 3.0;
constexpr long UNSEEN_TICKS = 3;

bool whole_scene(const Shot& s, const Rect& r) { return s.covered(r) && s.count(LOCKER, r) == 0; }

// One desktop's part in the course below: its screenshot, where the saver's screens lie on it,
// and how the saver is hidden and shown again.
struct Stage {
    std::function<Shot()> shot;
    std::vector<Rect> screens;  // empty: the whole shot
    std::function<void()> hide, show;  // show empty: nothing the test can do brings it back
};

class Unseen {
protected:
    ~Unseen() = default;
    bool shows_scene(const Stage& stage, double seconds) {
        return eventually(
            [&] {
                last = stage.shot();
                const std::vector<Rect> all = stage.screens.empty() ? std::vector<Rect>{{0, 0, last.w, last.h}} : stage.screens;
                return std::all_of(all.begin(), all.end(), [&](const Rect& r) { return whole_scene(last, r); });
            },
            seconds, 100);
    }
    // Seen, then hidden: its CPU time all but stops; then shown again: the scene is back whole
    // within about a second and moves.
    void hide_and_show(const Stage& stage, double back_within = BACK_WITHIN) {
        ASSERT_TRUE(shows_scene(stage, SHOWN_WITHIN)) << "the scene never showed";
        const long visible = ticks_over(saver.pid(), MEASURED);
        stage.hide();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const long unseen = ticks_over(saver.pid(), MEASURED);
        EXPECT_LE(unseen, UNSEEN_TICKS) << "visible: " << visible << " ticks";
        ::testing::Test::RecordProperty("ticks_visible", int(visible));
        ::testing::Test::RecordProperty("ticks_unseen", int(unseen));
        ASSERT_TRUE(saver.running());
        if (!stage.show) return;
        stage.show();
        EXPECT_TRUE(shows_scene(stage, back_within)) << "not back in time";
        const Shot back = last;
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        EXPECT_GT(stage.shot().changed(back), 0) << "still after coming back";
    }
    void report(bool failed) const {
        if (failed) std::cerr << "saver said:\n" << saver.messages();
    }

    SaverProcess saver;
    Shot last;
};

// ---------------------------------------------------------------------------------------------
// Xorg with two monitors and openbox

enum class XHide { Locker, ServerSaver };

struct XCase {
    const char* name;
    XHide hide;
};
void PrintTo(const XCase& c, std::ostream* os) { *os << c.name; }

class UnseenOnX : public ::testing::TestWithParam<XCase>, protected Unseen {
protected:
    void SetUp() override {
        if (!x.ok()) GTEST_SKIP() << x.why_not();
        if (GetParam().hide == XHide::Locker && !shell_ok("command -v i3lock")) GTEST_SKIP() << "i3lock not installed";
        saver.start(x.x_env(), x.dir());
    }
    void TearDown() override {
        if (locker > 0) stop_group(locker);
        report(HasFailure());
    }

    Stage stage() {
        const bool locker_hides = GetParam().hide == XHide::Locker;
        return {[this] { return x.shot(); },
                {{0, 0, XorgDummy::MONITOR_W, XorgDummy::MONITOR_H}, {XorgDummy::MONITOR_W, 0, XorgDummy::MONITOR_W, XorgDummy::MONITOR_H}},
                [this, locker_hides] {
                    if (locker_hides) locker = launch({"i3lock", "-n", "-c", "ff00ff"}, x.x_env(), (x.dir() / "i3lock.log").string());
                    else x.run("xset s activate");
                },
                [this, locker_hides] {
                    if (!locker_hides) {
                        x.run("xset s reset");
                        return;
                    }
                    stop_group(locker);
                    locker = -1;
                }};
    }

    XorgDummy x;
    pid_t locker = -1;
};

TEST_P(UnseenOnX, DrawsNothingAndComesBackWhole) { hide_and_show(stage()); }

// The server's own screen saver goes with a key; the same key reaches the saver's grab. (A
// locker keeps the keyboard to itself.)
class UnseenOnXInput : public UnseenOnX {};

TEST_P(UnseenOnXInput, InputWhileUnseenEndsIt) {
    const Stage s = stage();
    ASSERT_TRUE(shows_scene(s, SHOWN_WITHIN)) << "the scene never showed";
    s.hide();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    x.run("xdotool key Escape");
    EXPECT_EQ(saver.wait(5), 0);
}

const XCase X_CASES[] = {{"CoveredByALocker", XHide::Locker}, {"ServerScreenSaverActive", XHide::ServerSaver}};
INSTANTIATE_TEST_SUITE_P(X, UnseenOnX, ::testing::ValuesIn(X_CASES), [](const auto& i) { return std::string(i.param.name); });
INSTANTIATE_TEST_SUITE_P(X, UnseenOnXInput, ::testing::Values(X_CASES[1]), [](const auto& i) { return std::string(i.param.name); });

// DPMS cannot be tried here (Xorg's dummy driver and Xvfb have none): the decision alone (what
// DPMS's answer means is DisplaysAsleep.FromTheXServersDpms's table).
TEST(SeenOnX, EveryReasonHidesTheWindow) {
    const struct {
        const char* name;
        dw::XServerView view;
        bool seen;
    } cases[] = {
        {"nothing in the way", {}, true},
        {"fully covered", {.covered = true}, false},
        {"server screen saver on", {.saver_on = true}, false},
        {"DPMS has the monitors down", {.displays_asleep = true}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(dw::seen_on_x(c.view), c.seen) << c.name;
}

// Only a saver the server draws itself hides the windows; an external one is a client's, such
// as xss-lock, which runs this program to be what shows.
TEST(SeenOnX, OnlyTheServersOwnScreenSaverHides) {
    const struct {
        bool on;
        int kind;
        bool hides;
    } cases[] = {
        {true, ScreenSaverBlanked, true},  {true, ScreenSaverInternal, true},  {true, ScreenSaverExternal, false},
        {false, ScreenSaverBlanked, false}, {false, ScreenSaverExternal, false},
    };
    for (const auto& c : cases) EXPECT_EQ(dw::server_draws_saver(c.on, c.kind), c.hides) << "on " << c.on << ", kind " << c.kind;
}

// ---------------------------------------------------------------------------------------------
// sway

enum class SwayHide { Locker, OtherWorkspace };

struct SwayCase {
    const char* name;
    SwayHide hide;
    bool windowed = false;
};
void PrintTo(const SwayCase& c, std::ostream* os) { *os << c.name; }

class UnseenOnSway : public ::testing::TestWithParam<SwayCase>, protected Unseen {
protected:
    void SetUp() override {
        if (!sway.ok()) GTEST_SKIP() << sway.why_not();
        if (GetParam().hide == SwayHide::Locker && !shell_ok("command -v swaylock")) GTEST_SKIP() << "swaylock not installed";
        saver.start(sway.client_env(), sway.dir(), GetParam().windowed ? std::vector<std::string>{"--windowed"} : std::vector<std::string>{});
    }
    void TearDown() override {
        if (locker > 0) stop_group(locker);
        report(HasFailure());
    }

    Sway sway{1};
    pid_t locker = -1;
};

TEST_P(UnseenOnSway, DrawsNothingAndComesBackWhole) {
    const bool locker_hides = GetParam().hide == SwayHide::Locker;
    std::function<void()> show = [&] {
        if (!locker_hides) {
            sway.msg("workspace 1");
            return;
        }
        // sway 1.7 unlocks when its locker ends (the input-inhibitor protocol).
        stop_group(locker);
        locker = -1;
    };
    // From 1.8 on (ext-session-lock-v1) a session stays locked when its locker ends; only a
    // password typed into the locker lifts it, and the test's user has none.
    if (locker_hides && version_of("sway") >= 108) show = nullptr;
    const Stage stage{[this] { return sway.shot(sway.output(1)); },
                      {},
                      [&] {
                          if (locker_hides) locker = launch({"swaylock", "-c", "ff00ff"}, sway.client_env(), (sway.dir() / "swaylock.log").string());
                          else sway.msg("workspace 2");
                      },
                      show};
    ASSERT_TRUE(shows_scene(stage, SHOWN_WITHIN)) << "the scene never showed";
    if (!locker_hides && sway.msg("-t get_tree").find("\"app_id\": \"duskwarden\"") == std::string::npos) {
        // Not a window but a layer over everything (where sway's lockers lock over layers): it is
        // on every workspace, so another one leaves it in sight, and it goes on drawing.
        RecordProperty("role", "layer");
        stage.hide();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_TRUE(shows_scene(stage, BACK_WITHIN)) << "hidden by another workspace";
        const Shot before = last;
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        EXPECT_GT(stage.shot().changed(before), 0) << "still on another workspace";
        return;
    }
    hide_and_show(stage);
}

// The full-screen saver, and the plain window (a window on every sway, where the full-screen
// saver is a layer on some).
const SwayCase SWAY_CASES[] = {{"CoveredByALocker", SwayHide::Locker},
                               {"OnAnotherWorkspace", SwayHide::OtherWorkspace},
                               {"WindowedOnAnotherWorkspace", SwayHide::OtherWorkspace, true}};
INSTANTIATE_TEST_SUITE_P(Sway, UnseenOnSway, ::testing::ValuesIn(SWAY_CASES), [](const auto& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------------------------
// KWin: the saver's window minimized by a KWin script, then shown again. The full-screen saver is
// a layer on KWin, which has no minimizing; the windowed saver, a window that a script puts in full
// screen, is what the rule for windows is tried on here.

class UnseenOnKWin : public ::testing::Test, protected Unseen {
protected:
    void SetUp() override {
        if (!kwin.ok()) GTEST_SKIP() << kwin.why_not();
        saver.start(kwin.session_env(), dir.path(), {"--windowed"});
    }
    void TearDown() override { report(HasFailure()); }
    // Runs a script over every window titled like the saver's.
    bool script(const std::string& name, const std::string& body) {
        const auto file = dir.path() / (name + ".js");
        // KWin 6 renamed clients to windows (windowList, activeWindow).
        std::ofstream(file) << "(workspace.windowList ? workspace.windowList() : workspace.clientList()).forEach(function (c) {\n"
                               "    if (c.caption.indexOf('Duskwarden') >= 0) { "
                            << body << " }\n});\n";
        const std::string bus = "busctl --address=" + quote(kwin.address()) + " call org.kde.KWin /Scripting org.kde.kwin.Scripting ";
        return shell_ok(bus + "loadScript ss " + quote(file.string()) + " " + name) && shell_ok(bus + "start");
    }

    TempDir dir{"unseen-kwin"};
    KWinDesktop kwin;
};

TEST_F(UnseenOnKWin, MinimizedDrawsNothingAndComesBackWhole) {
    // Until the script has run and the window fills the screen, the desktop shows around it.
    ASSERT_TRUE(eventually([&] { return script("full", "c.fullScreen = true;") && shows_scene({[this] { return kwin.shot(); }, {}, {}, {}}, 2); }, SHOWN_WITHIN))
        << "the window never filled the screen";
    hide_and_show({[this] { return kwin.shot(); },
                   {},
                   [this] { EXPECT_TRUE(script("minimize", "c.minimized = true;")); },
                   [this] { EXPECT_TRUE(script("restore", "c.minimized = false; if (workspace.windowList) workspace.activeWindow = c; else workspace.activeClient = c;")); }},
                  BACK_WITHIN + 1.0);
    ASSERT_TRUE(kwin.key());
    EXPECT_EQ(saver.wait(5), 0);
}

}  // namespace
