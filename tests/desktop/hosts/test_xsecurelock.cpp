// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// xsecurelock with the program as its saver module, installed exactly as `cmake --install` puts
// it under /usr (into an overlay of /usr seen only by this test), on Xorg's dummy driver with two
// monitors: the scene under the lock on both, and the lock holding once xsecurelock has ended them.
#include "desktops.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>

#include <cstring>
#include <fstream>
#include <thread>

using namespace dwtest;
namespace fs = std::filesystem;

namespace {

const std::string BUILD_DIR = DW_BIN_DIR;
const fs::path INSTALLED = "/usr/libexec/duskwarden/duskwarden";
const Rect LEFT{0, 0, XorgDummy::MONITOR_W, XorgDummy::MONITOR_H};
const Rect RIGHT{XorgDummy::MONITOR_W, 0, XorgDummy::MONITOR_W, XorgDummy::MONITOR_H};

// The build installed under /usr in an overlay only this test process and its children see.
class InstalledUnderUsr {
public:
    static const InstalledUnderUsr& once() {
        static const InstalledUnderUsr installed;
        return installed;
    }
    bool ok() const { return why_.empty(); }
    const std::string& why_not() const { return why_; }

private:
    InstalledUnderUsr() {
        if (geteuid() != 0) {
            why_ = "needs root (a mount namespace for the overlay of /usr)";
            return;
        }
        const fs::path upper = dir_.path() / "upper", work = dir_.path() / "work";
        fs::create_directories(upper);
        fs::create_directories(work);
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("overlay", "/usr", "overlay", 0, ("lowerdir=/usr,upperdir=" + upper.string() + ",workdir=" + work.string()).c_str()) != 0) {
            why_ = std::string("cannot lay an overlay over /usr: ") + std::strerror(errno);
            return;
        }
        // Installs share the build folder (its manifest, the entries written for the prefix).
        const int lock = open((BUILD_DIR + "/.install-lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        flock(lock, LOCK_EX);
        const bool installed = shell_ok("cmake --install " + quote(BUILD_DIR) + " --prefix /usr >/dev/null");
        close(lock);
        if (!installed) why_ = "cmake --install failed";
    }
    TempDir dir_{"usr"};
    std::string why_;
};

// The processes running the installed program on the given X display (other tests run it too,
// on displays of their own).
std::vector<pid_t> savers(const std::string& display) {
    std::vector<pid_t> found;
    const std::string want = "DISPLAY=" + display;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code ec;
        if (fs::read_symlink(e.path() / "exe", ec) != INSTALLED) continue;
        std::ifstream in(e.path() / "environ", std::ios::binary);
        for (std::string v; std::getline(in, v, '\0');)
            if (v == want) {
                found.push_back(pid_t(std::stoi(name)));
                break;
            }
    }
    return found;
}

bool both_show_the_scene(const Shot& s) { return s.covered(LEFT) && s.covered(RIGHT); }

class XSecureLock : public ::testing::Test {
protected:
    void SetUp() override {
        if (!installed.ok()) GTEST_SKIP() << installed.why_not();
        if (!shell_ok("command -v xsecurelock")) GTEST_SKIP() << "xsecurelock not installed";
        ASSERT_TRUE(fs::exists("/usr/libexec/xsecurelock/saver_duskwarden")) << "not installed where xsecurelock looks";
        if (!x.ok()) GTEST_SKIP() << x.why_not();
    }
    const InstalledUnderUsr& installed = InstalledUnderUsr::once();
    XorgDummy x;
};

TEST_F(XSecureLock, RunsTheSceneOnEveryMonitorUnderTheLock) {
    Env env = x.x_env();
    // The saver ended after a few seconds, the screen blanked: the lock goes on.
    for (const char* v : {"XSECURELOCK_SAVER=saver_duskwarden", "XSECURELOCK_BLANK_TIMEOUT=6", "XSECURELOCK_NO_COMPOSITE=1"}) env.set.push_back(v);
    const pid_t lock = launch({"xsecurelock"}, env, (x.dir() / "xsecurelock.log").string());
    Shot s;
    EXPECT_TRUE(eventually([&] { return both_show_the_scene(s = x.shot()); }, 12)) << slurp(x.dir() / "xsecurelock.log");
    EXPECT_EQ(savers(x.display()).size(), 2u) << "one saver a monitor";
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    const Shot later = x.shot();
    EXPECT_GT(later.changed(s, LEFT), 0) << "still on the left";
    EXPECT_GT(later.changed(s, RIGHT), 0) << "still on the right";
    // xsecurelock's SIGTERM at its blank timeout ends both; the lock holds, the desktop unseen.
    EXPECT_TRUE(eventually([&] { return savers(x.display()).empty(); }, 12)) << savers(x.display()).size() << " savers left";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(waitpid(lock, nullptr, WNOHANG), 0) << "the lock ended";
    const Shot after = x.shot();
    EXPECT_EQ(after.count(BACKDROP, LEFT) + after.count(BACKDROP, RIGHT), 0) << "the desktop shows";
    stop_group(lock);
}

}  // namespace
