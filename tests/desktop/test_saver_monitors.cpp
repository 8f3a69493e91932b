// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The standalone saver on every monitor of real display servers, as people run it: Xorg with two
// monitors under a window manager, and sway with one or two outputs, monitors switched off,
// added and resized while it runs. The saver picks its video driver itself, as it does on a
// desktop: no test names one.
#include "sway.hpp"

#include <cstring>
#include <fstream>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace dwtest;

namespace {

const std::string PROGRAM = DW_PROGRAM;
const std::string XWIN = DW_XWIN;
const std::string TITLE = "Duskwarden \u2014 Brackenlow";

// How long a window may take to show the scene: the scene is built first, and the machine may
// be busy with other tests.
constexpr double SHOWN_WITHIN = 12;


// ---------------------------------------------------------------------------------------------
// Two X monitors

const Rect LEFT{0, 0, XorgDummy::MONITOR_W, XorgDummy::MONITOR_H};
const Rect RIGHT{XorgDummy::MONITOR_W, 0, XorgDummy::MONITOR_W, XorgDummy::MONITOR_H};

class TwoXMonitors : public ::testing::Test {
protected:
    void SetUp() override {
        if (!x.ok()) GTEST_SKIP() << x.why_not();
    }
    void TearDown() override {
        if (!HasFailure() || !x.ok()) return;
        std::cerr << "saver's windows:";
        for (const auto& [id, shape] : windows()) std::cerr << " " << id << " " << shape;
        std::cerr << "\nsaver said:\n" << saver.messages();
    }

    void start(const std::vector<std::string>& args = {}) { saver.start(x.x_env(), x.dir(), args); }

    // Visible windows titled like the saver, as "WxH+X+Y" keyed by window id.
    std::map<std::string, std::string> windows() const {
        std::map<std::string, std::string> found;
        for (const auto& id : x.lines("xdotool search --onlyvisible --name Duskwarden")) {
            if (x.run("xdotool getwindowname " + id) != TITLE) continue;
            int px = 0, py = 0, w = 0, h = 0;
            for (const auto& l : x.lines("xdotool getwindowgeometry " + id)) {
                std::sscanf(l.c_str(), " Position: %d,%d", &px, &py);
                std::sscanf(l.c_str(), " Geometry: %dx%d", &w, &h);
            }
            found[id] = std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(px) + "+" + std::to_string(py);
        }
        return found;
    }
    std::set<std::string> window_shapes() const {
        std::set<std::string> shapes;
        for (const auto& [id, shape] : windows()) shapes.insert(shape);
        return shapes;
    }
    // The id of the saver's window at the given shape, waiting for it.
    std::string window_at(const std::string& shape) const {
        std::string id;
        eventually(
            [&] {
                for (const auto& [i, s] : windows())
                    if (s == shape) id = i;
                return !id.empty();
            },
            SHOWN_WITHIN);
        return id;
    }

    // True once no pixel of the desktop shows in any of the rectangles.
    bool covers(const std::vector<Rect>& rects, double seconds = SHOWN_WITHIN) {
        return eventually(
            [&] {
                last = x.shot();
                return std::all_of(rects.begin(), rects.end(), [&](const Rect& r) { return last.covered(r); });
            },
            seconds, 200);
    }

    XorgDummy x;
    SaverProcess saver;
    Shot last;
};

TEST_F(TwoXMonitors, OpensOneFullScreenWindowOnEachMonitor) {
    start();
    const std::set<std::string> expected = {"1280x720+0+0", "1280x720+1280+0"};
    EXPECT_TRUE(eventually([&] { return window_shapes() == expected; }, SHOWN_WITHIN)) << [&] {
        std::string s;
        for (const auto& w : window_shapes()) s += w + " ";
        return "windows: " + s;
    }();
    EXPECT_TRUE(saver.running());
}

TEST_F(TwoXMonitors, NoMonitorKeepsAnyOfTheDesktop) {
    start();
    EXPECT_TRUE(covers({LEFT, RIGHT})) << "left: " << describe(last, LEFT) << "; right: " << describe(last, RIGHT);
}

TEST_F(TwoXMonitors, BothMonitorsAnimate) {
    start();
    ASSERT_TRUE(covers({LEFT, RIGHT})) << "left: " << describe(last, LEFT) << "; right: " << describe(last, RIGHT);
    const Shot before = last;
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    const Shot after = x.shot();
    EXPECT_GT(after.changed(before, LEFT), 0) << "left monitor still";
    EXPECT_GT(after.changed(before, RIGHT), 0) << "right monitor still";
}

TEST_F(TwoXMonitors, WindowedStaysOnePlainWindow) {
    start({"--windowed"});
    // Where it lands is the window manager's choice (its frame moves the window); the size is not.
    auto sizes = [&] {
        std::string s;
        for (const auto& shape : window_shapes()) s += shape.substr(0, shape.find('+')) + " ";
        return s;
    };
    EXPECT_TRUE(eventually([&] { return sizes() == "1100x640 "; }, SHOWN_WITHIN)) << sizes();
    // A window may be replaced while it starts to draw, but no second one joins it.
    EXPECT_FALSE(eventually([&] { return windows().size() > 1; }, 1)) << sizes();
}

struct XEnding {
    const char* name;
    std::vector<std::string> commands;  // %L and %R: the ids of the left and right windows
    int signal;                         // sent after the commands, if not 0
    bool ends;
};

void PrintTo(const XEnding& e, std::ostream* os) { *os << e.name; }

class TwoXMonitorsEnd : public TwoXMonitors, public ::testing::WithParamInterface<XEnding> {};

TEST_P(TwoXMonitorsEnd, AllWindowsOnInputInAnyOfThem) {
    start();
    // Drawing, so its clock runs; then past the time in which the mouse is ignored.
    ASSERT_TRUE(covers({LEFT, RIGHT})) << "left: " << describe(last, LEFT) << "; right: " << describe(last, RIGHT);
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    // Asked only now: a window first seen may be replaced when it starts to draw.
    const std::string left = window_at("1280x720+0+0"), right = window_at("1280x720+1280+0");
    ASSERT_FALSE(left.empty() || right.empty()) << "the saver's two windows are not both there";
    for (std::string c : GetParam().commands) {
        for (size_t at; (at = c.find("%L")) != std::string::npos;) c.replace(at, 2, left);
        for (size_t at; (at = c.find("%R")) != std::string::npos;) c.replace(at, 2, right);
        x.run(c);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    if (GetParam().signal) kill(saver.pid(), GetParam().signal);
    if (GetParam().ends) {
        EXPECT_EQ(saver.wait(5), 0);
    } else {
        EXPECT_EQ(saver.wait(1.5), std::nullopt);
    }
}

const XEnding X_ENDINGS[] = {
    {"key", {"xdotool key a"}, 0, true},
    {"key_with_the_right_window_active", {"xdotool windowactivate --sync %R", "xdotool key a"}, 0, true},
    {"key_with_the_left_window_active", {"xdotool windowactivate --sync %L", "xdotool key a"}, 0, true},
    {"click_on_the_right", {"xdotool mousemove 1900 360", "xdotool click 1"}, 0, true},
    {"click_on_the_left", {"xdotool mousemove 600 360", "xdotool click 3"}, 0, true},
    {"wheel_on_the_right", {"xdotool mousemove 1900 360", "xdotool click 5"}, 0, true},
    // The first motion sets the anchor; the second is there in case the pointer already stood on the first.
    {"move_beyond_six_on_the_right", {"xdotool mousemove 1900 360", "xdotool mousemove 1901 360", "xdotool mousemove 1909 360"}, 0, true},
    {"small_moves_on_the_right", {"xdotool mousemove 1900 360", "xdotool mousemove 1906 354", "xdotool mousemove 1894 366"}, 0, false},
    {"small_move_across_the_monitors", {"xdotool mousemove 1277 360", "xdotool mousemove 1282 360"}, 0, false},
    {"close_the_right_window", {XWIN + " close %R"}, 0, true},
    {"close_the_left_window", {XWIN + " close %L"}, 0, true},
    {"sigterm", {}, SIGTERM, true},
    {"sigint", {}, SIGINT, true},
};

INSTANTIATE_TEST_SUITE_P(Input, TwoXMonitorsEnd, ::testing::ValuesIn(X_ENDINGS), [](const auto& i) { return std::string(i.param.name); });

TEST_F(TwoXMonitors, MonitorSwitchedOffLeavesTheOtherCovered) {
    start();
    ASSERT_TRUE(covers({LEFT, RIGHT})) << "left: " << describe(last, LEFT) << "; right: " << describe(last, RIGHT);
    ASSERT_TRUE(x.ok_run("xrandr --output DUMMY1 --off"));
    ASSERT_TRUE(eventually([&] { return x.monitors() == 1; }, 5));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_TRUE(saver.running()) << "ended when a monitor went away";
    // A busy machine takes a while to restart the video and rebuild the remaining window.
    EXPECT_TRUE(covers({LEFT})) << describe(last, LEFT);
    const std::set<std::string> one{"1280x720+0+0"};
    EXPECT_TRUE(eventually([&] { return window_shapes() == one; }, 6)) << ::testing::PrintToString(window_shapes());
    x.run("xdotool key a");
    EXPECT_EQ(saver.wait(5), 0);
}

TEST_F(TwoXMonitors, MonitorSwitchedBackOnIsCoveredAgain) {
    start();
    ASSERT_TRUE(covers({LEFT, RIGHT})) << "left: " << describe(last, LEFT) << "; right: " << describe(last, RIGHT);
    ASSERT_TRUE(x.ok_run("xrandr --output DUMMY1 --off"));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_TRUE(x.ok_run("xrandr --output DUMMY1 --auto --pos 1280x0"));
    ASSERT_TRUE(eventually([&] { return x.monitors() == 2; }, 5));
    // About a second to notice, and time to build the new scene.
    EXPECT_TRUE(covers({LEFT, RIGHT}, 6)) << "left: " << describe(last, LEFT) << "; right: " << describe(last, RIGHT);
    EXPECT_TRUE(saver.running());
    x.run("xdotool key a");
    EXPECT_EQ(saver.wait(5), 0);
}

// With every monitor off there is nothing to draw on: the saver waits for one to come back.
TEST_F(TwoXMonitors, LastMonitorSwitchedOffWaitsForOne) {
    start();
    ASSERT_TRUE(covers({LEFT, RIGHT})) << "left: " << describe(last, LEFT) << "; right: " << describe(last, RIGHT);
    ASSERT_TRUE(x.ok_run("xrandr --output DUMMY1 --off"));
    ASSERT_TRUE(eventually([&] { return x.monitors() == 1; }, 5));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_TRUE(x.ok_run("xrandr --output DUMMY0 --off"));
    ASSERT_TRUE(eventually([&] { return x.monitors() == 0; }, 5));
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    ASSERT_TRUE(saver.running()) << "ended when the last monitor went away";
    ASSERT_TRUE(x.ok_run("xrandr --output DUMMY0 --auto --pos 0x0"));
    ASSERT_TRUE(eventually([&] { return x.monitors() == 1; }, 5));
    EXPECT_TRUE(covers({LEFT})) << describe(last, LEFT);
    EXPECT_TRUE(saver.running());
    x.run("xdotool key a");
    EXPECT_EQ(saver.wait(5), 0);
}

// Started while every monitor is off (a laptop's lid shut, the desk's monitor asleep) it waits
// for one as it does when they go off during a run, ends on a key meanwhile as ever, and shows
// the scene once one comes on.
TEST_F(TwoXMonitors, StartedWithEveryMonitorOffWaitsForOne) {
    for (const bool by_key : {false, true}) {
        SCOPED_TRACE(by_key ? "a key while none is on" : "a monitor switched on");
        ASSERT_TRUE(x.ok_run("xrandr --output DUMMY1 --off --output DUMMY0 --off"));
        ASSERT_TRUE(eventually([&] { return x.monitors() == 0; }, 5));
        SaverProcess saver;
        saver.start(x.x_env(), x.dir());
        // Past the ten seconds in which a window that never shows ends the run.
        std::this_thread::sleep_for(std::chrono::seconds(12));
        ASSERT_TRUE(saver.running()) << saver.messages();
        if (by_key) {
            x.run("xdotool key a");
            EXPECT_EQ(saver.wait(5), 0) << saver.messages();
            continue;
        }
        ASSERT_TRUE(x.ok_run("xrandr --output DUMMY0 --auto --pos 0x0"));
        ASSERT_TRUE(eventually([&] { return x.monitors() == 1; }, 5));
        EXPECT_TRUE(covers({LEFT})) << describe(last, LEFT) << "\n" << saver.messages();
        EXPECT_TRUE(eventually([&] { return animates(x.display(), "root", x.dir()); }, 6, 100)) << "the scene does not move";
        x.run("xdotool key a");
        EXPECT_EQ(saver.wait(5), 0) << saver.messages();
    }
}

TEST_F(TwoXMonitors, MonitorWithANewModeGetsASceneOfItsSize) {
    start();
    ASSERT_TRUE(covers({LEFT, RIGHT})) << "left: " << describe(last, LEFT) << "; right: " << describe(last, RIGHT);
    ASSERT_TRUE(x.ok_run("xrandr --output DUMMY1 --mode 1024x576"));
    const Rect smaller{XorgDummy::MONITOR_W, 0, 1024, 576};
    EXPECT_TRUE(eventually([&] { return window_shapes().count("1024x576+1280+0") == 1; }, 6));
    EXPECT_TRUE(covers({LEFT, smaller}, 6)) << "left: " << describe(last, LEFT) << "; right: " << describe(last, smaller);
    EXPECT_TRUE(saver.running());
}

// A monitor switched off: the monitor that stays is covered through the change, with and without
// a window manager. A window behind the saver there is told by the X server whenever any of it can
// be seen: once covered it must hear nothing more.
TEST(XMonitorSwitchedOff, TheOneThatStaysStaysCovered) {
    for (const bool wm : {true, false}) {
        SCOPED_TRACE(wm ? "openbox" : "no window manager");
        XorgDummy x(wm);
        ASSERT_TRUE(x.ok()) << x.why_not();
        const auto log = x.dir() / "behind.log", out = x.dir() / "behind.out";
        const pid_t behind = launch({DW_XWIN, "watch", "600x400", log.string()}, x.x_env(), out.string());
        ASSERT_TRUE(eventually([&] { return slurp(out).find('\n') != std::string::npos; }, 5));
        x.run("xdotool windowmove " + slurp(out).substr(0, slurp(out).find('\n')) + " 100 100");
        auto heard = [&] { return slurp(log); };
        SaverProcess saver;
        saver.start(x.x_env(), x.dir());
        ASSERT_TRUE(eventually([&] { return heard().ends_with("hidden\n"); }, SHOWN_WITHIN)) << heard() << saver.messages();
        ASSERT_TRUE(eventually([&] { return animates(x.display(), "root", x.dir()); }, SHOWN_WITHIN, 100));
        const std::string before = heard();
        ASSERT_TRUE(x.ok_run("xrandr --output DUMMY1 --off"));
        ASSERT_TRUE(eventually([&] { return x.monitors() == 1; }, 5));
        // About a second to notice, and time for a busy machine to make the window anew.
        EXPECT_TRUE(eventually([&] { return animates(x.display(), "root", x.dir()); }, 8, 100)) << saver.messages();
        EXPECT_EQ(heard().substr(before.size()), "") << "the window behind the saver showed";
        ASSERT_TRUE(saver.running()) << saver.messages();
        x.run("xdotool key a");
        EXPECT_EQ(saver.wait(5), 0);
        stop_group(behind);
    }
}

// The X server (or the window manager) moves the pointer when a monitor goes or comes: that is
// no person's input. Over many off/on cycles the saver runs on, covers the monitor each time it
// returns, and its memory stays flat.
struct PointerCase {
    const char* name;
    bool window_manager;
    int x, y;  // where the pointer waits: on the monitor that goes, or on the one that stays
};

class MonitorsComingAndGoing : public ::testing::TestWithParam<PointerCase> {};

// Under the sanitizers a fault shows on the first cycle that reaches it; the many cycles that
// show memory growth and the rarer races run in the optimised build.
#ifdef __SANITIZE_ADDRESS__
constexpr int CYCLES = 5;
#else
constexpr int CYCLES = 20;
#endif

long resident_kb(pid_t pid) {
    for (const auto& l : shell_lines("grep VmRSS /proc/" + std::to_string(pid) + "/status")) return std::atol(l.c_str() + 6);
    return -1;
}

TEST_P(MonitorsComingAndGoing, MoveNoPointerThatEndsTheRun) {
    XorgDummy x(GetParam().window_manager);
    ASSERT_TRUE(x.ok()) << x.why_not();
    ASSERT_TRUE(x.ok_run("xdotool mousemove " + std::to_string(GetParam().x) + " " + std::to_string(GetParam().y)));
    SaverProcess saver;
    saver.start(x.x_env(), x.dir());
    Shot last;
    auto covers = [&] {
        return eventually(
            [&] {
                last = x.shot();
                return last.covered(LEFT) && last.covered(RIGHT);
            },
            SHOWN_WITHIN, 200);
    };
    ASSERT_TRUE(covers()) << "left: " << describe(last, LEFT) << "; right: " << describe(last, RIGHT);
    long early_kb = 0;
    for (int cycle = 1; cycle <= CYCLES; ++cycle) {
        ASSERT_TRUE(x.ok_run("xrandr --output DUMMY1 --off"));
        ASSERT_TRUE(eventually([&] { return x.monitors() == 1; }, 5));
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        ASSERT_TRUE(saver.running()) << "ended when the monitor went, cycle " << cycle << "\n" << saver.messages();
        ASSERT_TRUE(x.ok_run("xrandr --output DUMMY1 --auto --pos 1280x0"));
        ASSERT_TRUE(eventually([&] { return x.monitors() == 2; }, 5));
        ASSERT_TRUE(covers()) << "cycle " << cycle << ": left: " << describe(last, LEFT) << "; right: " << describe(last, RIGHT);
        ASSERT_TRUE(saver.running()) << "ended when the monitor came back, cycle " << cycle << "\n" << saver.messages();
        if (cycle == 3) early_kb = resident_kb(saver.pid());
    }
    const long late_kb = resident_kb(saver.pid());
    std::cout << "resident after cycle 3: " << early_kb << " kB, after cycle " << CYCLES << ": " << late_kb << " kB\n";
#ifndef __SANITIZE_ADDRESS__
    // AddressSanitizer holds freed memory back on purpose (its quarantine): measured without it.
    EXPECT_LT(late_kb - early_kb, 16 * 1024) << "memory grows as monitors come and go";
#endif
    x.run("xdotool key a");
    EXPECT_EQ(saver.wait(5), 0) << saver.messages();
}

// (1280, 360) is where the server starts the pointer: on the edge of the monitor that goes.
const PointerCase POINTERS[] = {
    {"OnTheMonitorThatGoes", true, 1280 + 640, 360},
    {"OnTheMonitorThatStays", true, 100, 100},
    {"OnTheMonitorThatGoesWithoutAWindowManager", false, 1280 + 640, 360},
    {"OnTheMonitorThatStaysWithoutAWindowManager", false, 100, 100},
};
INSTANTIATE_TEST_SUITE_P(Pointer, MonitorsComingAndGoing, ::testing::ValuesIn(POINTERS), [](const auto& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------------------------
// sway

class OnSway : public ::testing::Test {
protected:
    void TearDown() override {
        if (HasFailure()) std::cerr << "saver said:\n" << saver.messages();
    }

    // True once no pixel of the background shows on any of the compositor's active outputs.
    static bool covers(const Sway& sway, std::string& report, double seconds = SHOWN_WITHIN) {
        return covers_every_output(sway, report, seconds);
    }

    SaverProcess saver;
    std::string report;
};

class SwayOutputs : public OnSway, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        if (!sway.ok()) GTEST_SKIP() << sway.why_not();
    }
    Sway sway{GetParam()};
};

std::string outputs_name(const ::testing::TestParamInfo<int>& i) { return i.param == 1 ? "one_output" : i.param == 2 ? "two_outputs" : std::to_string(i.param) + "_outputs"; }

TEST_P(SwayOutputs, EveryOutputShowsTheScene) {
    saver.start(sway.client_env(), sway.dir());
    EXPECT_TRUE(covers(sway, report)) << report;
    EXPECT_TRUE(saver.running());
}

TEST_P(SwayOutputs, EveryOutputAnimates) {
    saver.start(sway.client_env(), sway.dir());
    ASSERT_TRUE(covers(sway, report)) << report;
    std::vector<Shot> before;
    for (int n = 1; n <= GetParam(); ++n) before.push_back(sway.shot(sway.output(n)));
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    for (int n = 1; n <= GetParam(); ++n) EXPECT_GT(sway.shot(sway.output(n)).changed(before[size_t(n - 1)]), 0) << sway.output(n) << " still";
}

INSTANTIATE_TEST_SUITE_P(Outputs, SwayOutputs, ::testing::Values(1, 2), outputs_name);

// The share of a picture's 2 x 2 blocks that are one colour: about all of them where a picture of
// half the size was doubled (a compositor enlarging a buffer drawn at the logical size), next to
// none in the painting drawn at full size.
double doubled_blocks(const Shot& s) {
    long same = 0, all = 0;
    for (int y = 0; y + 1 < s.h; y += 2)
        for (int x = 0; x + 1 < s.w; x += 2) {
            const uint8_t* p = &s.rgb[(size_t(y) * s.w + x) * 3];
            const uint8_t* below = p + size_t(s.w) * 3;
            ++all;
            same += std::memcmp(p, p + 3, 3) == 0 && std::memcmp(p, below, 3) == 0 && std::memcmp(p, below + 3, 3) == 0;
        }
    return all ? double(same) / double(all) : 1;
}

// The sizes in bytes of the saver's frame buffers, as mapped.
std::set<size_t> frame_buffer_bytes(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::set<size_t> sizes;
    for (std::string line; std::getline(maps, line);)
        if (line.find("/memfd:duskwarden-frame") != std::string::npos) {
            const size_t dash = line.find('-');
            sizes.insert(std::stoull(line.substr(dash + 1), nullptr, 16) - std::stoull(line.substr(0, dash), nullptr, 16));
        }
    return sizes;
}

// A scaled output (a high-density panel at 200 %) gets its own pixels, as an X11 monitor of that
// size does: the buffers have the output's pixel size and the picture is no half-size one doubled.
// Two outputs of different scales, and scales changed while the saver runs, are followed.
TEST_F(OnSway, ScaledOutputsGetTheirOwnPixels) {
    Sway sway(2);
    if (!sway.ok()) GTEST_SKIP() << sway.why_not();
    sway.msg("output " + sway.output(2) + " scale 2");
    saver.start(sway.client_env(), sway.dir());
    ASSERT_TRUE(covers(sway, report)) << report;
    auto sharp = [&](int n) {
        const Shot s = sway.shot(sway.output(n));
        report = sway.output(n) + ": " + std::to_string(doubled_blocks(s)) + " of its 2 x 2 blocks one colour";
        return s.ok() && doubled_blocks(s) < 0.5;
    };
    EXPECT_TRUE(eventually([&] { return sharp(1) && sharp(2); }, 5)) << report;
    EXPECT_EQ(frame_buffer_bytes(saver.pid()), std::set<size_t>{size_t(Sway::OUTPUT_W) * Sway::OUTPUT_H * 4});

    sway.msg("output " + sway.output(1) + " scale 2");
    sway.msg("output " + sway.output(2) + " scale 1");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_TRUE(covers(sway, report)) << report;
    EXPECT_TRUE(eventually([&] { return sharp(1) && sharp(2); }, 5)) << report;
    EXPECT_TRUE(saver.running()) << saver.messages();
}

// At a fractional scale (a panel at 150 %) the compositor asks for that scale through
// wp_fractional_scale_v1 and maps the buffer onto the window with wp_viewporter: the buffers are
// then the output's own pixels, not the logical size enlarged nor twice it shrunk. Compositors
// without those protocols round the scale up to a whole one (the test above).
TEST_F(OnSway, FractionalScaleGetsTheOutputsPixels) {
    Sway sway(1);
    if (!sway.ok()) GTEST_SKIP() << sway.why_not();
    if (!sway.offers("wp_fractional_scale_manager_v1") || !sway.offers("wp_viewporter"))
        GTEST_SKIP() << "sway offers no fractional scales";
    sway.msg("output " + sway.output(1) + " scale 1.5");
    saver.start(sway.client_env(), sway.dir());
    ASSERT_TRUE(covers(sway, report)) << report;
    const std::set<size_t> output_pixels{size_t(Sway::OUTPUT_W) * Sway::OUTPUT_H * 4};
    EXPECT_TRUE(eventually([&] { return frame_buffer_bytes(saver.pid()) == output_pixels; }, 5));
    const Shot before = sway.shot(sway.output(1));
    // Changed while it runs, to another fractional scale and to a whole one: the same pixels
    // over another logical size.
    for (const char* scale : {"1.25", "1"}) {
        sway.msg("output " + sway.output(1) + " scale " + scale);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        EXPECT_TRUE(eventually([&] { return frame_buffer_bytes(saver.pid()) == output_pixels; }, 5)) << "scale " << scale;
        EXPECT_TRUE(covers(sway, report)) << "scale " << scale << ": " << report;
    }
    EXPECT_GT(sway.shot(sway.output(1)).changed(before), 0) << "still";
    EXPECT_TRUE(saver.running()) << saver.messages();
}

// An output that refreshes five times a second answers every frame callback up to 200 ms late;
// the saver follows its pace rather than taking it for one nobody can see.
TEST_F(OnSway, SlowOutputAnimatesAtItsOwnRate) {
    Sway sway(1);
    if (!sway.ok()) GTEST_SKIP() << sway.why_not();
    sway.msg("output " + sway.output(1) + " mode 1280x720@5Hz");
    saver.start(sway.client_env(), sway.dir());
    ASSERT_TRUE(covers(sway, report)) << report;
    Shot before = sway.shot(sway.output(1));
    for (int look = 1; look <= 4; ++look) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        const Shot now = sway.shot(sway.output(1));
        EXPECT_GT(now.changed(before), 0) << "still " << look * 1.5 << " s after it showed";
        before = now;
    }
}

// Frames reach the compositor through buffers of the saver's own in shared memory, two or
// three a window, never through GL (software GL cost seven times the X11 saver's CPU), also where
// the user turned SDL's texture-backed window surface off. (SDL loads EGL for every Wayland
// window whatever it is asked; the saver never draws with it.)
TEST_F(OnSway, ShowsFramesThroughSharedMemory) {
    Sway sway(1);
    if (!sway.ok()) GTEST_SKIP() << sway.why_not();
    Env env = sway.client_env();
    env.set.push_back("SDL_FRAMEBUFFER_ACCELERATION=0");
    saver.start(env, sway.dir());
    ASSERT_TRUE(covers(sway, report)) << report;
    const Shot before = sway.shot(sway.output(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_GT(sway.shot(sway.output(1)).changed(before), 0) << "still";
    // Each buffer's memory stays mapped while it lives.
    std::ifstream maps("/proc/" + std::to_string(saver.pid()) + "/maps");
    int buffers = 0;
    for (std::string line; std::getline(maps, line);) buffers += line.find("/memfd:duskwarden-frame") != std::string::npos;
    EXPECT_GE(buffers, 2);
    EXPECT_LE(buffers, 3);
}

enum class Act { key, close, signal };

struct SwayEnding {
    const char* name;
    int outputs;
    int focus;  // the output given the focus first; 0: leave it where the saver put it
    Act act;    // the Escape key, the compositor closing the focused window, or a signal
    int signal;
};

void PrintTo(const SwayEnding& e, std::ostream* os) { *os << e.name; }

class SwayEnds : public OnSway, public ::testing::WithParamInterface<SwayEnding> {
protected:
    void SetUp() override {
        if (!sway.ok()) GTEST_SKIP() << sway.why_not();
    }
    Sway sway{GetParam().outputs};
};

TEST_P(SwayEnds, WithStatusZero) {
    saver.start(sway.client_env(), sway.dir());
    ASSERT_TRUE(covers(sway, report)) << report;
    if (GetParam().focus) sway.msg("focus output " + sway.output(GetParam().focus));
    switch (GetParam().act) {
        case Act::key: ASSERT_TRUE(sway.key("Escape")); break;
        case Act::close: {
            const bool window = sway.msg("-t get_tree").find("\"app_id\": \"duskwarden\"") != std::string::npos;
            sway.msg("kill");
            if (!window) {
                // A layer over everything (where sway's lockers lock over layers) is no window:
                // there is nothing for sway to close, and it runs on until a key ends it.
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                EXPECT_TRUE(saver.running()) << "ended by sway's kill";
                ASSERT_TRUE(sway.key("Escape"));
            }
            break;
        }
        case Act::signal: kill(saver.pid(), GetParam().signal); break;
    }
    EXPECT_EQ(saver.wait(5), 0);
}

const SwayEnding SWAY_ENDINGS[] = {
    {"key_one_output", 1, 0, Act::key, 0},
    {"key_two_outputs", 2, 0, Act::key, 0},
    {"key_two_outputs_first_focused", 2, 1, Act::key, 0},
    {"key_two_outputs_second_focused", 2, 2, Act::key, 0},
    {"close_one_output", 1, 0, Act::close, 0},
    {"close_two_outputs_second_focused", 2, 2, Act::close, 0},
    {"sigterm_one_output", 1, 0, Act::signal, SIGTERM},
    {"sigterm_two_outputs", 2, 0, Act::signal, SIGTERM},
    {"sigint_two_outputs", 2, 0, Act::signal, SIGINT},
};

INSTANTIATE_TEST_SUITE_P(Input, SwayEnds, ::testing::ValuesIn(SWAY_ENDINGS), [](const auto& i) { return std::string(i.param.name); });

TEST_F(OnSway, OutputAddedWhileRunningIsCovered) {
    Sway sway(1);
    if (!sway.ok()) GTEST_SKIP() << sway.why_not();
    saver.start(sway.client_env(), sway.dir());
    ASSERT_TRUE(covers(sway, report)) << report;
    sway.add_output();
    ASSERT_EQ(sway.active_outputs().size(), 2u);
    EXPECT_TRUE(covers(sway, report, 6)) << report;
    EXPECT_TRUE(saver.running());
}

TEST_F(OnSway, OutputWithANewModeGetsASceneOfItsSize) {
    Sway sway(2);
    if (!sway.ok()) GTEST_SKIP() << sway.why_not();
    saver.start(sway.client_env(), sway.dir());
    ASSERT_TRUE(covers(sway, report)) << report;
    sway.msg("output " + sway.output(2) + " mode 1024x768");
    EXPECT_TRUE(covers(sway, report, 6)) << report;
    EXPECT_EQ(sway.shot(sway.output(2)).w, 1024);
    EXPECT_TRUE(saver.running());
}

TEST_F(OnSway, OutputUnpluggedLeavesTheRestCovered) {
    Sway host(2);
    Sway sway(2, &host);
    if (!sway.ok()) GTEST_SKIP() << sway.why_not();
    saver.start(sway.client_env(), sway.dir());
    ASSERT_TRUE(covers(sway, report)) << report;
    ASSERT_TRUE(sway.unplug(2));
    ASSERT_TRUE(eventually([&] { return sway.active_outputs().size() == 1; }, 5));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_TRUE(saver.running()) << "ended when an output went away";
    EXPECT_TRUE(covers(sway, report, 3)) << report;
    ASSERT_TRUE(sway.key("Escape"));
    EXPECT_EQ(saver.wait(5), 0);
}

// sway moves the pointer off an output that goes away: no person's input either. Each cycle
// unplugs the output the pointer is on and plugs in a new one.
TEST_F(OnSway, PointerMovedOffAnOutputThatGoesEndsNothing) {
    Sway host(2);
    Sway sway(2, &host);
    if (!sway.ok()) GTEST_SKIP() << sway.why_not();
    std::string answer;
    auto pointer_onto = [&](int n) {
        answer = sway.msg("seat - cursor set " + std::to_string((n - 1) * Sway::OUTPUT_W + Sway::OUTPUT_W / 2) + " " +
                          std::to_string(Sway::OUTPUT_H / 2));
        return answer.find("\"success\": true") != std::string::npos;
    };
    ASSERT_TRUE(pointer_onto(2)) << answer;
    saver.start(sway.client_env(), sway.dir());
    ASSERT_TRUE(covers(sway, report)) << report;
    for (int cycle = 1, n = 2; cycle <= CYCLES; ++cycle, ++n) {
        ASSERT_TRUE(sway.unplug(n));
        ASSERT_TRUE(eventually([&] { return sway.active_outputs().size() == 1; }, 5));
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        ASSERT_TRUE(saver.running()) << "ended when the output went, cycle " << cycle;
        // The pointer onto the new output at once, while the saver still takes such moves for
        // the monitors settling. On a loaded machine the nested sway can be busy with its host
        // for seconds after making an output; swaymsg gives up after 3 s and prints nothing,
        // and sway carries the move out once it gets to it.
        sway.add_output();
        ASSERT_TRUE(eventually([&] { return pointer_onto(n + 1); }, 10, 20)) << "cycle " << cycle << ": " << answer;
        ASSERT_TRUE(eventually([&] { return sway.active_outputs().size() == 2; }, 5));
        ASSERT_TRUE(covers(sway, report)) << "cycle " << cycle << ": " << report;
        ASSERT_TRUE(saver.running()) << "ended when an output came, cycle " << cycle;
    }
    ASSERT_TRUE(sway.key("Escape"));
    EXPECT_EQ(saver.wait(5), 0);
}

TEST_F(OnSway, SwayidleStartsTheSaver) {
    Sway sway(1);
    if (!sway.ok()) GTEST_SKIP() << sway.why_not();
    ASSERT_TRUE(shell_ok("command -v swayidle")) << "swayidle not installed";
    ASSERT_TRUE(std::filesystem::path(PROGRAM).is_absolute());
    // swayidle runs as root, as the saver would for its user; stopping its group stops the saver it started.
    const pid_t pid = launch({"swayidle", "-w", "timeout", "1", PROGRAM}, sway.client_env(), (sway.dir() / "swayidle.log").string());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(covers(sway, report)) << report << slurp(sway.dir() / "swayidle.log");
    stop_group(pid);
}

// ---------------------------------------------------------------------------------------------
// Which display a saver uses when it could reach more than one

struct DriverCase {
    const char* name;
    bool compositor;  // WAYLAND_DISPLAY names a running compositor (else a socket that is not there)
    bool expect_wayland;
};

void PrintTo(const DriverCase& c, std::ostream* os) { *os << c.name; }

class DriverChoice : public OnSway, public ::testing::WithParamInterface<DriverCase> {};

TEST_P(DriverChoice, FollowsWhatTheDesktopOffers) {
    XServer x(1280, 720);
    Sway sway(1);
    if (!x.ok()) GTEST_SKIP() << "no Xvfb";
    if (!sway.ok()) GTEST_SKIP() << sway.why_not();
    Env env = sway.client_env();
    env.unset.erase(std::remove(env.unset.begin(), env.unset.end(), "DISPLAY"), env.unset.end());
    env.set.push_back("DISPLAY=" + x.display());
    if (!GetParam().compositor) env.set.push_back("WAYLAND_DISPLAY=wayland-nothing-here");
    saver.start(env, sway.dir());
    if (GetParam().expect_wayland) {
        EXPECT_TRUE(covers(sway, report)) << report;
        EXPECT_EQ(x.run("xdotool search --onlyvisible --name Duskwarden"), "");
    } else {
        EXPECT_FALSE(x.wait_window("Duskwarden", SHOWN_WITHIN).empty());
    }
    EXPECT_TRUE(saver.running());
}

const DriverCase DRIVERS[] = {
    {"wayland_when_a_compositor_is_there", true, true},
    {"x11_when_the_compositor_is_missing", false, false},
};

INSTANTIATE_TEST_SUITE_P(Desktop, DriverChoice, ::testing::ValuesIn(DRIVERS), [](const auto& i) { return std::string(i.param.name); });

}  // namespace
