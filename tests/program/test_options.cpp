// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// What the program says about the words on its command line, run as a process: a mistyped option
// is named (with the nearest one the program knows) and otherwise ignored, as hosts need; a
// capture too short to write a frame says so.
#include "run_process.hpp"

#include <gtest/gtest.h>

using dwtest::run;
using dwtest::scratch;

namespace {

const std::string PROGRAM = DW_PROGRAM;
// No display: a saver started by the words ends at once, after its warnings.
const std::string NO_DISPLAY = "env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 XDG_CONFIG_HOME=/nonexistent XDG_CONFIG_DIRS=/nonexistent";

// Capture on the headless driver the test runner sets.
const std::string HEADLESS = "env SDL_VIDEODRIVER=dummy";

std::string first_line(const std::string& s) { return s.substr(0, s.find('\n') + 1); }

TEST(UnknownOptions, NamedOnStandardErrorWithTheNearestKnownOne) {
    const struct {
        std::vector<std::string> args;
        const char* warning;  // the first line on standard error
    } cases[] = {
        {{"--idel", "10"}, "duskwarden: unknown option \"--idel\"; did you mean --idle?\n"},
        {{"--idle10"}, "duskwarden: unknown option \"--idle10\"; did you mean --idle 10?\n"},
        {{"-idle", "10"}, "duskwarden: unknown option \"-idle\"; did you mean --idle?\n"},
        {{"--preview"}, "duskwarden: unknown option \"--preview\"\n"},
        {{"--windowd"}, "duskwarden: unknown option \"--windowd\"; did you mean --windowed?\n"},
        {{"--Fsp=5"}, "duskwarden: unknown option \"--Fsp=5\"; did you mean --fps?\n"},
        {{"-window-idd", "12"}, "duskwarden: unknown option \"-window-idd\"; did you mean -window-id?\n"},
        {{"--enabel"}, "duskwarden: unknown option \"--enabel\"; did you mean --enable?\n"},
    };
    for (const auto& c : cases) {
        const auto r = run(PROGRAM, c.args, {}, NO_DISPLAY);
        EXPECT_EQ(first_line(r.err), c.warning) << ::testing::PrintToString(c.args);
        // Still the saver it always started: here it finds no display.
        EXPECT_EQ(r.status, 2) << ::testing::PrintToString(c.args);
        EXPECT_NE(r.err.find("cannot open a display"), std::string::npos) << r.err;
    }
}

// Hosts' options stay unknown and harmless; options' values and words that are no options are
// not named.
TEST(UnknownOptions, KnownOptionsValuesAndOtherWordsAreNotNamed) {
    const std::vector<std::vector<std::string>> quiet = {
        {"--version"},
        {"--VERSION", "--windowed"},
        {"--fps", "-5", "--version"},
        {"--then-lock", "-x", "--version"},
        {"--then-lock=-x", "--version"},
        {"--idle=-3", "--version"},
        {"nonsense", "--version"},
        {"-", "--version"},
    };
    for (const auto& args : quiet) {
        const auto r = run(PROGRAM, args, {}, NO_DISPLAY);
        EXPECT_EQ(r.status, 0) << ::testing::PrintToString(args);
        EXPECT_EQ(r.err, "") << ::testing::PrintToString(args);
    }
    // Each unknown word its own line; the version is printed as before.
    const auto r = run(PROGRAM, {"--geometry", "-x", "--version"}, {}, NO_DISPLAY);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Duskwarden 1.0 \u2014 Brackenlow\n");
    EXPECT_EQ(r.err, "duskwarden: unknown option \"--geometry\"\nduskwarden: unknown option \"-x\"\n");
}

// Capture reads its own arguments: a negative length is a length, a directory may start with "-".
TEST(UnknownOptions, CapturesArgumentsAreCapturesOwn) {
    const auto dir = scratch("options-capture");
    const auto r = run(PROGRAM, {"--capture", "-out", "-5"}, dir.string(), HEADLESS);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err.find("unknown option"), std::string::npos) << r.err;
    EXPECT_TRUE(std::filesystem::is_directory(dir / "-out"));
}

TEST(CaptureTooShort, WritesNothingAndSaysSo) {
    const struct {
        const char* seconds;
        const char* says;
    } cases[] = {
        {"0.01", "duskwarden: a capture of 0.01 s is shorter than 1/30 s (two frames at 60 a second); nothing written\n"},
        {"0", "duskwarden: a capture of 0 s is shorter than 1/30 s (two frames at 60 a second); nothing written\n"},
        {"-5", "duskwarden: a capture of -5 s is negative; nothing rendered or written\n"},
    };
    for (const auto& c : cases) {
        const auto dir = scratch("capture-short");
        const auto r = run(PROGRAM, {"--capture", "out", "64x36", c.seconds}, dir.string(), HEADLESS);
        EXPECT_EQ(r.status, 0) << c.seconds;
        EXPECT_EQ(r.err, c.says);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(std::filesystem::is_directory(dir / "out"));
        EXPECT_TRUE(std::filesystem::is_empty(dir / "out")) << c.seconds;
    }
    // Two frames are enough for the last one: no word.
    const auto dir = scratch("capture-short");
    const auto r = run(PROGRAM, {"--capture", "out", "64x36", "0.034"}, dir.string(), HEADLESS);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "saved frame_end.png\n");
}

}  // namespace

namespace {

// "--idle" without minutes, followed by another option, waits as long as the settings say.
TEST(IdleWithoutMinutes, TheNextOptionIsNoLength) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--idle", "--then-lock", "slock"}, {"--idle", "--fps", "5"}, {"--idle"}, {"--idle", "auto"}, {"--IDLE=AUTO"}}) {
        const auto r = run(PROGRAM, args, {}, NO_DISPLAY);
        EXPECT_EQ(r.status, 2) << ::testing::PrintToString(args);
        EXPECT_EQ(r.err.rfind("duskwarden: no idle time to watch:", 0), 0u) << r.err;
    }
}

}  // namespace
