// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// Faults from outside while the program runs: the capture directory removed, moved away, made
// read-only or filled up between two frames, and the X server going away under the saver. Each
// ends with one clear line and a non-zero status, and the frames already written stay whole.
#include "desktop/graphics.hpp"
#include "xserver.hpp"

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <csignal>

namespace fs = std::filesystem;
using dwtest::quote;
using dwtest::slurp;

namespace {

// The capture, started in dir, stopped (SIGSTOP) as soon as its first frame is in place.
struct StoppedCapture {
    pid_t pid = -1;
    fs::path err;
};

StoppedCapture capture_until_first_frame(const fs::path& dir, const fs::path& out, bool as_nobody) {
    // Another user may not reach the build folder (a clone in a home folder only its owner enters).
    const fs::path program = as_nobody ? dwtest::program_copy(dir / "program") : fs::path(DW_PROGRAM);
    const std::string cmd = std::string(as_nobody ? "exec setpriv --reuid=nobody --regid=nogroup --clear-groups " : "exec ") +
                            quote(program.string()) + " --capture " + quote(out.string()) + " 640x360 14 >/dev/null 2>" +
                            quote((dir / "err").string());
    StoppedCapture c{dwtest::spawn({"sh", "-c", cmd}, {"SDL_VIDEODRIVER=dummy"}), dir / "err"};
    while (!fs::exists(out / "frame_2.5s.png")) {
        if (dwtest::wait_exit(c.pid, 0.001)) {
            ADD_FAILURE() << "the capture ended before its first frame: " << slurp(c.err);
            return {};
        }
    }
    kill(c.pid, SIGSTOP);
    return c;
}

void expect_whole_frames(const fs::path& dir) {
    const dw::Graphics pg;
    int frames = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        EXPECT_EQ(e.path().extension(), ".png") << "left behind: " << e.path();
        const dw::Image img = pg.load_opaque(e.path().string());
        EXPECT_EQ(img.width(), 640) << e.path();
        EXPECT_EQ(img.height(), 360) << e.path();
        ++frames;
    }
    EXPECT_GE(frames, 1);
}

TEST(Faults, CaptureDirectoryChangesBetweenFrames) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    const bool root = geteuid() == 0;
    const struct {
        const char* name;
        bool needs_root;
        bool as_nobody;  // root writes anywhere: a read-only directory only stops another user
        // Prepares the place the capture writes into; returns the capture directory.
        fs::path (*place)(const fs::path& dir);
        // The fault; returns where the frames written before it are now (empty: gone).
        fs::path (*fault)(const fs::path& out);
        const char* reason;
    } cases[] = {
        {"removed", false, false, [](const fs::path& d) { return d / "out"; },
         [](const fs::path& out) { fs::remove_all(out); return fs::path(); }, "No such file or directory"},
        {"moved away", false, false, [](const fs::path& d) { return d / "out"; },
         [](const fs::path& out) { fs::rename(out, out.string() + "-moved"); return fs::path(out.string() + "-moved"); },
         "No such file or directory"},
        {"made read-only", true, true, [](const fs::path& d) { fs::permissions(d, fs::perms(0777)); return d / "out"; },
         [](const fs::path& out) { fs::permissions(out, fs::perms(0555)); return out; }, "Permission denied"},
        {"filled up", true, false,
         [](const fs::path& d) {
             fs::create_directories(d / "disk");
             if (mount("tmpfs", (d / "disk").c_str(), "tmpfs", 0, "size=8m") != 0) return fs::path();
             return d / "disk" / "out";
         },
         [](const fs::path& out) {
             std::ofstream fill(out.parent_path() / "filler", std::ios::binary);
             const std::string block(1 << 16, 'x');
             while (fill.write(block.data(), block.size())) {}
             return out;
         },
         "No space left on device"},
    };
    for (const auto& c : cases) {
        if (c.needs_root && !root) {
            std::printf("skipped \"%s\": needs root\n", c.name);
            continue;
        }
        const fs::path dir = dwtest::scratch("faults");
        const fs::path out = c.place(dir);
        if (out.empty()) {
            std::printf("skipped \"%s\": no tmpfs here\n", c.name);
            continue;
        }
        const StoppedCapture run = capture_until_first_frame(dir, out, c.as_nobody);
        ASSERT_GT(run.pid, 0) << c.name;
        const fs::path frames = c.fault(out);
        kill(run.pid, SIGCONT);
        const auto status = dwtest::wait_exit(run.pid, 120);
        const std::string err = slurp(run.err);
        EXPECT_EQ(status, 2) << c.name << ": " << err;
        EXPECT_EQ(err.rfind("duskwarden: cannot write ", 0), 0u) << c.name << ": " << err;
        EXPECT_NE(err.find(c.reason), std::string::npos) << c.name << ": " << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.name << ": " << err;
        if (!frames.empty()) {
            fs::permissions(frames, fs::perms(0755));
            fs::remove(frames.parent_path() / "filler");
            expect_whole_frames(frames);
        }
        if (fs::exists(dir / "disk")) umount((dir / "disk").c_str());
        fs::remove_all(dir);
    }
}

// Losing the X display ends the standalone saver and embedded mode alike: one line, status 2.
TEST(Faults, DisplayGoingAwayEndsEitherModeWithOneLine) {
    for (const char* mode : {"--windowed", "--root"}) {
        dwtest::XServer xs(640, 480);
        ASSERT_TRUE(xs.ok());
        const fs::path dir = dwtest::scratch("display-lost");
        const std::string cmd = "exec " + quote(DW_PROGRAM) + " " + mode + " >/dev/null 2>" + quote((dir / "err").string());
        const pid_t saver = dwtest::spawn({"sh", "-c", cmd}, {"DISPLAY=" + xs.display(), "SDL_VIDEODRIVER=", "WAYLAND_DISPLAY="});
        // Either way the scene covers (100, 100) of the root window, black until it draws.
        ASSERT_TRUE(dwtest::eventually([&] { return xs.run(quote(DW_XWIN) + " pixel root 100 100") != "0 0 0"; }, 15))
            << mode << ": " << slurp(dir / "err");
        kill(xs.pid(), SIGKILL);
        const auto status = dwtest::wait_exit(saver, 60);
        if (!status) dwtest::stop(saver);
        EXPECT_EQ(status, 2) << mode;
        EXPECT_EQ(slurp(dir / "err"), "duskwarden: lost the display\n") << mode;
        fs::remove_all(dir);
    }
}

// libpng unwinds with longjmp; a sink that throws must come back as one Failure, not as a
// jump out of a handler.
// Where the user may start no more processes, there is no second thread to write frames on:
// the capture writes them itself, as it did before it had one, rather than aborting.
TEST(Faults, CaptureWithoutAThreadToSpareStillWritesItsFrames) {
    const fs::path dir = dwtest::scratch("no-thread");
    fs::permissions(dir, fs::perms(0777));
    // Root is not held to the limit: as another user, with a copy of the program it can reach.
    const bool root = geteuid() == 0;
    const fs::path program = root ? dwtest::program_copy(dir / "program") : fs::path(DW_PROGRAM);
    std::vector<std::string> args = {"--nproc=1", program.string(), "--capture", (dir / "out").string(), "640x360", "3"};
    if (root) args.insert(args.begin(), {"--reuid=nobody", "--regid=nogroup", "--clear-groups", "prlimit"});
    // The leak checker's own thread could not start either.
    const auto r = dwtest::run(root ? "setpriv" : "prlimit", args, {}, "SDL_VIDEODRIVER=dummy ASAN_OPTIONS=detect_leaks=0");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "saved frame_2.5s.png\nsaved frame_end.png\n") << r.err;
    expect_whole_frames(dir / "out");
    fs::remove_all(dir);
}

TEST(Faults, AFailingEncoderSinkIsOneFailure) {
    const dw::Image img(16, 8, true);
    int calls = 0;
    try {
        dw::encode_png(img, "frame.png", [&](const uint8_t*, size_t) {
            if (++calls == 2) throw std::bad_alloc();
        });
        ADD_FAILURE() << "no failure";
    } catch (const dw::Failure& e) {
        EXPECT_STREQ(e.what(), "cannot write frame.png: PNG encoding failed");
    }
    EXPECT_EQ(calls, 2);
    // The encoder is whole again afterwards.
    std::string png;
    dw::encode_png(img, "frame.png", [&](const uint8_t* d, size_t n) { png.append(reinterpret_cast<const char*>(d), n); });
    EXPECT_EQ(png.compare(1, 3, "PNG"), 0);
}

}  // namespace
