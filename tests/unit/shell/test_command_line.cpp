// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// Mode choice, capture arguments, the capture schedule and the saver's input rules.
#include "shell/capture_schedule.hpp"
#include "shell/command_line.hpp"
#include "shell/driver_plan.hpp"
#include "shell/input_rules.hpp"
#include "shell/scene_clock.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace dw {
namespace {

// The whole line is compared, dash and number included, so changing the printed version or its
// punctuation means changing this string too.
TEST(CommandLine, VersionLine) { EXPECT_EQ(version_line(), "Duskwarden 1.0 \u2014 Brackenlow"); }

// When several options are given, rank decides and not their order: capture beats version, version
// beats help, help beats idle, idle beats embedding, and the plain saver is what remains. Option
// names match in either case. One dash is enough for root and window-id, but "-version" and
// "-help" are ignored as unknown arguments.
TEST(CommandLine, ModeChoice) {
    using Id = std::optional<std::string>;
    const struct {
        std::vector<std::string> args;
        Mode mode;
        // True just when the saver itself is chosen: "--windowed --root" and "--idle 10
        // --windowed" both expect false, because the flag is dropped once another mode wins.
        bool windowed;
        // No value and an empty string differ: no value means no id was asked for, while "" means
        // the option came without its value, which embed_target later reports as an error. An id
        // is dropped too when capture outranks embedding.
        Id window_id;
    } cases[] = {
        {{}, Mode::Saver, false, {}},
        {{"--capture", "--version"}, Mode::Capture, false, {}},
        {{"--version", "--capture"}, Mode::Capture, false, {}},
        {{"--VERSION"}, Mode::Version, false, {}},
        {{"--windowed", "--version"}, Mode::Version, false, {}},
        {{"--Windowed"}, Mode::Saver, true, {}},
        {{"--windowed=1"}, Mode::Saver, false, {}},
        {{"--bogus"}, Mode::Saver, false, {}},
        {{"-version"}, Mode::Saver, false, {}},
        // Drawing into a host's window.
        {{"--root"}, Mode::Embedded, false, {}},
        {{"-ROOT"}, Mode::Embedded, false, {}},
        {{"--root=1"}, Mode::Saver, false, {}},
        {{"--window-id", "0x2a00007"}, Mode::Embedded, false, Id("0x2a00007")},
        {{"-window-id", "4194311"}, Mode::Embedded, false, Id("4194311")},
        {{"--Window-Id", "0X2A"}, Mode::Embedded, false, Id("0X2A")},
        {{"--window-id"}, Mode::Embedded, false, Id("")},
        {{"--root", "--window-id", "12"}, Mode::Embedded, false, Id("12")},
        {{"--windowed", "--root"}, Mode::Embedded, false, {}},
        {{"--root", "--version"}, Mode::Version, false, {}},
        {{"--window-id", "12", "--capture"}, Mode::Capture, false, {}},
        // Usage, asked for in either spelling; the saver's other arguments stay ignored.
        {{"--help"}, Mode::Help, false, {}},
        {{"-h"}, Mode::Help, false, {}},
        {{"-H", "--windowed"}, Mode::Help, false, {}},
        {{"--root", "--help"}, Mode::Help, false, {}},
        {{"--help", "--version"}, Mode::Version, false, {}},
        {{"--help", "--capture"}, Mode::Capture, false, {}},
        {{"--help=1"}, Mode::Saver, false, {}},
        {{"-help"}, Mode::Saver, false, {}},
        // The idle watcher.
        {{"--idle", "10"}, Mode::Idle, false, {}},
        {{"--IDLE", "10", "--windowed"}, Mode::Idle, false, {}},
        {{"--idle"}, Mode::Idle, false, {}},
        {{"--idle", "10", "--version"}, Mode::Version, false, {}},
        {{"--idle", "10", "--help"}, Mode::Help, false, {}},
        {{"--idle", "1", "--root"}, Mode::Idle, false, {}},
        // A value joined to its option by "=" is the same as one that follows it.
        {{"--idle=10"}, Mode::Idle, false, {}},
        {{"--IDLE="}, Mode::Idle, false, {}},
        {{"--window-id=0x2a"}, Mode::Embedded, false, Id("0x2a")},
        {{"-window-id=12"}, Mode::Embedded, false, Id("12")},
        {{"--windowed=1"}, Mode::Saver, false, {}},
        {{"--idle=--capture"}, Mode::Idle, false, {}},
        {{"--window-id=--version"}, Mode::Embedded, false, Id("--version")},
    };
    // The argument list is printed with each failure because the rows have no names; the checks
    // don't stop the loop, so one run shows every row that broke.
    for (const auto& c : cases) {
        const Command cmd = parse_command(c.args);
        EXPECT_EQ(cmd.mode, c.mode) << ::testing::PrintToString(c.args);
        EXPECT_EQ(cmd.windowed, c.windowed) << ::testing::PrintToString(c.args);
        EXPECT_EQ(cmd.window_id, c.window_id) << ::testing::PrintToString(c.args);
    }
}

// The parser keeps the idle time as raw text and judges nothing; idle_length turns that text into
// minutes or an error. The two steps are tested apart, so a bad value still selects idle mode and
// its message comes later.
TEST(CommandLine, IdleArgument) {
    EXPECT_EQ(parse_command({"--idle", "2.5"}).idle, "2.5");
    EXPECT_EQ(parse_command({"--IDLE"}).idle, "");
    EXPECT_EQ(parse_command({"--Idle=0.5"}).idle, "0.5");
    EXPECT_EQ(parse_command({"--idle="}).idle, "");
    // Only the first "=" parts the option from its value, so the rest stays in the text and is
    // left for idle_length to refuse.
    EXPECT_EQ(parse_command({"--idle=1=2"}).idle, "1=2");
    // Capture's own arguments are read from the line as given.
    EXPECT_EQ(parse_command({"--capture", "--window-id=out", "1"}).capture, parse_capture({"--capture", "--window-id=out", "1"}));
    // The upper bound is one week, 7 * 24 * 60 = 10080 minutes, and is itself accepted, while
    // 10081 is not. At the low end 0.00001 minutes is 0.6 ms, less than one whole millisecond.
    const struct {
        const char* text;
        double minutes;  // 0: refused
    } cases[] = {
        {"10", 10}, {"0.05", 0.05}, {"2.5", 2.5}, {"+3", 3}, {"1e1", 10}, {"10080", 10080}, {".5", 0.5},
        // Not a length to wait for: missing, none, negative, too short to count in milliseconds,
        // longer than a week, not a plain decimal number.
        {"", 0}, {"0", 0}, {"-1", 0}, {"0.00001", 0}, {"10081", 0}, {"1e300", 0}, {"inf", 0}, {"nan", 0},
        {"10m", 0}, {"ten", 0}, {" 10", 0}, {"0x10", 0},
    };
    for (const auto& c : cases) {
        const IdleLength got = idle_length(c.text);
        // A refused row checks the error alone, so nothing here fixes what minutes holds after a
        // refusal; callers should look at the error first.
        if (c.minutes > 0) {
            EXPECT_EQ(got.minutes, c.minutes) << '"' << c.text << '"';
            EXPECT_EQ(got.error, "") << '"' << c.text << '"';
        } else {
            // Empty text means the value was left out and gets the message that asks for one;
            // other text is quoted back so the user sees what was read.
            EXPECT_EQ(got.error, *c.text ? "invalid idle time \"" + std::string(c.text) + "\" (minutes, e.g. --idle 10)"
                                          : "--idle needs a number of minutes (e.g. --idle 10)");
        }
    }
}

// As with the idle time, the option is first carried as text and then checked by fps_cap. The cap
// is not a mode of its own: it goes along with the saver, embedding and idle alike.
TEST(CommandLine, FrameRateCap) {
    using Text = std::optional<std::string>;
    const struct {
        std::vector<std::string> args;
        // No value means the option was absent, which leaves the rate to frame_rate's defaults; ""
        // means it was given without a number, which fps_cap refuses.
        Text fps;
    } lines[] = {
        {{}, std::nullopt},
        {{"--fps", "10"}, "10"},
        {{"--FPS", "10", "--windowed"}, "10"},
        {{"--Fps=12"}, "12"},
        {{"--fps"}, ""},
        {{"--fps="}, ""},
        {{"--root", "--fps", "5"}, "5"},
        {{"--idle", "10", "--fps", "5"}, "5"},
    };
    for (const auto& l : lines) EXPECT_EQ(parse_command(l.args).fps, l.fps) << ::testing::PrintToString(l.args);
    // Taking "10" as the value of --fps must not swallow the argument after it.
    EXPECT_TRUE(parse_command({"--fps", "10", "--windowed"}).windowed);

    // Stricter than the idle time: digits only, so "+5" and "12.5" are refused although "+3" and
    // "2.5" are good idle times. A leading zero is harmless, "07" being 7. The twenty-digit row is
    // too big for a 64-bit integer and must be refused, not wrapped into range.
    const struct {
        const char* text;
        int fps;  // 0: refused
    } cases[] = {
        {"1", 1}, {"15", 15}, {"30", 30}, {"07", 7},
        {"", 0}, {"0", 0}, {"31", 0}, {"-5", 0}, {"+5", 0}, {"12.5", 0}, {"ten", 0}, {" 10", 0}, {"99999999999999999999", 0},
    };
    for (const auto& c : cases) {
        const FpsCap got = fps_cap(c.text);
        // Unlike the idle test, this checks the number in refused rows too: a refusal must leave
        // fps at 0.
        EXPECT_EQ(got.fps, c.fps) << '"' << c.text << '"';
        if (c.fps == 0)
            EXPECT_EQ(got.error, *c.text ? "invalid frame rate \"" + std::string(c.text) + "\" (a whole number of frames a second from 1 to 30)"
                                          : "--fps needs a number (a whole number of frames a second from 1 to 30)");
        else
            EXPECT_EQ(got.error, "") << '"' << c.text << '"';
    }
}

// The second argument says whether the machine runs on battery. It only picks the default, 30 or
// 15; a rate the user set is kept as it is, so 24 stays 24 on battery although that is above the
// battery default.
TEST(CommandLine, FrameRateOnBatteryUnlessSet) {
    EXPECT_EQ(frame_rate(std::nullopt, false), 30);
    EXPECT_EQ(frame_rate(std::nullopt, true), 15);
    EXPECT_EQ(frame_rate(24, true), 24);
    EXPECT_EQ(frame_rate(5, false), 5);
}

// X resource ids leave the top three bits of 32 clear, so the largest is 0x1fffffff, or 536870911.
// The next number is refused in both spellings, 0x20000000 and 536870912. Zero is refused because
// X uses it for no window.
TEST(CommandLine, WindowIds) {
    using Id = std::optional<unsigned long>;
    const struct {
        const char* text;
        Id id;
    } cases[] = {
        {"0x2a00007", 0x2a00007}, {"0X2A00007", 0x2a00007}, {"4194311", 4194311}, {"0x1fffffff", 0x1fffffff},
        {"007", 7},  {"0x0001", 1},
        // Not ids: empty, zero, signs, junk, octal-looking hex digits in decimal, too large.
        {"", {}}, {"0", {}}, {"0x", {}}, {"0x0", {}}, {"-5", {}}, {"+5", {}}, {" 5", {}}, {"5 ", {}},
        {"12ab", {}}, {"0xg1", {}}, {"0x20000000", {}}, {"536870912", {}}, {"99999999999999999999", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_window_id(c.text), c.id) << '"' << c.text << '"';
}

// An id on the command line wins over the one in the environment, which is consulted when only
// --root was given. The arguments go through parse_command first, so this also covers how the
// missing and the empty window_id are told apart.
TEST(CommandLine, EmbedTarget) {
    const struct {
        std::vector<std::string> args;
        // Null stands for an unset variable; an empty one is treated the same way and is no error.
        const char* xscreensaver_window;
        // Zero appears both when no id was given and when one was refused, so the error text has
        // to be read to tell the two apart.
        unsigned long window;
        const char* error;
    } cases[] = {
        {{"--root"}, nullptr, 0, ""},
        {{"--root"}, "", 0, ""},
        {{"--root"}, "0x400007", 0x400007, ""},
        {{"--root"}, "4194311", 4194311, ""},
        {{"--root"}, "0xnope", 0, "invalid window id \"0xnope\" in XSCREENSAVER_WINDOW"},
        {{"--window-id", "0x12"}, "0x400007", 0x12, ""},
        {{"--window-id", "zz"}, nullptr, 0, "invalid window id \"zz\" (hex 0x... or decimal)"},
        {{"--window-id"}, nullptr, 0, "--window-id needs a window id (hex 0x... or decimal)"},
    };
    for (const auto& c : cases) {
        const EmbedTarget t = embed_target(parse_command(c.args), c.xscreensaver_window);
        EXPECT_EQ(t.window, c.window) << ::testing::PrintToString(c.args);
        EXPECT_EQ(t.error, c.error) << ::testing::PrintToString(c.args);
    }
}

// The argument right after --capture is the directory whatever it looks like, even "--windowed".
// Each later one is tried as a size or a number of seconds, and the last usable one of each kind
// wins: "1e1", "-2", "+.5" gives 10, then -2, then 0.5. The directory keeps its case, and the x in
// a size must be lower case.
TEST(CommandLine, CaptureArguments) {
    const struct {
        std::vector<std::string> args;
        // The values stand in the order directory, seconds, width, height. A negative length is
        // kept here; capture_total is what turns it into no frames.
        CaptureArgs expect;
    } cases[] = {
        {{"--capture"}, {"capture", 14, 1280, 720}},
        {{"--capture", "out", "1920x1080", "3"}, {"out", 3, 1920, 1080}},
        {{"--CAPTURE", "Out"}, {"Out", 14, 1280, 720}},
        {{"--capture", "shots", "1920X1080"}, {"shots", 14, 1280, 720}},
        {{"--capture", "shots", "1280x720", "1920x1080"}, {"shots", 14, 1920, 1080}},
        {{"--capture", "--windowed", "7.5"}, {"--windowed", 7.5, 1280, 720}},
        {{"x", "--capture", "d", "1e1", "-2", "+.5"}, {"d", 0.5, 1280, 720}},
        {{"--capture", "d", "20", "junk", "640x360"}, {"d", 20, 640, 360}},
        // Unusable shapes and values leave the defaults.
        {{"--capture", "d", "1280x", "x720", "12x34x56", "x", "0x720", "640x0"}, {"d", 14, 1280, 720}},
        {{"--capture", "d", "inf", "nan", "1e400", "1e300", "1e", ".", "-"}, {"d", 14, 1280, 720}},
        {{"--capture", "d", "99999999999x720"}, {"d", 14, 1280, 720}},
        {{"--capture", "d", "-3"}, {"d", -3, 1280, 720}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_capture(c.args), c.expect) << ::testing::PrintToString(c.args);
}

// Frames are counted at 60 a second, so 14 s gives 840 and 2.54 s gives 152. The fixed shots
// follow the same rate: 2.5 s is frame 150 and 9.5 s is frame 570.
TEST(CommandLine, CaptureSchedule) {
    using Shots = std::map<int, std::string>;
    const struct {
        double seconds;
        int total;
        // Maps a frame number to its file name. The end shot sits two frames before the total, 838
        // for 840. With a total of 152 it falls on 150 and replaces the 2.5 s name. Fixed shots
        // past the end stay in the map, and a total of 1 puts the end shot at -1.
        Shots shots;
    } cases[] = {
        {14, 840, {{150, "frame_2.5s.png"}, {300, "frame_5.0s.png"}, {330, "frame_5.5s.png"}, {570, "frame_9.5s.png"}, {838, "frame_end.png"}}},
        {3, 180, {{150, "frame_2.5s.png"}, {300, "frame_5.0s.png"}, {330, "frame_5.5s.png"}, {570, "frame_9.5s.png"}, {178, "frame_end.png"}}},
        {2.54, 152, {{150, "frame_end.png"}, {300, "frame_5.0s.png"}, {330, "frame_5.5s.png"}, {570, "frame_9.5s.png"}}},
        {0.02, 1, {{150, "frame_2.5s.png"}, {300, "frame_5.0s.png"}, {330, "frame_5.5s.png"}, {570, "frame_9.5s.png"}, {-1, "frame_end.png"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(capture_total(c.seconds), c.total);
        EXPECT_EQ(capture_shots(c.total), c.shots) << c.seconds;
    }
    // A negative length, which parse_capture lets through, must become zero frames and not a
    // negative count.
    EXPECT_EQ(capture_total(-1), 0);
}

// The rate is frames done over time elapsed, and the time left is the remaining frames over that
// rate: 120 / 2.5 = 48 fps, then 720 / 48 = 15 s. With no frame done or no time elapsed there is
// no usable rate, so both parts are left out instead of dividing by zero.
TEST(CommandLine, ProgressLine) {
    const struct {
        int done, total;
        double elapsed;
        const char* line;
    } cases[] = {
        {120, 840, 2.5, "frame 120 of 840 \u00b7 48.0 fps \u00b7 15 s left"},
        {840, 840, 20, "frame 840 of 840 \u00b7 42.0 fps \u00b7 0 s left"},
        {1, 100000, 0.5, "frame 1 of 100000 \u00b7 2.0 fps \u00b7 50000 s left"},
        {0, 840, 0.3, "frame 0 of 840"},
        {5, 840, 0, "frame 5 of 840"},
    };
    for (const auto& c : cases) EXPECT_EQ(progress_line(c.done, c.total, c.elapsed), c.line);
}

// A gap up to and including STALL is added in full; a longer one adds a single frame, 1 / FPS, so
// the scene doesn't leap after a pause. In the stall row the 30 s gap thus leaves 0.033 + 1 / FPS
// + 0.033. A negative gap adds nothing, so scene time never runs back.
TEST(SceneClock, FollowsRealTimeButNotAStall) {
    const struct {
        const char* name;
        std::vector<double> gaps;
        double t;
    } cases[] = {
        {"steady frames add up", {0.033, 0.034, 0.033}, 0.1},
        {"a slow frame still counts", {0.033, 0.4}, 0.433},
        {"a stall counts as one frame", {0.033, 30.0, 0.033}, 0.066 + 1.0 / FPS},
        {"just at the stall bound counts in full", {SceneClock::STALL}, SceneClock::STALL},
        {"a clock that went backwards adds nothing", {0.1, -0.05}, 0.1},
    };
    for (const auto& c : cases) {
        SceneClock clock;
        double t = 0;
        for (double g : c.gaps) t = clock.advance(g);
        // Sums of decimal fractions aren't exact in binary, hence the tolerance; the value advance
        // returns must still equal t() to the last bit.
        EXPECT_NEAR(t, c.t, 1e-9) << c.name;
        EXPECT_EQ(t, clock.t()) << c.name;
    }
}

// Milliseconds become seconds, held between 0 and 0.05. The count must stay 64 bits wide up to the
// clamp: cut to 32 bits, 2^32 + 20 would pass for a normal 20 ms frame, and 2^31 would turn
// negative and give 0 where 0.05 is expected.
TEST(FrameStep, NeverNegativeNorOverAFrameCap) {
    const struct {
        long long ms;
        double dt;
    } cases[] = {
        {0, 0.0}, {33, 0.033}, {50, 0.05}, {51, 0.05},
        // A host may stop the saver for weeks while the monitor sleeps: 2^31 ms is about 25 days.
        {2147483648LL, 0.05}, {4294967296LL + 20, 0.05}, {-5, 0.0},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(frame_step(c.ms), c.dt) << c.ms;
}

// With no driver forced, a set Wayland display puts wayland first, otherwise x11 leads. Wayland is
// dropped, with a reason, when there is neither a runtime directory nor an absolute socket path;
// x11 stays in the list even without a display. A forced list is split at commas, lowercased and
// kept in its order with nothing added, but drivers that show nothing are taken out.
TEST(ScreenDrivers, OnlyDriversThatShowFramesInTheOrderTheDesktopSuggests) {
    using V = std::vector<std::string>;
    const struct {
        const char* name;
        // The values stand in the order SDL_VIDEODRIVER, DISPLAY, WAYLAND_DISPLAY,
        // XDG_RUNTIME_DIR. Null is an unset variable, and an empty string counts as unset too.
        DisplayEnv env;
        // Reasons cover only the drivers left out of the plan, so they are empty when nothing was
        // dropped, and a plan with no drivers still explains itself.
        V drivers, reasons;
    } cases[] = {
        {"x11_session", {nullptr, ":0", nullptr, "/run/user/1000"}, {"x11", "wayland"}, {}},
        {"wayland_session", {nullptr, ":0", "wayland-0", "/run/user/1000"}, {"wayland", "x11"}, {}},
        {"wayland_by_absolute_path", {nullptr, nullptr, "/tmp/w/wayland-1", nullptr}, {"wayland", "x11"}, {}},
        {"nothing_at_all", {nullptr, nullptr, nullptr, nullptr}, {"x11"}, {"no Wayland compositor (XDG_RUNTIME_DIR is not set)"}},
        {"empty_values", {"", "", "", ""}, {"x11"}, {"no Wayland compositor (XDG_RUNTIME_DIR is not set)"}},
        {"forced_x11", {"x11", nullptr, "wayland-0", "/run/user/1000"}, {"x11"}, {}},
        {"forced_list", {"Wayland,x11", nullptr, nullptr, nullptr}, {"wayland", "x11"}, {}},
        {"console", {"kmsdrm", nullptr, nullptr, nullptr}, {"kmsdrm"}, {}},
        {"headless_refused", {"dummy", ":0", nullptr, nullptr}, {}, {"SDL_VIDEODRIVER=dummy shows nothing on a screen"}},
        {"headless_dropped_from_list", {"offscreen,x11", ":0", nullptr, nullptr}, {"x11"}, {"SDL_VIDEODRIVER=offscreen shows nothing on a screen"}},
    };
    for (const auto& c : cases) {
        const DriverPlan plan = screen_drivers(c.env);
        EXPECT_EQ(plan.drivers, c.drivers) << c.name;
        EXPECT_EQ(plan.reasons, c.reasons) << c.name;
    }
}

// Complements the plan: this is the message for a driver that found no display. It names the
// display when the environment gives one, and otherwise the variable that was unset, except that
// Wayland with a runtime directory but no display name gets the bare message.
TEST(ScreenDrivers, SayWhatWasMissing) {
    const struct {
        const char* driver;
        DisplayEnv env;
        const char* reason;
    } cases[] = {
        {"x11", {nullptr, ":99", nullptr, "/run/user/0"}, "no X display :99"},
        {"x11", {nullptr, nullptr, nullptr, "/run/user/0"}, "no X display (DISPLAY is not set)"},
        {"wayland", {nullptr, nullptr, nullptr, "/run/user/0"}, "no Wayland compositor"},
        {"wayland", {nullptr, nullptr, "wayland-5", "/run/user/0"}, "no Wayland compositor at wayland-5"},
        {"wayland", {nullptr, nullptr, nullptr, nullptr}, "no Wayland compositor (XDG_RUNTIME_DIR is not set)"},
        {"kmsdrm", {}, "no console display (kmsdrm)"},
    };
    for (const auto& c : cases) EXPECT_EQ(driver_absence(c.driver, c.env), c.reason) << c.driver;
}

// Keys, clicks and closing end the saver at any time, even at 0.0. Motion is ignored up to and
// including 0.6 s; the first motion after that sets an anchor, and a later one ends the saver once
// it is more than 6 pixels away on either axis. The axes are judged apart, so 6 on both stays
// although the straight distance is about 8.5.
TEST(SaverInput, EventRules) {
    struct Ev {
        InputKind kind;
        int x, y;
        double t;
    };
    const struct {
        const char* name;
        // Distance is taken from the anchor, not the last position: 10, 14, 17 moves by 4 and 3
        // but ends at 7. In the last row, an anchor at the early 0 would make 100 end the saver;
        // instead 100 becomes the anchor and 104 is only 4 away.
        std::vector<Ev> events;
        bool running;
    } cases[] = {
        {"key ends at once", {{InputKind::KeyDown, 0, 0, 0.1}}, false},
        {"click ends at once", {{InputKind::ButtonDown, 0, 0, 0.0}}, false},
        {"close ends", {{InputKind::Quit, 0, 0, 5}}, false},
        {"other events ignored", {{InputKind::Other, 0, 0, 5}}, true},
        {"early motion ignored", {{InputKind::Motion, 0, 0, 0.6}, {InputKind::Motion, 100, 100, 0.6}}, true},
        {"first late motion only anchors", {{InputKind::Motion, 500, 500, 0.61}}, true},
        {"six pixels on both axes stays", {{InputKind::Motion, 10, 10, 1}, {InputKind::Motion, 16, 4, 1}}, true},
        {"seven pixels ends", {{InputKind::Motion, 10, 10, 1}, {InputKind::Motion, 17, 10, 1}}, false},
        {"seven pixels up ends", {{InputKind::Motion, 10, 10, 1}, {InputKind::Motion, 10, 3, 1}}, false},
        {"drift adds up from the anchor", {{InputKind::Motion, 10, 10, 1}, {InputKind::Motion, 14, 10, 1}, {InputKind::Motion, 17, 10, 2}}, false},
        {"early motion does not anchor", {{InputKind::Motion, 0, 0, 0.5}, {InputKind::Motion, 100, 0, 0.7}, {InputKind::Motion, 104, 0, 0.8}}, true},
    };
    for (const auto& c : cases) {
        // Each row needs its own state, since the anchor and the running flag carry over from one
        // event to the next.
        InputState st;
        for (const Ev& e : c.events) handle_input(st, e.kind, e.x, e.y, e.t);
        EXPECT_EQ(st.running, c.running) << c.name;
    }
}

}  // namespace
}  // namespace dw
