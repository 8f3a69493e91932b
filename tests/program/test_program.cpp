// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The program run as a process: its output, exit status and the files it writes.
#include "desktop/graphics.hpp"
#include "run_process.hpp"

#include <fstream>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using dwtest::run;
using dwtest::scratch;
using dwtest::slurp;

namespace {

const std::string PROGRAM = DW_PROGRAM;

// Reads the size from the file's fixed layout: an 8-byte signature, then the header chunk's length
// and type in 8 more, so the width starts at byte 16 and the height at byte 20, most significant
// byte first. The bytes 00 00 05 00 give 5 << 8 = 1280. A file under 24 bytes or without the
// signature gives {-1, -1}, which equals no size expected here, so the comparison fails and
// nothing is read past the end.
std::pair<int, int> png_size(const fs::path& p) {
    const std::string s = slurp(p);
    if (s.size() < 24 || s.compare(1, 3, "PNG") != 0) return {-1, -1};
    // The casts matter where char is signed: 720 is 02 D0, and D0 taken as a negative char would
    // set all the higher bits of the result.
    auto be = [&](size_t o) { return (uint8_t(s[o]) << 24) | (uint8_t(s[o + 1]) << 16) | (uint8_t(s[o + 2]) << 8) | uint8_t(s[o + 3]); };
    return {be(16), be(20)};
}

// Directory iteration has no fixed order, so the names are sorted and the lists they are compared
// with must be sorted too. A directory that does not exist throws.
std::vector<std::string> files_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A copy of the program in a directory of its own, with whatever painting the test puts there.
fs::path lone_program(const std::string& name) {
    const fs::path dir = scratch(name);
    // Only the executable is copied, so the program finds no plate.png beside it until the test
    // adds one. copy_file throws if the target is already there, so the directory must not hold a
    // duskwarden yet.
    fs::copy_file(PROGRAM, dir / "duskwarden");
    return dir;
}

TEST(Program, PrintsItsVersionWithoutADisplay) {
    for (const char* arg : {"--version", "--VERSION"}) {
        // --windowed comes first to show that the version request wins over an option that belongs
        // to starting the saver.
        const auto r = run(PROGRAM, {"--windowed", arg}, {}, "env -u DISPLAY SDL_VIDEODRIVER=none");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "Duskwarden 1.0 \u2014 Brackenlow\n");
        EXPECT_EQ(r.err, "");
    }
}

TEST(Program, HelpPrintsUsageWithoutADisplay) {
    for (const char* arg : {"--help", "-h", "--HELP"}) {
        const auto r = run(PROGRAM, {arg}, {}, "env -u DISPLAY -u WAYLAND_DISPLAY");
        EXPECT_EQ(r.status, 0) << arg;
        // rfind with position 0 can match only at the very start, so this is a "starts with"
        // check: 0 on a match, npos otherwise.
        EXPECT_EQ(r.out.rfind("Usage: duskwarden", 0), 0u) << r.out;
        for (const char* part : {"--capture [DIR] [WxH] [SECONDS]", "--window-id ID", "plate.png", "Exit status"})
            EXPECT_NE(r.out.find(part), std::string::npos) << part;
        EXPECT_EQ(r.err, "");
    }
}

// A frame rate the saver cannot keep is refused before any display is opened, in every mode
// that draws.
TEST(Program, InvalidFrameRateIsOneLineAndStatusTwo) {
    const struct {
        std::vector<std::string> args;
        const char* err;
    } cases[] = {
        {{"--fps", "0"}, "duskwarden: invalid frame rate \"0\" (a whole number of frames a second from 1 to 30)\n"},
        {{"--FPS=60", "--windowed"}, "duskwarden: invalid frame rate \"60\" (a whole number of frames a second from 1 to 30)\n"},
        {{"--root", "--fps", "fast"}, "duskwarden: invalid frame rate \"fast\" (a whole number of frames a second from 1 to 30)\n"},
        {{"--fps"}, "duskwarden: --fps needs a number (a whole number of frames a second from 1 to 30)\n"},
    };
    for (const auto& c : cases) {
        // No display can be opened in this environment, so a program that tried the display before
        // checking the rate would print another message, and the exact comparison below would
        // fail.
        const auto r = run(PROGRAM, c.args, {}, "env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11");
        EXPECT_EQ(r.status, 2) << ::testing::PrintToString(c.args);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
}

// Without a screen to show frames on, the saver must not run on unseen: one line naming what
// was tried and a failure status, with no driver forced.
TEST(Program, SaverWithoutAScreenSaysWhatItTried) {
    // The message lists the attempts in order: X comes first unless WAYLAND_DISPLAY is set, as in
    // the third row, where Wayland does. Rows two and three point XDG_RUNTIME_DIR at a scratch
    // directory, so that a compositor running in the tester's own session is not found.
    const struct {
        const char* name;
        std::string env;
        std::vector<std::string> args;
        const char* err;
    } cases[] = {
        {"no_display_variables", "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u XDG_RUNTIME_DIR", {},
         "duskwarden: cannot open a display: no X display (DISPLAY is not set), no Wayland compositor (XDG_RUNTIME_DIR is not set)\n"},
        {"x_display_with_no_server", "env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER DISPLAY=:987 XDG_RUNTIME_DIR=" + scratch("runtime").string(), {},
         "duskwarden: cannot open a display: no X display :987, no Wayland compositor\n"},
        {"wayland_socket_with_no_compositor", "env -u DISPLAY -u SDL_VIDEODRIVER WAYLAND_DISPLAY=wayland-87 XDG_RUNTIME_DIR=" + scratch("runtime").string(),
         {"--windowed"}, "duskwarden: cannot open a display: no Wayland compositor at wayland-87, no X display (DISPLAY is not set)\n"},
        {"headless_driver", "SDL_VIDEODRIVER=dummy", {}, "duskwarden: cannot open a display: SDL_VIDEODRIVER=dummy shows nothing on a screen\n"},
    };
    for (const auto& c : cases) {
        const auto r = run(PROGRAM, c.args, {}, c.env);
        EXPECT_EQ(r.status, 2) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        EXPECT_EQ(r.out, "") << c.name;
    }
}

TEST(Program, DefaultCaptureWritesFiveFramesTheSameEveryRun) {
    const fs::path dir = scratch("capture-default");
    const auto first = run(PROGRAM, {"--capture"}, dir.string());
    // Stops here on failure, because listing a capture directory that was never made would throw.
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, "saved frame_2.5s.png\nsaved frame_5.0s.png\nsaved frame_5.5s.png\nsaved frame_9.5s.png\nsaved frame_end.png\n");
    const std::vector<std::string> names = {"frame_2.5s.png", "frame_5.0s.png", "frame_5.5s.png", "frame_9.5s.png", "frame_end.png"};
    EXPECT_EQ(files_in(dir / "capture"), names);
    EXPECT_EQ(png_size(dir / "capture" / "frame_end.png"), std::make_pair(1280, 720));

    // The second run names another directory, so both sets of frames exist side by side. Whole
    // files are compared, not only pixels, so nothing that differs between runs, such as a time of
    // day, may get into them.
    const auto second = run(PROGRAM, {"--capture", "again"}, dir.string());
    ASSERT_EQ(second.status, 0) << second.err;
    for (const auto& n : names) EXPECT_EQ(slurp(dir / "capture" / n), slurp(dir / "again" / n)) << n;
}

TEST(Program, CaptureArgumentsEndToEnd) {
    // A length of 2.54 s leaves only frame_end.png, while 2.6 s also gives frame_2.5s.png: the 2.5
    // s frame needs a capture that runs somewhat past it. A length of 0.02 s or -4 s still ends
    // with status 0 and an empty directory. Out/Deep shows that parent directories are made and
    // that the name keeps its case although the option ignores it.
    const struct {
        std::vector<std::string> args;
        std::string dir;
        std::vector<std::string> files;
        std::pair<int, int> size;
    } cases[] = {
        {{"--capture", "out", "320x180", "3"}, "out", {"frame_2.5s.png", "frame_end.png"}, {320, 180}},
        {{"--CAPTURE", "Out/Deep", "160x90", "2.54"}, "Out/Deep", {"frame_end.png"}, {160, 90}},
        {{"--capture", "tiny", "160x90", "0.02"}, "tiny", {}, {0, 0}},
        {{"--capture", "neg", "160x90", "-4"}, "neg", {}, {0, 0}},
        {{"--capture", "odd", "1x1", "2.6"}, "odd", {"frame_2.5s.png", "frame_end.png"}, {1, 1}},
    };
    for (const auto& c : cases) {
        const fs::path dir = scratch("capture-args");
        const auto r = run(PROGRAM, c.args, dir.string());
        EXPECT_EQ(r.status, 0) << r.err;
        ASSERT_TRUE(fs::is_directory(dir / c.dir)) << c.dir;
        EXPECT_EQ(files_in(dir / c.dir), c.files) << c.dir;
        // back() on an empty list is undefined, so rows without files skip the size check and
        // their {0, 0} is never read.
        if (!c.files.empty()) {
            EXPECT_EQ(png_size(dir / c.dir / c.files.back()), c.size);
        }
    }
}

TEST(Program, ExistingFilesInTheCaptureDirectoryStay) {
    const fs::path dir = scratch("capture-keep");
    fs::create_directories(dir / "out");
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the program starts.
    std::ofstream(dir / "out" / "notes.txt") << "mine";
    std::ofstream(dir / "out" / "frame_end.png") << "old";
    const auto r = run(PROGRAM, {"--capture", "out", "160x90", "0.1"}, dir.string());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(dir / "out" / "notes.txt"), "mine");
    // The three bytes "old" would give {-1, -1}, so a match means the frame was replaced.
    EXPECT_EQ(png_size(dir / "out" / "frame_end.png"), std::make_pair(160, 90));
}

TEST(Program, PaintingProblemsEndWithAClearMessage) {
    // A missing painting has its own status, 1; one that exists but cannot be read gives 2. The
    // truncated row keeps 200 bytes, enough for a valid signature and header, so reading fails
    // later than in the corrupt row.
    const struct {
        const char* name;
        void (*prepare)(const fs::path&);
        int status;
        std::string message;
    } cases[] = {
        {"missing", [](const fs::path&) {}, 1, "plate.png not found beside the program\n"},
        {"corrupt", [](const fs::path& d) { std::ofstream(d / "plate.png") << "not a png at all"; }, 2, "duskwarden: cannot read "},
        {"truncated", [](const fs::path& d) { std::ofstream(d / "plate.png") << slurp(fs::path(DW_SOURCE_DIR) / "assets/plate.png").substr(0, 200); }, 2, "duskwarden: cannot read "},
        {"directory", [](const fs::path& d) { fs::create_directory(d / "plate.png"); }, 2, "duskwarden: cannot read "},
    };
    for (const auto& c : cases) {
        const fs::path dir = lone_program(std::string("plate-") + c.name);
        c.prepare(dir);
        const auto r = run((dir / "duskwarden").string(), {"--capture", "shots", "160x90", "0.1"}, dir.string());
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.err.substr(0, c.message.size()), c.message) << c.name << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.name << ": " << r.err;
        // The painting must be loaded before the capture directory is made, or a failed run would
        // leave an empty one behind.
        EXPECT_FALSE(fs::exists(dir / "shots")) << c.name;
        EXPECT_EQ(r.out, "") << c.name;
    }
}

// Each capture size is drawn from the painting that serves it: plate@2x.png (here a plain red
// one, easy to tell) once plate.png would be stretched by more than 1.25, plate.png otherwise
// and whenever plate@2x.png is missing; without plate.png nothing is drawn at any size.
TEST(Program, EachSizeIsDrawnFromThePaintingThatServesIt) {
    const dw::Graphics pg;
    dw::Image red(480, 320, true);
    red.clear(dw::Rgba(200, 0, 0, 255));
    const struct {
        const char* name;
        bool plate, fine;
        const char* size;
        int status;
        bool drawn_red;
    } cases[] = {
        {"1080p", true, true, "1920x1080", 0, false},
        {"1440p", true, true, "2560x1440", 0, true},
        {"4k", true, true, "3840x2160", 0, true},
        {"4k-no-fine", true, false, "3840x2160", 0, false},
        {"fine-only", false, true, "3840x2160", 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = lone_program(std::string("fine-") + c.name);
        if (c.plate) fs::copy_file(fs::path(DW_SOURCE_DIR) / "assets/plate.png", dir / "plate.png");
        if (c.fine) pg.save_png(red, (dir / "plate@2x.png").string());
        // 0.05 s is three frames at 60 a second, above the two that a capture needs to write
        // frame_end.png.
        const auto r = run((dir / "duskwarden").string(), {"--capture", "shots", c.size, "0.05"}, dir.string());
        ASSERT_EQ(r.status, c.status) << r.err;
        if (c.status != 0) {
            EXPECT_EQ(r.err, "plate.png not found beside the program\n");
            continue;
        }
        const dw::Image frame = pg.load_opaque((dir / "shots/frame_end.png").string());
        // Every fourth pixel each way is sampled. One counts as red when its red exceeds both
        // green and blue by more than 100; the plain painting's (200, 0, 0) does so by 200.
        long reds = 0;
        for (int y = 0; y < frame.height(); y += 4)
            for (int x = 0; x < frame.width(); x += 4) {
                const dw::Rgba p = frame.at(x, y);
                reds += p.r > p.g + 100 && p.r > p.b + 100;
            }
        // Matches the loops' step exactly because the sizes divide by 4: 3840x2160 gives 960 * 540
        // = 518400 samples. Red must then pass 259200 or stay below 10368, and a share in between
        // fails either way.
        const long all = long(frame.width() / 4) * (frame.height() / 4);
        if (c.drawn_red) EXPECT_GT(reds, all / 2);
        else EXPECT_LT(reds, all / 50);
    }
}

TEST(Program, FindsItsPaintingThroughASymlink) {
    const fs::path dir = scratch("symlink");
    fs::create_symlink(PROGRAM, dir / "duskwarden");
    // No plate.png lies beside the link, so the program has to look beside the file the link
    // points to; otherwise it would end with status 1.
    const auto r = run((dir / "duskwarden").string(), {"--capture", "out", "160x90", "0.1"}, dir.string());
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST(Program, UnusableCaptureDirectoryOrSizeFailsCleanly) {
    const fs::path dir = scratch("capture-bad");
    std::ofstream(dir / "file") << "x";
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--capture", "file/sub", "160x90", "0.1"}, "duskwarden: cannot create the capture directory file/sub"},
        {{"--capture", "file", "160x90", "0.1"}, "duskwarden: cannot create the capture directory file"},
        {{"--capture", "big", "200000x200000", "0.1"}, "duskwarden: not enough memory for a 200000x200000 frame"},
    };
    for (const auto& c : cases) {
        const auto r = run(PROGRAM, c.args, dir.string());
        EXPECT_NE(r.status, 0);
        // Status 1 stands for a missing painting, so these failures must use another one.
        EXPECT_NE(r.status, 1);
        EXPECT_EQ(r.err.substr(0, c.message.size()), c.message) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

}  // namespace

namespace {

// A folder others can write to may hold entries planted where the capture writes: a link under
// the old temporary name, a link in place of a frame. Neither may be followed.
TEST(Program, CaptureNeverFollowsAPlantedLink) {
    const fs::path dir = scratch("capture-planted");
    const fs::path shared = dir / "shared";
    fs::create_directories(shared);
    { std::ofstream(dir / "victim.txt") << "precious"; }
    { std::ofstream(dir / "other.txt") << "also precious"; }
    fs::create_symlink(dir / "victim.txt", shared / "frame_2.5s.png.part");
    fs::create_symlink(dir / "other.txt", shared / "frame_end.png");
    // 2.6 s is long enough for both frames, so each planted name is put to the test.
    const auto r = run(PROGRAM, {"--capture", shared.string(), "64x36", "2.6"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(dir / "victim.txt"), "precious");
    EXPECT_EQ(slurp(dir / "other.txt"), "also precious");
    for (const char* name : {"frame_2.5s.png", "frame_end.png"}) {
        // symlink_status looks at the entry itself. Plain status would follow a link left in place
        // and report its target as a regular file.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(shared / name))) << name;
        EXPECT_EQ(png_size(shared / name), std::make_pair(64, 36)) << name;
        // The mode a new file of the user's gets, not the private mode of a temporary file.
        EXPECT_NE(fs::status(shared / name).permissions() & fs::perms::owner_read, fs::perms::none);
    }
    // Nothing but the frames and the planted link that was never used.
    EXPECT_EQ(files_in(shared), (std::vector<std::string>{"frame_2.5s.png", "frame_2.5s.png.part", "frame_end.png"}));
    // remove_all deletes links, not what they point to. A failed ASSERT above returns first and
    // leaves the folder in place.
    fs::remove_all(dir);
}

}  // namespace
