// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// Duskwarden as one of XScreenSaver's hacks: Debian's daemon, headless on Xvfb, with a
// programs list of one entry, activated from the command line and ended by a key press.
#include "desktop/graphics.hpp"
#include "scene/plate.hpp"
#include "xserver.hpp"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <sstream>

using namespace dwtest;
namespace fs = std::filesystem;

namespace {

const std::string PROGRAM = DW_PROGRAM;
const std::string XWIN = DW_XWIN;

TEST(XScreenSaver, RunsDuskwardenAsItsHackAndEndsItOnAKey) {
    if (std::system("command -v xscreensaver >/dev/null && command -v xscreensaver-command >/dev/null") != 0)
        GTEST_SKIP() << "xscreensaver is not installed (tools/deps.sh installs it)";
    XServer x(640, 480);
    if (!x.ok()) GTEST_SKIP() << "no Xvfb";

    // A home of its own: the daemon's settings, and the hack with its painting beside it.
    const fs::path home = scratch("xscreensaver");
    const std::string hack = program_copy(home).string();
    std::ofstream(home / ".xscreensaver") << "mode: one\nselected: 0\ntimeout: 0:30:00\nlock: False\nsplash: False\n"
                                             "fade: False\nunfade: False\ndpmsEnabled: False\n"
                                             "programs: \"Duskwarden\" " << hack << " --root\n";
    // XScreenSaver refuses to launch hacks as root; a test run as root hands it to nobody.
    std::vector<std::string> as_user;
    if (geteuid() == 0) {
        ASSERT_EQ(std::system(("chown -R nobody:nogroup " + quote(home.string())).c_str()), 0);
        as_user = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
    }
    std::string prefix;
    for (const auto& a : as_user) prefix += a + " ";
    prefix += "env HOME=" + quote(home.string());

    std::vector<std::string> daemon = as_user;
    daemon.insert(daemon.end(), {"env", "HOME=" + home.string(), "xscreensaver", "-no-splash"});
    const pid_t pid = spawn(daemon, {"DISPLAY=" + x.display()});

    auto hack_running = [&] { return std::system(("pgrep -f " + quote("^" + hack + " --root") + " >/dev/null").c_str()) == 0; };
    auto moon_bright = [&] {
        static const dw::Graphics pg;
        static const dw::Image painting = pg.load_opaque((home / "plate.png").string());
        dw::Plate plate(painting, 640, 480);
        dw::Image screen(640, 480, true);
        plate.step(screen, 0);
        const auto m = plate.moon_screen();
        std::istringstream in(x.run(XWIN + " pixel root " + std::to_string(int(m.mx)) + " " + std::to_string(int(m.my))));
        std::array<int, 3> c{};
        in >> c[0] >> c[1] >> c[2];
        return c[0] > 170 && c[1] > 170 && c[2] > 150;
    };

    // The daemon takes a moment to listen; until then the command reports no screensaver.
    EXPECT_TRUE(eventually([&] { return x.run(prefix + " xscreensaver-command -activate") == "xscreensaver-command: blanking"; }, 10, 200));
    EXPECT_TRUE(eventually(hack_running, 10, 200)) << "the hack was not started";
    EXPECT_TRUE(eventually(moon_bright, 10, 200)) << "the scene is not on the screen";

    // Input is the host's: XScreenSaver sees a key, unblanks and ends the hack. It takes no
    // notice of input in the first moments after blanking, so the key is pressed until it has.
    EXPECT_TRUE(eventually([&] { return x.run("xdotool key a"), !hack_running(); }, 10, 200)) << "the hack outlived the screensaver";
    EXPECT_TRUE(eventually([&] { return !moon_bright(); }, 5, 200));
    stop(pid);
}

}  // namespace
