// Real display servers with more than one monitor, started for one test and stopped with it:
// Xorg on its dummy video driver with two monitors side by side and a window manager, and
// headless sway with as many outputs as the test makes. Each runs in a process group of its
// own, so stopping it also stops what it started (its background helper, a window manager).
#pragma once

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

// What a child's environment changes from the test's own. The test runner sets variables of
// its own (a video driver among them) that a program started by a person would never see.
struct Env {
    std::vector<std::string> set;    // NAME=value
    std::vector<std::string> unset;  // NAME
};

// Starts argv as the leader of a new process group; stdout and stderr go to log (empty: nowhere).
inline pid_t launch(const std::vector<std::string>& argv, const Env& env = {}, const std::string& log = {}) {
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        for (const auto& name : env.unset) unsetenv(name.c_str());
        for (const auto& e : env.set) putenv(::strdup(e.c_str()));
        // Without a session bus libdbus would start one for the test's X display (SDL asks for
        // the bus), and that bus would outlive the test: a child gets one that leads nowhere.
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/dw-test-no-session-bus", 0);
        const int in = open("/dev/null", O_RDONLY);
        const int out = log.empty() ? open("/dev/null", O_WRONLY) : open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        std::vector<char*> a;
        for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
        a.push_back(nullptr);
        execvp(a[0], a.data());
        _exit(127);
    }
    if (pid > 0) setpgid(pid, pid);  // also here, so the group exists before the child runs
    return pid;
}

// Ends a process started by launch together with everything it started in its group.
inline void stop_group(pid_t pid) {
    if (pid <= 0) return;
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// Every line a shell command prints on standard output.
inline std::vector<std::string> shell_lines(const std::string& cmd) {
    std::vector<std::string> lines;
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen((cmd + " 2>/dev/null").c_str(), "r"), pclose);
    if (!p) return lines;
    std::string line;
    for (int c; (c = std::fgetc(p.get())) != EOF;) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += char(c);
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

inline bool shell_ok(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

// The version program prints for --version, as major * 100 + minor ("sway version 1.10.1" ->
// 110), where releases differ in what they offer; 0 when it prints none.
inline int version_of(const std::string& program) {
    for (const auto& line : shell_lines(program + " --version")) {
        const size_t at = line.find_first_of("0123456789");
        int major = 0, minor = 0;
        if (at != std::string::npos && std::sscanf(line.c_str() + at, "%d.%d", &major, &minor) == 2) return major * 100 + minor;
    }
    return 0;
}

// The background colour both servers show where no window covers the screen: pure green,
// which the night scene never paints.
constexpr uint32_t BACKDROP = 0x00ff00;

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};

// A binary PPM (P6, maxval 255) as written by grim -t ppm and by xwin save.
struct Shot {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;

    static Shot read(const std::filesystem::path& file) {
        Shot s;
        const std::string data = slurp(file);
        size_t at = 0;
        auto field = [&]() {
            while (at < data.size() && (std::isspace(uint8_t(data[at])) || data[at] == '#')) {
                if (data[at] == '#') at = data.find('\n', at);
                else ++at;
            }
            const size_t from = at;
            while (at < data.size() && !std::isspace(uint8_t(data[at]))) ++at;
            return data.substr(from, at - from);
        };
        if (field() != "P6") return s;
        const int w = std::atoi(field().c_str()), h = std::atoi(field().c_str());
        if (field() != "255" || w <= 0 || h <= 0) return s;
        ++at;  // the single white space before the pixels
        if (data.size() < at + size_t(w) * h * 3) return s;
        s.w = w;
        s.h = h;
        s.rgb.assign(data.begin() + long(at), data.begin() + long(at + size_t(w) * h * 3));
        return s;
    }
    bool ok() const { return w > 0; }

    // Pixels of exactly colour (0xRRGGBB) within r (clipped to the picture).
    long count(uint32_t colour, const Rect& r) const {
        long n = 0;
        const std::array<uint8_t, 3> c = {uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour)};
        for (int y = std::max(0, r.y); y < std::min(h, r.y + r.h); ++y)
            for (int x = std::max(0, r.x); x < std::min(w, r.x + r.w); ++x) {
                const uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
                n += p[0] == c[0] && p[1] == c[1] && p[2] == c[2];
            }
        return n;
    }
    long count(uint32_t colour) const { return count(colour, {0, 0, w, h}); }

    // True when r holds one colour only, as a screen that nothing has drawn on yet does.
    bool plain(const Rect& r) const {
        const int x0 = std::max(0, r.x), y0 = std::max(0, r.y), x1 = std::min(w, r.x + r.w), y1 = std::min(h, r.y + r.h);
        if (x0 >= x1 || y0 >= y1) return true;
        const uint8_t* first = &rgb[(size_t(y0) * w + x0) * 3];
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (std::memcmp(&rgb[(size_t(y) * w + x) * 3], first, 3) != 0) return false;
        return true;
    }
    // The scene, or at least something other than the desktop, fills r.
    bool covered(const Rect& r) const { return ok() && count(BACKDROP, r) == 0 && !plain(r); }

    // Pixels within r that differ from other's; every pixel of r if the sizes differ.
    long changed(const Shot& other, const Rect& r) const {
        if (other.w != w || other.h != h) return long(r.w) * r.h;
        long n = 0;
        for (int y = std::max(0, r.y); y < std::min(h, r.y + r.h); ++y)
            for (int x = std::max(0, r.x); x < std::min(w, r.x + r.w); ++x) {
                const size_t i = (size_t(y) * w + x) * 3;
                n += rgb[i] != other.rgb[i] || rgb[i + 1] != other.rgb[i + 1] || rgb[i + 2] != other.rgb[i + 2];
            }
        return n;
    }
    long changed(const Shot& other) const { return changed(other, {0, 0, w, h}); }
};

// A temporary folder removed with the object.
class TempDir {
public:
    explicit TempDir(const std::string& name) {
        std::string pattern = (std::filesystem::temp_directory_path() / ("dw-" + name + "-XXXXXX")).string();
        if (mkdtemp(pattern.data())) path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Two looks at an X window (an id, or "root") a moment apart differ: something moves there.
inline bool animates(const std::string& display, const std::string& window, const std::filesystem::path& dir) {
    const auto a = dir / "a.ppm", b = dir / "b.ppm";
    sh(display, std::string(DW_XWIN) + " save " + window + " " + quote(a.string()));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    sh(display, std::string(DW_XWIN) + " save " + window + " " + quote(b.string()));
    const Shot sa = Shot::read(a), sb = Shot::read(b);
    return sa.ok() && sb.ok() && !sa.plain({0, 0, sa.w, sa.h}) && sb.changed(sa) > 0;
}

// Xorg on the dummy video driver: two 1280 x 720 monitors, DUMMY0 at (0, 0) and DUMMY1 at
// (1280, 0), one X screen of 2560 x 720 across both, openbox managing the windows (unless asked
// to leave it out) and the root
// painted BACKDROP. Xvfb and Xephyr cannot stand in: SDL counts RandR outputs with an active
// CRTC, and those servers have only one.
class XorgDummy {
public:
    static constexpr int MONITOR_W = 1280, MONITOR_H = 720;
    static constexpr const char* SERVER = "/usr/lib/xorg/Xorg";

    explicit XorgDummy(bool window_manager = true) : dir_("xorg") {
        if (access(SERVER, X_OK) != 0) {
            why_ = std::string(SERVER) + " not installed (xserver-xorg-core)";
            return;
        }
        if (!std::filesystem::exists("/usr/lib/xorg/modules/drivers/dummy_drv.so")) {
            why_ = "the dummy video driver is not installed (xserver-xorg-video-dummy)";
            return;
        }
        const auto config = dir_.path() / "xorg.conf";
        std::ofstream(config) << CONFIG;
        int fds[2];
        if (pipe(fds) != 0) return;
        // The server binary itself, not the Xorg wrapper, which may insist on a console; a seat
        // other than seat0 keeps it away from the virtual terminals.
        pid_ = launch({SERVER, "-displayfd", std::to_string(fds[1]), "-config", config.string(), "-seat",
                       "seat" + std::to_string(getpid()), "-noreset", "-nolisten", "tcp", "-logfile",
                       (dir_.path() / "xorg.log").string()},
                      {}, (dir_.path() / "xorg.out").string());
        close(fds[1]);
        const std::string number = display_number(fds[0], 15000);
        if (number.empty()) {
            why_ = "Xorg did not start: " + last_lines(dir_.path() / "xorg.log");
            return;
        }
        display_ = ":" + number;
        if (!eventually([&] { return monitors() == 2; }, 10)) {
            why_ = "Xorg started without its two monitors: " + last_lines(dir_.path() / "xorg.log");
            return;
        }
        run("xsetroot -solid '#00ff00'");
        if (!window_manager) return;
        wm_ = launch({"openbox", "--sm-disable"}, x_env(), (dir_.path() / "openbox.out").string());
        // Claiming the desktop is not yet serving it: a window mapped in openbox's first moments
        // may never be shown, and SDL waits for that forever. Ready is when a window is shown.
        if (!eventually([&] { return run("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos; }, 10, 50) ||
            !eventually([&] { return ok_run(std::string(DW_XWIN) + " map 16x16"); }, 10, 0))
            why_ = "openbox did not start";
    }
    ~XorgDummy() {
        stop_group(wm_);
        stop_group(pid_);
    }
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
    int monitors() const {
        const auto l = lines("xrandr --listmonitors");
        return l.empty() ? -1 : int(l.size()) - 1;
    }

    // The whole screen, both monitors, as the person in front of them sees it.
    Shot shot(const std::string& name = "root") const {
        const auto file = dir_.path() / (name + ".ppm");
        std::filesystem::remove(file);
        run(std::string(DW_XWIN) + " save root " + quote(file.string()));
        return Shot::read(file);
    }

private:
    static std::string last_lines(const std::filesystem::path& log) {
        const std::string s = slurp(log);
        return s.size() > 600 ? s.substr(s.size() - 600) : s;
    }

    static constexpr const char* CONFIG = R"(# Two monitors side by side on the dummy driver; only DUMMY0 is connected unless told.
Section "ServerFlags"
    Option "AutoAddDevices" "false"
    Option "AutoEnableDevices" "false"
    Option "DontVTSwitch" "true"
EndSection
Section "Monitor"
    Identifier "Left"
    HorizSync 5.0 - 1000.0
    VertRefresh 5.0 - 200.0
    Modeline "1280x720" 74.25 1280 1390 1430 1650 720 725 730 750 +hsync +vsync
    Option "PreferredMode" "1280x720"
    Option "Position" "0 0"
EndSection
Section "Monitor"
    Identifier "Right"
    HorizSync 5.0 - 1000.0
    VertRefresh 5.0 - 200.0
    Modeline "1280x720" 74.25 1280 1390 1430 1650 720 725 730 750 +hsync +vsync
    Option "PreferredMode" "1280x720"
    Option "Enable" "true"
    Option "Position" "1280 0"
EndSection
Section "Device"
    Identifier "Card"
    Driver "dummy"
    VideoRam 256000
    Option "Monitor-DUMMY0" "Left"
    Option "Monitor-DUMMY1" "Right"
EndSection
Section "Screen"
    Identifier "Screen"
    Device "Card"
    Monitor "Left"
    DefaultDepth 24
    SubSection "Display"
        Depth 24
        Virtual 2560 720
    EndSubSection
EndSection
)";

    TempDir dir_;
    pid_t pid_ = -1, wm_ = -1;
    std::string display_, why_;
};

// The saver as a child process in a group of its own, its messages kept for a failure report.
class SaverProcess {
public:
    void start(const Env& env, const std::filesystem::path& dir, const std::vector<std::string>& args = {},
               const std::string& program = DW_PROGRAM) {
        log_ = dir / "saver.log";
        std::vector<std::string> argv = {program};
        argv.insert(argv.end(), args.begin(), args.end());
        pid_ = launch(argv, env, log_.string());
    }
    ~SaverProcess() {
        if (!status_) stop_group(pid_);
    }

    pid_t pid() const { return pid_; }
    bool running() {
        if (status_ || pid_ <= 0) return false;
        int st = 0;
        if (waitpid(pid_, &st, WNOHANG) != pid_) return true;
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return false;
    }
    // The exit status if it ends within seconds.
    std::optional<int> wait(double seconds) {
        if (!status_) status_ = wait_exit(pid_, seconds);
        return status_;
    }
    // For failure reports: how it ended, and what it said.
    std::string messages() const {
        const std::string said = log_.empty() ? std::string() : slurp(log_);
        return (status_ ? "ended with status " + std::to_string(*status_) + "\n" : std::string()) + said;
    }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::filesystem::path log_;
};

}  // namespace dwtest
