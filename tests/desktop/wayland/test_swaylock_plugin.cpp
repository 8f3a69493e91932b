// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The scene as the lock screen's background: swaylock-plugin on headless sway running
// `duskwarden --background`, once for all outputs (--command) or once per output
// (--command-each), as a user sets it up. swaylock-plugin needs libwayland 1.22 (Debian 13 on);
// tools/test.sh --release trixie builds it into that root, and elsewhere these tests skip.
#include "desktops.hpp"
#include "sway.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

using namespace dwtest;
namespace fs = std::filesystem;

namespace {

const std::string PROGRAM = DW_PROGRAM;
constexpr double SHOWN_WITHIN = 10;

struct LockCase {
    const char* name;
    const char* how;  // --command or --command-each
};
void PrintTo(const LockCase& c, std::ostream* os) { *os << c.name; }

class LockedWithTheScene : public ::testing::TestWithParam<LockCase> {
protected:
    void SetUp() override {
        if (!shell_ok("command -v swaylock-plugin"))
            GTEST_SKIP() << "swaylock-plugin is not built here: it needs libwayland 1.22 or later (Debian 13 on); "
                            "tools/test.sh --release trixie builds it in that root";
        if (!sway.ok()) GTEST_SKIP() << sway.why_not();
        // Each run of the program notes how it ended, one line a run.
        // Marked in their environment, so they are found whoever their parent is by then.
        const std::string command = "sh -c 'env " + mark() + " " + PROGRAM + " --background 2>>" + (sway.dir() / "saver.log").string() +
                                    "; echo $? >> " + statuses.string() + "'";
        locker = launch({"swaylock-plugin", GetParam().how, command}, sway.client_env(), (sway.dir() / "locker.log").string());
    }
    void TearDown() override {
        if (locker > 0) stop_group(locker);
        if (HasFailure())
            std::cerr << "locker said:\n" << slurp(sway.dir() / "locker.log") << "saver said:\n" << slurp(sway.dir() / "saver.log");
    }

    // Every active output shows the scene, and it moves.
    bool scene_everywhere(std::string& report, double seconds = SHOWN_WITHIN) {
        return eventually(
            [&] {
                report.clear();
                const auto outputs = sway.active_outputs();
                bool all = !outputs.empty();
                std::vector<Shot> before;
                for (const auto& o : outputs) {
                    before.push_back(sway.shot(o));
                    if (!before.back().covered({0, 0, before.back().w, before.back().h})) {
                        all = false;
                        report += o + " shows no scene; ";
                    }
                }
                if (!all) return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                for (size_t i = 0; i < outputs.size(); ++i)
                    if (sway.shot(outputs[i]).changed(before[i]) == 0) {
                        all = false;
                        report += outputs[i] + " still; ";
                    }
                return all;
            },
            seconds, 200);
    }

    std::string mark() const { return "DW_LOCKED_IN=" + sway.dir().string(); }

    // The savers this locker ran that are running now.
    int savers_running() const {
        int n = 0;
        for (const auto& e : fs::directory_iterator("/proc")) {
            std::error_code ec;
            if (fs::read_symlink(e.path() / "exe", ec) != fs::path(PROGRAM)) continue;
            std::ifstream in(e.path() / "environ");
            std::string env((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            n += env.find(mark() + '\0') != std::string::npos;
        }
        return n;
    }

    Sway sway{2, nullptr, false};
    fs::path statuses = sway.dir() / "statuses";
    pid_t locker = -1;
};

TEST_P(LockedWithTheScene, OnEveryOutputUntilUnlocked) {
    std::string report;
    ASSERT_TRUE(scene_everywhere(report)) << report;
    // A key and a click are the locker's; the scene runs on.
    ASSERT_TRUE(sway.key("a"));
    sway.msg("seat - cursor press button1");
    sway.msg("seat - cursor release button1");
    EXPECT_TRUE(scene_everywhere(report, 3)) << report;
    EXPECT_EQ(waitpid(locker, nullptr, WNOHANG), 0) << "the locker ended";
    // An output plugged in while locked gets the scene too (at the mode it comes with).
    sway.msg("create_output");
    ASSERT_TRUE(eventually([&] { return sway.active_outputs().size() == 3; }, 5));
    EXPECT_TRUE(scene_everywhere(report)) << report;
    EXPECT_GE(savers_running(), 1);
    // Unlocked: the locker ends, and so does every saver, with status 0, within a second.
    kill(locker, SIGUSR1);
    EXPECT_TRUE(eventually([&] { return waitpid(locker, nullptr, WNOHANG) == locker; }, 5)) << "still locked";
    locker = -1;
    EXPECT_TRUE(eventually([&] { return savers_running() == 0; }, 1.0)) << savers_running() << " savers left running";
    std::ifstream in(statuses);
    std::vector<std::string> ended;
    for (std::string line; std::getline(in, line);) ended.push_back(line);
    EXPECT_FALSE(ended.empty());
    for (const auto& s : ended) EXPECT_EQ(s, "0");
}

const LockCase LOCKS[] = {{"one_saver", "--command"}, {"one_saver_an_output", "--command-each"}};
INSTANTIATE_TEST_SUITE_P(SwaylockPlugin, LockedWithTheScene, ::testing::ValuesIn(LOCKS), [](const auto& i) { return std::string(i.param.name); });

}  // namespace
