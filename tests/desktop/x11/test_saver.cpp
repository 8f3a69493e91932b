// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The saver on a real X server, ended by real input events.
#include "xserver.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>
#include <fstream>
#include <string>

using namespace dwtest;

namespace {

const std::string PROGRAM = DW_PROGRAM;
const std::string XWIN = DW_XWIN;

class Saver : public ::testing::Test {
protected:
    void SetUp() override {
        if (!x.ok()) GTEST_SKIP() << "no Xvfb";
    }
    void TearDown() override { stop(pid); }

    // Starts the saver and waits for its window.
    std::string start(const std::vector<std::string>& args = {}) {
        std::vector<std::string> argv = {PROGRAM};
        argv.insert(argv.end(), args.begin(), args.end());
        pid = spawn(argv, {"DISPLAY=" + x.display(), "SDL_VIDEODRIVER=", "WAYLAND_DISPLAY="});
        return x.wait_window("Duskwarden");
    }
    // Lets the saver run past the time in which the mouse is ignored.
    static void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(1200)); }

    XServer x{640, 480};
    pid_t pid = -1;
};

TEST_F(Saver, OpensFullScreenAtTheScreensSize) {
    const std::string id = start();
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(x.run("xdotool getwindowgeometry " + id + " | tail -1"), "  Geometry: 640x480");
    EXPECT_EQ(x.run("xdotool getwindowname " + id), "Duskwarden \u2014 Brackenlow");
    EXPECT_EQ(wait_exit(pid, 0.5), std::nullopt) << "ended by itself";
}

TEST_F(Saver, WindowedOpensAPlainWindow) {
    const std::string id = start({"--WINDOWED"});
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(x.run("xdotool getwindowgeometry " + id + " | tail -1"), "  Geometry: 1100x640");
}

struct Ending {
    const char* name;
    std::vector<std::string> commands;  // %W is the window id
    bool ends;
};

void PrintTo(const Ending& e, std::ostream* os) { *os << e.name; }

class SaverEnds : public Saver, public ::testing::WithParamInterface<Ending> {};

TEST_P(SaverEnds, OnInputAsAPersonGivesIt) {
    ASSERT_FALSE(start().empty());
    settle();
    // Asked again: the window first seen may be replaced while the saver goes full screen.
    const std::string id = x.wait_window("Duskwarden");
    for (std::string c : GetParam().commands) {
        for (size_t at; (at = c.find("%W")) != std::string::npos;) c.replace(at, 2, id);
        x.run(c);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    const auto status = wait_exit(pid, GetParam().ends ? 5 : 1.5);
    if (GetParam().ends) {
        EXPECT_EQ(status, 0);
    } else {
        EXPECT_EQ(status, std::nullopt);
    }
}

const Ending ENDINGS[] = {
    {"key", {"xdotool key a"}, true},
    {"click", {"xdotool click 1"}, true},
    {"close", {XWIN + " close %W"}, true},
    {"small_moves", {"xdotool mousemove 200 200", "xdotool mousemove 206 194", "xdotool mousemove 194 206"}, false},
    {"move_beyond_six", {"xdotool mousemove 200 200", "xdotool mousemove 207 200"}, true},
    // A wheel step wakes the screen like any button.
    {"wheel_up", {"xdotool click 4"}, true},
    {"wheel_down", {"xdotool click 5"}, true},
    {"wheel_left", {"xdotool click 6"}, true},
    {"wheel_right", {"xdotool click 7"}, true},
};

INSTANTIATE_TEST_SUITE_P(Input, SaverEnds, ::testing::ValuesIn(ENDINGS), [](const auto& i) { return std::string(i.param.name); });

// Tiling window managers resize a new window as soon as it appears: the scene follows, also
// into the part of the window that grew.
TEST(SaverResized, FollowsItsWindowsNewSize) {
    XServer big(1400, 900);
    ASSERT_TRUE(big.ok());
    const pid_t pid = spawn({PROGRAM, "--windowed"}, {"DISPLAY=" + big.display(), "SDL_VIDEODRIVER=", "WAYLAND_DISPLAY="});
    const std::string id = big.wait_window("Duskwarden");
    ASSERT_FALSE(id.empty());
    big.run("xdotool windowsize " + id + " 1280 800");
    const auto shot = scratch("saver-resize") / "shot.ppm";
    const std::string head = "P6\n1280 800\n255\n";
    // The corner of the grown area shows the scene, not black.
    auto grown_is_painted = [&] {
        big.run(XWIN + " save " + id + " " + shot.string());
        const std::string ppm = slurp(shot);
        if (ppm.size() != head.size() + 1280 * 800 * 3 || ppm.compare(0, head.size(), head) != 0) return false;
        long lit = 0;
        for (int y = 700; y < 800; ++y)
            for (int x = 1180; x < 1280; ++x) {
                const size_t at = head.size() + (size_t(y) * 1280 + x) * 3;
                lit += (uint8_t(ppm[at]) + uint8_t(ppm[at + 1]) + uint8_t(ppm[at + 2])) > 30;
            }
        return lit > 9000;
    };
    EXPECT_TRUE(eventually(grown_is_painted, 10));
    kill(pid, SIGTERM);
    EXPECT_EQ(wait_exit(pid, 5), 0);
    stop(pid);
}

TEST_F(Saver, EarlyInputStillEndsOnAKey) {
    pid = spawn({PROGRAM}, {"DISPLAY=" + x.display(), "SDL_VIDEODRIVER=", "WAYLAND_DISPLAY="});
    const std::string id = x.wait_window("Duskwarden");
    ASSERT_FALSE(id.empty());
    x.run("xdotool key a");
    EXPECT_EQ(wait_exit(pid, 5), 0);
}

// Whether the process takes sig itself (its start has got that far): a handler of its own, or
// a thread of its own waiting for it in rt_sigtimedwait (sigwaitinfo). A blocked signal alone
// says nothing: a library starting a thread before main blocks every signal for a moment.
bool catches(pid_t pid, int sig) {
    const std::string proc = "/proc/" + std::to_string(pid);
    std::ifstream status(proc + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigCgt:", 0) == 0 && ((std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1)) return true;
    std::error_code e;
    for (const auto& task : std::filesystem::directory_iterator(proc + "/task", e)) {
        std::ifstream call(task.path() / "syscall");
        int number = -1;
        if (call >> number && number == 128) return true;  // x86-64's rt_sigtimedwait
    }
    return false;
}

// SIGHUP is how xss-lock and a closed terminal end it; a host may end it while it still builds
// its scene, before any frame.
TEST_F(Saver, EndsCleanlyOnTermination) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        const std::string id = start();
        ASSERT_FALSE(id.empty());
        kill(pid, sig);
        EXPECT_EQ(wait_exit(pid, 2), 0) << sig;
        pid = spawn({PROGRAM}, {"DISPLAY=" + x.display(), "SDL_VIDEODRIVER=", "WAYLAND_DISPLAY="});
        // Before its handlers are in, a signal ends any program by default; on a loaded machine
        // that can take longer than a fixed pause.
        ASSERT_TRUE(eventually([&] { return catches(pid, sig); }, 5, 5)) << sig;
        kill(pid, sig);
        EXPECT_EQ(wait_exit(pid, 2), 0) << sig << " while starting";
    }
}

TEST_F(Saver, MissingPaintingEndsAfterTheDisplayOpens) {
    const auto dir = scratch("saver-missing");
    std::filesystem::copy_file(PROGRAM, dir / "duskwarden");
    const auto r = run((dir / "duskwarden").string(), {"--windowed"}, {}, "DISPLAY=" + x.display() + " SDL_VIDEODRIVER= WAYLAND_DISPLAY=");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "plate.png not found beside the program\n");
}

// A compositor that takes the connection and never answers keeps SDL waiting inside its own
// start, as a compositor that never lets a window show does: the saver gives up by itself after
// about ten seconds with one line, full screen or windowed, rather than wait unseen for ever.
TEST(SaverNeverShown, GivesUpWithOneLine) {
    const auto dir = scratch("never-shown");
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = (dir / "wayland-silent").string();
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(fd, 8), 0);  // connections wait in the backlog, never accepted
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"--windowed"}}) {
        const auto from = std::chrono::steady_clock::now();
        // A watchdog that never fires must not hang the suite.
        const auto r = run(PROGRAM, args, {},
                           "timeout -k 1 40 env -u DISPLAY -u SDL_VIDEODRIVER XDG_RUNTIME_DIR=" + quote(dir.string()) +
                               " WAYLAND_DISPLAY=wayland-silent");
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.err, "duskwarden: no window shown within 10 s on wayland; giving up\n");
        EXPECT_GE(took, 9.5);
        EXPECT_LT(took, 20);
    }
    close(fd);
    std::filesystem::remove_all(dir);
}

// A host that stops the saver (SIGSTOP) as it starts and continues it more than ten seconds
// later: the time it was stopped is not time it waited for its window, and it shows.
TEST(SaverStoppedAtItsStart, ShowsWhenContinued) {
    XServer x(640, 480);
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    const auto dir = scratch("stopped-start");
    const auto log = dir / "saver.log";
    Start s;
    s.argv = {PROGRAM};
    s.env.set = {"DISPLAY=" + x.display()};
    s.env.unset = {"SDL_VIDEODRIVER", "WAYLAND_DISPLAY"};
    s.log = log.string();
    const pid_t pid = start(s);
    // Stopped once its watchdog is armed (it catches SIGALRM), before any window shows.
    auto armed = [&] {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (SIGALRM - 1)) & 1;
        return 0ull;
    };
    ASSERT_TRUE(eventually([&] { return armed() != 0; }, 5, 1));
    kill(pid, SIGSTOP);
    EXPECT_EQ(x.run("xdotool search --onlyvisible --name Duskwarden"), "") << "shown before it was stopped: nothing to try";
    std::this_thread::sleep_for(std::chrono::seconds(12));
    kill(pid, SIGCONT);
    EXPECT_FALSE(x.wait_window("Duskwarden", 10).empty()) << slurp(log);
    EXPECT_EQ(wait_exit(pid, 1), std::nullopt) << slurp(log);
    stop(pid);
    EXPECT_EQ(slurp(log), "");
    std::filesystem::remove_all(dir);
}

TEST(SaverWithoutDisplay, FailsWithAMessage) {
    const auto r = run(PROGRAM, {}, {}, "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER");
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.err.rfind("duskwarden: ", 0), 0u) << r.err;
}

}  // namespace
