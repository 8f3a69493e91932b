// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The saver's own Wayland client on sway: what happens when the compositor goes away under it,
// scales changed back to back, and the scene under the windows (--background).
#include "desktops.hpp"
#include "sway.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

using namespace dwtest;

namespace {

constexpr double SHOWN_WITHIN = 12;


// True once the scene covers every output of sway's: none of its background, no plain colour.
bool covers(const Sway& sway, std::string& report, double seconds = SHOWN_WITHIN) {
    return covers_every_output(sway, report, seconds);
}

// The share of a picture's 2 x 2 blocks that are one colour: about all of them where a picture of
// half the size was doubled, next to none in the painting drawn at full size.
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

// Every output moves within a while.
bool moves(const Sway& sway, std::string& report) {
    std::vector<Shot> before;
    const auto outputs = sway.active_outputs();
    for (const auto& o : outputs) before.push_back(sway.shot(o));
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    report.clear();
    bool all = !outputs.empty();
    for (size_t i = 0; i < outputs.size(); ++i)
        if (sway.shot(outputs[i]).changed(before[i]) == 0) {
            all = false;
            report += outputs[i] + " still; ";
        }
    return all;
}

// ---------------------------------------------------------------------------------------------
// The compositor ends under the running saver

struct LossCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    bool says_lost;  // one line saying it lost the display
};
void PrintTo(const LossCase& c, std::ostream* os) { *os << c.name; }

class CompositorEnds : public ::testing::TestWithParam<LossCase> {};

// The full-screen saver ends as on X11: "lost the display", status 2, not a person's status 0.
// The background ends quietly with status 0: under a locker the connection closing is its end.
TEST_P(CompositorEnds, UnderTheSaver) {
    Sway sway(2, nullptr, !GetParam().args.empty() ? false : true);
    if (!sway.ok()) GTEST_SKIP() << sway.why_not();
    SaverProcess saver;
    saver.start(sway.client_env(), sway.dir(), GetParam().args);
    std::string report;
    ASSERT_TRUE(covers(sway, report)) << report << saver.messages();
    sway.stop();
    EXPECT_EQ(saver.wait(5), GetParam().status) << saver.messages();
    // What it said, after the line of how it ended.
    std::string said = saver.messages();
    said.erase(0, said.find('\n') + 1);
    if (GetParam().says_lost) EXPECT_EQ(said, "duskwarden: lost the display\n");
    else EXPECT_EQ(said, "");
}

const LossCase LOSSES[] = {
    {"full_screen", {}, 2, true},
    {"background", {"--background"}, 0, false},
};
INSTANTIATE_TEST_SUITE_P(Sway, CompositorEnds, ::testing::ValuesIn(LOSSES), [](const auto& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------------------------
// Scales changed back to back: the last one holds, in the output's own pixels

struct FlipCase {
    const char* name;
    std::vector<int> scales;  // given one after the other without a pause
};
void PrintTo(const FlipCase& c, std::ostream* os) { *os << c.name; }

class ScaleFlips : public ::testing::TestWithParam<FlipCase> {};

TEST_P(ScaleFlips, LeaveTheSceneAtTheLastScale) {
    Sway sway(1);
    if (!sway.ok()) GTEST_SKIP() << sway.why_not();
    SaverProcess saver;
    saver.start(sway.client_env(), sway.dir());
    std::string report;
    ASSERT_TRUE(covers(sway, report)) << report;
    // A few changes with time between them, then the last two back to back.
    const auto& scales = GetParam().scales;
    for (size_t i = 0; i < scales.size(); ++i) {
        sway.msg("output " + sway.output(1) + " scale " + std::to_string(scales[i]));
        if (i + 2 < scales.size()) std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_TRUE(covers(sway, report, 5)) << report;
    EXPECT_TRUE(eventually(
        [&] {
            const Shot s = sway.shot(sway.output(1));
            report = std::to_string(doubled_blocks(s)) + " of its 2 x 2 blocks one colour";
            return s.ok() && doubled_blocks(s) < 0.5;
        },
        5))
        << report;
    // The scene is made anew for the last size, which takes a moment on a busy machine.
    EXPECT_TRUE(eventually([&] { return moves(sway, report); }, 10)) << report << saver.messages();
    EXPECT_TRUE(saver.running()) << saver.messages();
}

const FlipCase FLIPS[] = {
    {"ending_at_two", {2, 1, 2, 1, 2}},
    {"ending_at_one", {2, 1, 2, 2, 1}},
    {"two_then_one_at_once", {2, 1}},
};
INSTANTIATE_TEST_SUITE_P(Sway, ScaleFlips, ::testing::ValuesIn(FLIPS), [](const auto& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------------------------
// --background: the scene under the windows

// The saver's plain window put in full screen by sway once it is there. (A window's fields come
// in one order, its full-screen mode shortly before its app_id; sway's scratchpad workspace is
// always in full screen.)
bool full_screen(const Sway& sway) {
    return eventually(
        [&] {
            sway.msg("'[app_id=\"duskwarden\"]' fullscreen enable");
            const std::string tree = sway.msg("-t get_tree");
            const size_t app = tree.find("\"app_id\": \"duskwarden\"");
            if (app == std::string::npos) return false;
            const size_t mode = tree.rfind("\"fullscreen_mode\": ", app);
            return mode != std::string::npos && tree.compare(mode, 20, "\"fullscreen_mode\": 1") == 0;
        },
        SHOWN_WITHIN, 200);
}

class Background : public ::testing::Test {
protected:
    void TearDown() override {
        if (HasFailure()) std::cerr << "background said:\n" << background.messages() << "window said:\n" << window.messages();
    }
    SaverProcess background, window;
    std::string report;
};

TEST_F(Background, ShowsTheMovingSceneOnEveryOutput) {
    Sway sway(2, nullptr, false);
    if (!sway.ok()) GTEST_SKIP() << sway.why_not();
    sway.msg("output " + sway.output(2) + " scale 2");
    background.start(sway.client_env(), sway.dir(), {"--background"});
    ASSERT_TRUE(covers(sway, report)) << report;
    EXPECT_TRUE(moves(sway, report)) << report;
    EXPECT_TRUE(eventually(
        [&] {
            const Shot s = sway.shot(sway.output(2));
            report = std::to_string(doubled_blocks(s)) + " of its 2 x 2 blocks one colour";
            return s.ok() && doubled_blocks(s) < 0.5;
        },
        5))
        << report;
}

TEST_F(Background, OnlyOnTheOutputNamed) {
    Sway sway(2, nullptr, false);
    if (!sway.ok()) GTEST_SKIP() << sway.why_not();
    background.start(sway.client_env(), sway.dir(), {"--background", "--output", sway.output(2)});
    EXPECT_TRUE(eventually([&] { return sway.shot(sway.output(2)).covered({0, 0, Sway::OUTPUT_W, Sway::OUTPUT_H}); }, SHOWN_WITHIN));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const Shot first = sway.shot(sway.output(1));
    EXPECT_FALSE(first.covered({0, 0, first.w, first.h})) << describe(first, {0, 0, first.w, first.h});
}

// A window over the background is on top and takes the keys: the plain saver window, which a key
// ends; the background runs on. (The windowed saver put in full screen: the full-screen saver is a
// layer wherever sway's lockers lock over layers, not a window.)
TEST_F(Background, AWindowOverItIsOnTopAndTakesTheKeys) {
    Sway sway(1, nullptr, false);
    if (!sway.ok()) GTEST_SKIP() << sway.why_not();
    background.start(sway.client_env(), sway.dir(), {"--background"});
    ASSERT_TRUE(covers(sway, report)) << report;
    // Full screen: every pixel of the output is then the window's, whose first picture is the
    // painting, still for a moment.
    window.start(sway.client_env(), sway.dir(), {"--windowed"});
    ASSERT_TRUE(full_screen(sway));
    ASSERT_TRUE(eventually([&] { return frames_mapped(window.pid()); }, SHOWN_WITHIN));
    ASSERT_TRUE(covers(sway, report)) << report;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(sway.key("Escape"));
    EXPECT_EQ(window.wait(5), 0);
    EXPECT_TRUE(background.running());
    EXPECT_TRUE(moves(sway, report)) << report;
}

// While a full-screen window covers the only output, the compositor asks the background for no
// frames: it draws nothing (its CPU time all but stops), and moves again once uncovered.
TEST_F(Background, DrawsNothingWhileCovered) {
    Sway sway(1, nullptr, false);
    if (!sway.ok()) GTEST_SKIP() << sway.why_not();
    background.start(sway.client_env(), sway.dir(), {"--background"});
    ASSERT_TRUE(covers(sway, report)) << report;
    const long visible = ticks_over(background.pid(), 2.0);
    window.start(sway.client_env(), sway.dir(), {"--windowed"});
    ASSERT_TRUE(full_screen(sway));
    // Its first picture can take a while on a busy machine; until then sway still shows what is under it.
    ASSERT_TRUE(eventually([&] { return window.messages().empty() && frames_mapped(window.pid()); }, SHOWN_WITHIN));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const long covered = ticks_over(background.pid(), 3.0);
    EXPECT_LE(covered, 3) << "visible: " << visible << " ticks in 2 s";
    kill(window.pid(), SIGTERM);
    EXPECT_EQ(window.wait(5), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(moves(sway, report)) << report;
}

struct BackgroundEnding {
    const char* name;
    int signal;
};
void PrintTo(const BackgroundEnding& e, std::ostream* os) { *os << e.name; }
class BackgroundEnds : public ::testing::TestWithParam<BackgroundEnding> {};

TEST_P(BackgroundEnds, WithStatusZero) {
    Sway sway(1, nullptr, false);
    if (!sway.ok()) GTEST_SKIP() << sway.why_not();
    SaverProcess background;
    background.start(sway.client_env(), sway.dir(), {"--background"});
    std::string report;
    ASSERT_TRUE(covers(sway, report)) << report;
    // Keys and clicks are not its to read.
    ASSERT_TRUE(sway.key("Escape"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(background.running());
    kill(background.pid(), GetParam().signal);
    EXPECT_EQ(background.wait(5), 0) << background.messages();
}

const BackgroundEnding BACKGROUND_ENDINGS[] = {{"sigterm", SIGTERM}, {"sigint", SIGINT}, {"sighup", SIGHUP}};
INSTANTIATE_TEST_SUITE_P(Signal, BackgroundEnds, ::testing::ValuesIn(BACKGROUND_ENDINGS), [](const auto& i) { return std::string(i.param.name); });

}  // namespace
