// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// Real display servers with more than one monitor, started for one test and stopped with it:
// Xorg on its dummy video driver with two monitors side by side and a window manager, and
// headless sway with as many outputs as the test makes. Each runs in a process group of its
// own, so stopping it also stops what it started (its background helper, a window manager).
#pragma once

#include "raster/image.hpp"
#include "xserver.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace dwtest {

// Starts argv as the leader of a new process group; stdout and stderr go to log (empty: nowhere).
inline pid_t launch(const std::vector<std::string>& argv, const Env& env = {}, const std::string& log = {}) {
    Start s;
    s.argv = argv;
    s.env = env;
    s.log = log;
    return start(s);
}

// Every line a shell command prints on standard output.
std::vector<std::string> shell_lines(const std::string& cmd);

bool shell_ok(const std::string& cmd);

// The version program prints for --version, as major * 100 + minor ("sway version 1.10.1" ->
// 110), where releases differ in what they offer; 0 when it prints none.
int version_of(const std::string& program);

// The background colour both servers show where no window covers the screen: pure green,
// which the night scene never paints.
constexpr uint32_t BACKDROP = 0x00ff00;

// The toolkit's rectangle: x, y, w, h.
using Rect = dw::Rect;

// A binary PPM (P6, maxval 255) as written by grim -t ppm and by xwin save.
struct Shot {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;

    static Shot read(const std::filesystem::path& file);
    bool ok() const { return w > 0; }

    // Pixels of exactly colour (0xRRGGBB) within r (clipped to the picture).
    long count(uint32_t colour, const Rect& r) const;
    long count(uint32_t colour) const { return count(colour, {0, 0, w, h}); }

    // True when r holds one colour only, as a screen that nothing has drawn on yet does.
    bool plain(const Rect& r) const;
    // The scene, or at least something other than the desktop, fills r.
    bool covered(const Rect& r) const { return ok() && count(BACKDROP, r) == 0 && !plain(r); }

    // Pixels within r that differ from other's; every pixel of r if the sizes differ.
    long changed(const Shot& other, const Rect& r) const;
    long changed(const Shot& other) const { return changed(other, {0, 0, w, h}); }
};

// What a picture shows within r, for failure reports: "covered", "one plain colour", or how much
// of the desktop still shows.
inline std::string describe(const Shot& s, const Rect& r) {
    if (!s.ok()) return "no screenshot";
    if (s.covered(r)) return "covered";
    if (s.count(BACKDROP, r) == 0) return "one plain colour";
    return std::to_string(s.count(BACKDROP, r)) + " of " + std::to_string(long(r.w) * r.h) + " pixels still show the desktop";
}

// A temporary folder removed with the object.
class TempDir {
public:
    explicit TempDir(const std::string& name);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Two looks at an X window (an id, or "root") a moment apart differ: something moves there.
bool animates(const std::string& display, const std::string& window, const std::filesystem::path& dir);

// Xorg on the dummy video driver: two 1280 x 720 monitors, DUMMY0 at (0, 0) and DUMMY1 at
// (1280, 0), one X screen of 2560 x 720 across both, openbox managing the windows (unless asked
// to leave it out) and the root
// painted BACKDROP. Xvfb and Xephyr cannot stand in: SDL counts RandR outputs with an active
// CRTC, and those servers have only one.
class XorgDummy {
public:
    static constexpr int MONITOR_W = 1280, MONITOR_H = 720;
    static constexpr const char* SERVER = "/usr/lib/xorg/Xorg";

    explicit XorgDummy(bool window_manager = true);
    ~XorgDummy();
    XorgDummy(const XorgDummy&) = delete;
    XorgDummy& operator=(const XorgDummy&) = delete;

    bool ok() const { return why_.empty() && !display_.empty(); }
    const std::string& why_not() const { return why_; }
    const std::string& display() const { return display_; }
    const std::filesystem::path& dir() const { return dir_.path(); }

    // The environment of an X client here: this display, and no Wayland compositor to prefer.
    Env x_env() const { return {{"DISPLAY=" + display_}, {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "SDL_VIDEO_X11_XRANDR"}}; }

    std::string run(const std::string& cmd) const { return sh(display_, cmd); }
    std::vector<std::string> lines(const std::string& cmd) const { return shell_lines("DISPLAY=" + display_ + " " + cmd); }
    bool ok_run(const std::string& cmd) const { return shell_ok("DISPLAY=" + display_ + " " + cmd); }

    // Active monitors as RandR reports them.
    int monitors() const;

    // The whole screen, both monitors, as the person in front of them sees it.
    Shot shot(const std::string& name = "root") const;

private:
    TempDir dir_;
    pid_t pid_ = -1, wm_ = -1;
    std::string display_, why_;
};

// The saver as a child process in a group of its own, its messages kept for a failure report.
class SaverProcess {
public:
    void start(const Env& env, const std::filesystem::path& dir, const std::vector<std::string>& args = {},
               const std::string& program = DW_PROGRAM);
    ~SaverProcess() {
        if (!status_) stop_group(pid_);
    }

    pid_t pid() const { return pid_; }
    bool running();
    // The exit status if it ends within seconds.
    std::optional<int> wait(double seconds);
    // For failure reports: how it ended, and what it said.
    std::string messages() const;

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::filesystem::path log_;
};

}  // namespace dwtest
