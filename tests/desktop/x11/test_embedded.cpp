// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// Embedded mode on a real X server: the program draws into a window another program owns,
// follows its size, ignores input and leaves the window alive when the host ends it.
#include "desktop/graphics.hpp"
#include "scene/plate.hpp"
#include "xserver.hpp"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <sstream>

using namespace dwtest;

namespace {

const std::string PROGRAM = DW_PROGRAM;
const std::string XWIN = DW_XWIN;

using Rgb = std::array<int, 3>;

bool magenta(const Rgb& c) { return c == Rgb{255, 0, 255}; }
bool bright(const Rgb& c) { return c[0] > 170 && c[1] > 170 && c[2] > 150; }
bool dark(const Rgb& c) { return c[0] + c[1] + c[2] < 240; }

// Where the painted moon's centre is on a w × h screen (the slow zoom moves it by a pixel or two).
std::pair<int, int> moon_at(int w, int h) {
    static const dw::Graphics pg;
    static const dw::Image painting = pg.load_opaque(std::string(DW_SOURCE_DIR) + "/assets/plate.png");
    dw::Plate plate(painting, w, h);
    dw::Image screen(w, h, true);
    plate.step(screen, 0);
    const dw::MoonPos m = plate.moon_screen();
    return {int(m.mx), int(m.my)};
}

class Embedded : public ::testing::Test {
protected:
    void SetUp() override {
        if (!x.ok()) GTEST_SKIP() << "no Xvfb";
    }
    void TearDown() override {
        stop(pid);
        stop(host);
    }

    // A host window of w × h, as XScreenSaver or a preview pane would make it.
    std::string make_host(int w, int h) {
        const auto out = scratch("host") / "id";
        host = spawn({"sh", "-c", quote(XWIN) + " create " + std::to_string(w) + "x" + std::to_string(h) + " > " + quote(out.string())},
                     {"DISPLAY=" + x.display()});
        std::string id;
        eventually([&] { return !(id = slurp(out)).empty() && id.back() == '\n'; }, 10);
        while (!id.empty() && id.back() == '\n') id.pop_back();
        return id;
    }
    void start(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
        std::vector<std::string> argv = {PROGRAM};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> e = {"DISPLAY=" + x.display(), "SDL_VIDEODRIVER=dummy"};
        e.insert(e.end(), env.begin(), env.end());
        pid = spawn(argv, e);
    }
    Rgb pixel(const std::string& win, int px, int py) const {
        std::istringstream in(x.run(XWIN + " pixel " + win + " " + std::to_string(px) + " " + std::to_string(py)));
        Rgb c{-1, -1, -1};
        in >> c[0] >> c[1] >> c[2];
        return c;
    }
    // The scene is on the window: the moon bright where the painting has it, the sky dark.
    bool painted(const std::string& win, int w, int h) const {
        const auto [mx, my] = moon_at(w, h);
        return bright(pixel(win, mx, my)) && dark(pixel(win, 2, 2)) && !magenta(pixel(win, w - 2, h - 2));
    }
    std::string state(const std::string& win) const { return x.run(XWIN + " state " + win); }

    XServer x{640, 480};
    pid_t pid = -1, host = -1;
};

struct Naming {
    const char* name;
    std::vector<std::string> args;  // %W: the host window's id
    bool in_environment;             // the id goes into XSCREENSAVER_WINDOW instead
};

void PrintTo(const Naming& n, std::ostream* os) { *os << n.name; }

class EmbeddedNaming : public Embedded, public ::testing::WithParamInterface<Naming> {};

TEST_P(EmbeddedNaming, DrawsFollowsTheSizeAndEndsOnTermination) {
    const std::string id = make_host(320, 240);
    ASSERT_FALSE(id.empty());
    std::vector<std::string> args = GetParam().args;
    for (auto& a : args)
        if (a == "%W") a = id;
    start(args, GetParam().in_environment ? std::vector<std::string>{"XSCREENSAVER_WINDOW=" + id} : std::vector<std::string>{});

    EXPECT_TRUE(eventually([&] { return painted(id, 320, 240); }, 10)) << "scene not seen at 320x240";
    x.run(XWIN + " resize " + id + " 480x320");
    EXPECT_TRUE(eventually([&] { return painted(id, 480, 320); }, 10)) << "scene did not follow the resize";

    kill(pid, SIGTERM);
    EXPECT_EQ(wait_exit(pid, 1), 0);
    EXPECT_EQ(state(id), "viewable");
}

const Naming NAMINGS[] = {
    {"window_id", {"--window-id", "%W"}, false},
    {"one_dash_window_id", {"-window-id", "%W"}, false},
    {"root_with_xscreensaver_window", {"--root"}, true},
    {"one_dash_root_with_xscreensaver_window", {"-root"}, true},
};

INSTANTIATE_TEST_SUITE_P(Host, EmbeddedNaming, ::testing::ValuesIn(NAMINGS), [](const auto& i) { return std::string(i.param.name); });

TEST_F(Embedded, RootWithoutAHostDrawsOnTheRootWindow) {
    start({"--root"});
    EXPECT_TRUE(eventually([&] { return painted("root", 640, 480); }, 10));
    kill(pid, SIGTERM);
    EXPECT_EQ(wait_exit(pid, 1), 0);
}

TEST_F(Embedded, SmallPreview) {
    const std::string id = make_host(160, 120);
    start({"--window-id", id});
    EXPECT_TRUE(eventually([&] { return painted(id, 160, 120); }, 10));
    kill(pid, SIGTERM);
    EXPECT_EQ(wait_exit(pid, 1), 0);
}

TEST_F(Embedded, EveryTerminationSignalEndsWithStatusZeroAndLeavesTheWindow) {
    const std::string id = make_host(320, 240);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        start({"--window-id", id});
        ASSERT_TRUE(eventually([&] { return painted(id, 320, 240); }, 10)) << sig;
        kill(pid, sig);
        EXPECT_EQ(wait_exit(pid, 1), 0) << sig;
        EXPECT_EQ(state(id), "viewable") << sig;
        // Back to the window's own background, so the next run is seen anew.
        x.run(XWIN + " clear " + id);
    }
}

TEST_F(Embedded, InputNeverEndsIt) {
    const std::string id = make_host(640, 480);
    start({"--window-id", id});
    ASSERT_TRUE(eventually([&] { return painted(id, 640, 480); }, 10));
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    for (const char* c : {"xdotool mousemove 100 100", "xdotool mousemove 300 300", "xdotool click 1", "xdotool key a"}) x.run(c);
    EXPECT_EQ(wait_exit(pid, 1.5), std::nullopt);
}

TEST_F(Embedded, SurvivesBeingPausedByTheHost) {
    const std::string id = make_host(320, 240);
    start({"--window-id", id});
    ASSERT_TRUE(eventually([&] { return painted(id, 320, 240); }, 10));
    kill(pid, SIGSTOP);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    kill(pid, SIGCONT);
    // Still drawing afterwards: a fresh resize is painted over.
    x.run(XWIN + " resize " + id + " 400x240");
    EXPECT_TRUE(eventually([&] { return painted(id, 400, 240); }, 10));
    kill(pid, SIGTERM);
    EXPECT_EQ(wait_exit(pid, 1), 0);
}

TEST_F(Embedded, EndsQuietlyWhenTheHostDestroysItsWindow) {
    const std::string id = make_host(320, 240);
    const auto err = scratch("embedded-gone") / "err";
    pid = spawn({"sh", "-c", quote(PROGRAM) + " --window-id " + id + " 2> " + quote(err.string())}, {"DISPLAY=" + x.display()});
    ASSERT_TRUE(eventually([&] { return painted(id, 320, 240); }, 10));
    x.run(XWIN + " destroy " + id);
    EXPECT_EQ(wait_exit(pid, 3), 0);
    EXPECT_EQ(slurp(err), "");
}

// A host may destroy its window at any moment: right after starting the hack, or right after
// the hack rebuilt its scene for a new size. The hack ends quietly either way.
struct Vanishing {
    const char* name;
    const char* resize;  // the host's size change before it vanishes, or null
    int after_ms;        // from the start (or the resize) to the window's end
};

void PrintTo(const Vanishing& v, std::ostream* os) { *os << v.name; }

class EmbeddedVanishing : public Embedded, public ::testing::WithParamInterface<Vanishing> {};

TEST_P(EmbeddedVanishing, EndsQuietlyWithStatusZero) {
    const std::string id = make_host(320, 240);
    ASSERT_FALSE(id.empty());
    const auto err = scratch("embedded-vanishing") / "err";
    pid = spawn({"sh", "-c", "exec " + quote(PROGRAM) + " --window-id " + id + " 2> " + quote(err.string())}, {"DISPLAY=" + x.display()});
    if (GetParam().resize) {
        ASSERT_TRUE(eventually([&] { return painted(id, 320, 240); }, 10));
        x.run(XWIN + " resize " + id + " " + GetParam().resize);
        // The size is looked at about once a second; the rebuild follows.
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(GetParam().after_ms));
    x.run(XWIN + " destroy " + id);
    const auto status = wait_exit(pid, 10);
    // Gone before the hack first looked, the window is one that is not there: one line, 2.
    // Gone any time later, it ends quietly. Never Xlib's own report.
    if (status == 2 && !GetParam().resize) {
        EXPECT_EQ(slurp(err), "duskwarden: no window " + id + " on display " + x.display() + "\n");
    } else {
        EXPECT_EQ(status, 0);
        EXPECT_EQ(slurp(err), "");
    }
}

const Vanishing VANISHINGS[] = {
    {"at_50ms", nullptr, 50},   {"at_80ms", nullptr, 80},   {"at_120ms", nullptr, 120},
    {"at_300ms", nullptr, 300}, {"after_rebuild", "2560x1600", 700}, {"during_rebuild", "2560x1600", 100},
};

INSTANTIATE_TEST_SUITE_P(Host, EmbeddedVanishing, ::testing::ValuesIn(VANISHINGS), [](const auto& i) { return std::string(i.param.name); });

// The painting is read once: a package upgrade replacing or removing it under a running hack
// does not end the hack at its next resize.
TEST_F(Embedded, KeepsItsPaintingWhenTheFileGoes) {
    const auto dir = scratch("embedded-painting");
    std::filesystem::copy_file(PROGRAM, dir / "duskwarden");
    std::filesystem::copy_file(std::string(DW_SOURCE_DIR) + "/assets/plate.png", dir / "plate.png");
    const std::string id = make_host(320, 240);
    pid = spawn({(dir / "duskwarden").string(), "--window-id", id}, {"DISPLAY=" + x.display()});
    ASSERT_TRUE(eventually([&] { return painted(id, 320, 240); }, 10));
    std::filesystem::remove(dir / "plate.png");
    x.run(XWIN + " resize " + id + " 480x320");
    EXPECT_TRUE(eventually([&] { return painted(id, 480, 320); }, 10));
    EXPECT_EQ(wait_exit(pid, 0.1), std::nullopt);
    kill(pid, SIGTERM);
    EXPECT_EQ(wait_exit(pid, 2), 0);
}

TEST_F(Embedded, AWindowThatIsNotThereIsNamed) {
    const auto r = run(PROGRAM, {"--window-id", "0x1fffff0"}, {}, "DISPLAY=" + x.display());
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.err, "duskwarden: no window 0x1fffff0 on display " + x.display() + "\n");
    EXPECT_EQ(r.out, "");
}

TEST(EmbeddedArguments, AnUnusableIdEndsWithOneLine) {
    const struct {
        std::vector<std::string> args;
        const char* env;
        const char* err;
    } cases[] = {
        {{"--window-id", "zz"}, "", "duskwarden: invalid window id \"zz\" (hex 0x... or decimal)\n"},
        {{"-window-id", "0"}, "", "duskwarden: invalid window id \"0\" (hex 0x... or decimal)\n"},
        {{"--window-id"}, "", "duskwarden: --window-id needs a window id (hex 0x... or decimal)\n"},
        {{"--root"}, "XSCREENSAVER_WINDOW=0xnope", "duskwarden: invalid window id \"0xnope\" in XSCREENSAVER_WINDOW\n"},
    };
    for (const auto& c : cases) {
        const auto r = run(PROGRAM, c.args, {}, c.env);
        EXPECT_EQ(r.status, 2) << c.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
}

TEST(EmbeddedWithoutDisplay, FailsWithAMessage) {
    const auto r = run(PROGRAM, {"--root"}, {}, "env -u DISPLAY");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("duskwarden: cannot open the display", 0), 0u) << r.err;
}

}  // namespace
