// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// XScreenSaver's description of the hack (dist/duskwarden.xml), from which its Settings page is
// built: well-formed, every slider's range and default sane, and each of its options, at its
// ends and its default, taken by the hack run as XScreenSaver runs it (drawing into the root
// window); a value past the slider's end refused. Debian ships no schema for these files, so the
// rules are the tags XScreenSaver reads: number sliders with arg "--option %".
#include "display_servers.hpp"
#include "run_process.hpp"

#include <gtest/gtest.h>

#include <csignal>

using namespace dwtest;

namespace {

const std::string XML = std::string(DW_SOURCE_DIR) + "/dist/duskwarden.xml";

std::string xpath(const std::string& expr) {
    const auto l = shell_lines("xmllint --xpath " + quote(expr) + " " + quote(XML) + " 2>/dev/null");
    return l.empty() ? "" : l.front();
}

TEST(HackXml, WellFormedWithTheSaversOptions) {
    ASSERT_EQ(std::system(("xmllint --noout " + quote(XML)).c_str()), 0);
    EXPECT_EQ(xpath("string(/screensaver/@name)"), "duskwarden");
    EXPECT_EQ(xpath("string(/screensaver/command/@arg)"), "--root");
    // The frame rate at least, as the saver takes it.
    EXPECT_EQ(xpath("string(//number[@id='fps']/@arg)"), "--fps %");
    const int sliders = std::atoi(xpath("count(//number)").c_str());
    ASSERT_GE(sliders, 1);
    for (int i = 1; i <= sliders; ++i) {
        const std::string at = "(//number)[" + std::to_string(i) + "]";
        const double low = std::atof(xpath("string(" + at + "/@low)").c_str()), high = std::atof(xpath("string(" + at + "/@high)").c_str()),
                     def = std::atof(xpath("string(" + at + "/@default)").c_str());
        EXPECT_LT(low, high) << at;
        EXPECT_LE(low, def) << at;
        EXPECT_LE(def, high) << at;
        EXPECT_NE(xpath("string(" + at + "/@arg)").find('%'), std::string::npos) << at;
        EXPECT_FALSE(xpath("string(" + at + "/@_label)").empty()) << at;
    }
}

TEST(HackXml, EachOptionIsTakenByTheHack) {
    XServer x(320, 200);
    if (!x.ok()) GTEST_SKIP() << "no Xvfb";
    TempDir dir("hack-xml");
    const int sliders = std::atoi(xpath("count(//number)").c_str());
    for (int i = 1; i <= sliders; ++i) {
        const std::string at = "(//number)[" + std::to_string(i) + "]";
        const std::string arg = xpath("string(" + at + "/@arg)");
        for (const char* which : {"low", "default", "high"}) {
            const std::string value = xpath("string(" + at + "/@" + which + ")");
            std::vector<std::string> argv = {DW_PROGRAM, "--root"};
            std::istringstream words(arg);
            for (std::string w; words >> w;) argv.push_back(w == "%" ? value : w);
            const pid_t pid = launch(argv, {{"DISPLAY=" + x.display(), "XDG_CONFIG_HOME=/nonexistent", "XDG_CONFIG_DIRS=/nonexistent"},
                                            {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}},
                                     (dir.path() / "hack.log").string());
            EXPECT_TRUE(eventually([&] { return animates(x.display(), "root", dir.path()); }, 10, 200)) << arg << " " << value;
            kill(pid, SIGTERM);
            EXPECT_EQ(wait_exit(pid, 5), std::optional<int>(0)) << arg << " " << value << ": " << slurp(dir.path() / "hack.log");
        }
        // One past the slider's end is refused, so the option is really read.
        const double past = std::atof(xpath("string(" + at + "/@high)").c_str()) + 1;
        std::vector<std::string> args = {"--root"};
        std::istringstream words(arg);
        for (std::string w; words >> w;) args.push_back(w == "%" ? std::to_string(int(past)) : w);
        const auto r = run(DW_PROGRAM, args, {}, "env DISPLAY=" + x.display() + " XDG_CONFIG_HOME=/nonexistent");
        EXPECT_EQ(r.status, 2) << arg;
    }
}

}  // namespace
