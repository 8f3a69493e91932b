// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// A program run where there is no session bus (DBUS_SESSION_BUS_ADDRESS unset, no
// $XDG_RUNTIME_DIR/bus) starts none: libdbus, which SDL asks for the bus, would otherwise start a
// daemon of its own through dbus-launch, which outlives the program. The saver and the idle
// watcher, each run on Xvfb until it ends, leave no process behind.
#include "desktops.hpp"

#include <gtest/gtest.h>

#include <dirent.h>

#include <thread>

using namespace dwtest;

namespace {

// The processes whose environment holds mark, with their command lines.
std::vector<std::string> marked(const std::string& mark) {
    std::vector<std::string> out;
    DIR* proc = opendir("/proc");
    if (!proc) return out;
    while (dirent* e = readdir(proc)) {
        if (!std::isdigit(static_cast<unsigned char>(e->d_name[0]))) continue;
        const std::string dir = std::string("/proc/") + e->d_name;
        const std::string env = slurp(dir + "/environ");
        if (env.find(std::string(1, '\0') + mark + '\0') == std::string::npos && env.rfind(mark + '\0', 0) != 0) continue;
        std::string line = slurp(dir + "/cmdline");
        std::replace(line.begin(), line.end(), '\0', ' ');
        out.push_back(std::string(e->d_name) + " " + line);
    }
    closedir(proc);
    return out;
}

struct NoBusCase {
    const char* name;
    std::vector<std::string> args;
};

const NoBusCase RUNS[] = {
    {"TheSaver", {}},
    {"TheWatcher", {"--idle", "0.02"}},
};

class WithoutASessionBus : public ::testing::TestWithParam<NoBusCase> {};

TEST_P(WithoutASessionBus, NothingIsLeftRunning) {
    XServer x(640, 480);
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    TempDir dir("nobus");
    const std::string mark = "DW_NO_BUS_RUN=" + std::to_string(getpid()) + "-" + GetParam().name;
    // The harness gives every child a bus address that leads nowhere; this run has none at all.
    std::vector<std::string> argv = {"env", "-u", "DBUS_SESSION_BUS_ADDRESS", "-u", "XDG_RUNTIME_DIR", DW_PROGRAM};
    argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
    const auto log = dir.path() / "run.log";
    const pid_t pid = launch(argv, {{"DISPLAY=" + x.display(), mark}, {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}}, log.string());
    ASSERT_GT(pid, 0);
    // The saver's window, the watcher's saver: SDL has asked for its bus by then.
    const bool watcher = !GetParam().args.empty();
    if (watcher) {
        EXPECT_TRUE(eventually([&] { return children(pid).size() == 1; }, 15)) << slurp(log);
    } else {
        EXPECT_TRUE(eventually([&] { return shell_ok("DISPLAY=" + x.display() + " xdotool search --name . >/dev/null"); }, 10)) << slurp(log);
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    kill(pid, SIGTERM);
    EXPECT_TRUE(wait_exit(pid, 10).has_value()) << slurp(log);
    std::vector<std::string> left;
    eventually([&] {
        left = marked(mark);
        return left.empty();
    }, 3, 100);
    std::string named;
    for (const auto& l : left) {
        named += l + "\n";
        kill(pid_t(std::atol(l.c_str())), SIGKILL);
    }
    EXPECT_TRUE(left.empty()) << "left running:\n" << named << slurp(log);
    stop_group(pid);
}

INSTANTIATE_TEST_SUITE_P(Runs, WithoutASessionBus, ::testing::ValuesIn(RUNS), [](const auto& i) { return std::string(i.param.name); });

}  // namespace
