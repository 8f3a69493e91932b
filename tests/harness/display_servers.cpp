// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
#include "display_servers.hpp"

namespace dwtest {
namespace {

// The end of a server's log, for the reason it did not start.
std::string last_lines(const std::filesystem::path& log) {
    // Keeps the final 600 bytes, so a 1000-byte log yields bytes 400 to 999 and the text may begin
    // in the middle of a line.
    const std::string s = slurp(log);
    return s.size() > 600 ? s.substr(s.size() - 600) : s;
}

// Each mode runs at 74.25 MHz / (1650 * 750) = 60 Hz. The right monitor starts at x = 1280, so the
// virtual screen must be 2 * 1280 = 2560 wide to hold both.
const char* const XORG_CONFIG = R"(# Two monitors side by side on the dummy driver; only DUMMY0 is connected unless told.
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

}  // namespace

// Drops the command's exit status and error output: an empty result can mean silence, failure or
// no pipe at all. Blank lines are kept, so "a\n\nb" gives three entries.
std::vector<std::string> shell_lines(const std::string& cmd) {
    std::vector<std::string> lines;
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen((cmd + " 2>/dev/null").c_str(), "r"), pclose);
    if (!p) return lines;
    std::string line;
    // The character is held in an int so that a 0xFF byte stays distinct from EOF.
    for (int c; (c = std::fgetc(p.get())) != EOF;) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += char(c);
        }
    }
    // Output that ends without a newline still yields its last line.
    if (!line.empty()) lines.push_back(line);
    return lines;
}

bool shell_ok(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

// Packs major and minor into one comparable number: "tool 3.12.1" gives 3 * 100 + 12 = 312. Lines
// whose first digit does not begin a "number.number" pair are passed over, and 0 means none was
// found.
int version_of(const std::string& program) {
    for (const auto& line : shell_lines(program + " --version")) {
        const size_t at = line.find_first_of("0123456789");
        int major = 0, minor = 0;
        if (at != std::string::npos && std::sscanf(line.c_str() + at, "%d.%d", &major, &minor) == 2) return major * 100 + minor;
    }
    return 0;
}

// Parses a binary PPM with 8-bit channels. The size and pixels are filled in only after each check
// has passed, so a rejected file gives a default Shot, never a half-filled one.
Shot Shot::read(const std::filesystem::path& file) {

    Shot s;
    const std::string data = slurp(file);
    size_t at = 0;
    auto field = [&]() {
        // The cast matters because isspace is undefined for negative values, which plain char can
        // hold for bytes above 127.
        while (at < data.size() && (std::isspace(uint8_t(data[at])) || data[at] == '#')) {
            if (data[at] == '#') at = data.find('\n', at);
            else ++at;
        }
        const size_t from = at;
        while (at < data.size() && !std::isspace(uint8_t(data[at]))) ++at;
        return data.substr(from, at - from);
    };
    if (field() != "P6") return s;
    // The two declarators are evaluated in order, so width is read before height. A missing or
    // non-numeric field becomes 0 and is refused below.
    const int w = std::atoi(field().c_str()), h = std::atoi(field().c_str());
    if (field() != "255" || w <= 0 || h <= 0) return s;
    ++at;  // the single white space before the pixels
    // A 2x2 image needs 12 bytes here; a file cut short is refused, while extra bytes after the
    // pixels are ignored.
    if (data.size() < at + size_t(w) * h * 3) return s;
    s.w = w;
    s.h = h;
    s.rgb.assign(data.begin() + long(at), data.begin() + long(at + size_t(w) * h * 3));
    return s;
}

// The colour is 0xRRGGBB, so 0x00ff00 matches the bytes 0, 255, 0. Parts of the rectangle outside
// the image are clipped off and count nothing.
long Shot::count(uint32_t colour, const Rect& r) const {
    long n = 0;
    const std::array<uint8_t, 3> c = {uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour)};
    for (int y = std::max(0, r.y); y < std::min(h, r.y + r.h); ++y)
        for (int x = std::max(0, r.x); x < std::min(w, r.x + r.w); ++x) {
            // Rows are packed without padding: in an image 10 wide, pixel (2, 1) starts at byte (1
            // * 10 + 2) * 3 = 36.
            const uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
            n += p[0] == c[0] && p[1] == c[1] && p[2] == c[2];
        }
    return n;
}

bool Shot::plain(const Rect& r) const {
    const int x0 = std::max(0, r.x), y0 = std::max(0, r.y), x1 = std::min(w, r.x + r.w), y1 = std::min(h, r.y + r.h);
    // An empty area counts as plain; returning here also keeps the next line from indexing a pixel
    // that does not exist.
    if (x0 >= x1 || y0 >= y1) return true;
    const uint8_t* first = &rgb[(size_t(y0) * w + x0) * 3];
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (std::memcmp(&rgb[(size_t(y) * w + x) * 3], first, 3) != 0) return false;
    return true;
}

long Shot::changed(const Shot& other, const Rect& r) const {
    // Images of different sizes cannot be compared pixel by pixel, so the whole unclipped
    // rectangle counts as changed: 100x50 gives 5000.
    if (other.w != w || other.h != h) return long(r.w) * r.h;
    long n = 0;
    for (int y = std::max(0, r.y); y < std::min(h, r.y + r.h); ++y)
        for (int x = std::max(0, r.x); x < std::min(w, r.x + r.w); ++x) {
            const size_t i = (size_t(y) * w + x) * 3;
            // A pixel adds one however many of its channels differ.
            n += rgb[i] != other.rgb[i] || rgb[i + 1] != other.rgb[i + 1] || rgb[i + 2] != other.rgb[i + 2];
        }
    return n;
}

TempDir::TempDir(const std::string& name) {
    std::string pattern = (std::filesystem::temp_directory_path() / ("dw-" + name + "-XXXXXX")).string();
    // mkdtemp replaces the X characters in place, so the pattern holds the real name afterwards.
    // On failure the path stays empty, which the destructor checks.
    if (mkdtemp(pattern.data())) path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload reports a failed removal through ec instead of throwing a filesystem
    // error out of a destructor.
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

// Needs a first picture that is not one flat colour and a second that differs from it. A window
// still blank at the first save, or unchanged after half a second, gives false.
bool animates(const std::string& display, const std::string& window, const std::filesystem::path& dir) {
    const auto a = dir / "a.ppm", b = dir / "b.ppm";
    sh(display, std::string(DW_XWIN) + " save " + window + " " + quote(a.string()));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    sh(display, std::string(DW_XWIN) + " save " + window + " " + quote(b.string()));
    const Shot sa = Shot::read(a), sb = Shot::read(b);
    return sa.ok() && sb.ok() && !sa.plain({0, 0, sa.w, sa.h}) && sb.changed(sa) > 0;
}

XorgDummy::XorgDummy(bool window_manager) : dir_("xorg") {
    if (access(SERVER, X_OK) != 0) {
        why_ = std::string(SERVER) + " not installed (xserver-xorg-core)";
        return;
    }
    if (!std::filesystem::exists("/usr/lib/xorg/modules/drivers/dummy_drv.so")) {
        why_ = "the dummy video driver is not installed (xserver-xorg-video-dummy)";
        return;
    }
    const auto config = dir_.path() / "xorg.conf";
    // The temporary stream closes at the end of this statement, so the configuration is fully
    // written before the server starts.
    std::ofstream(config) << XORG_CONFIG;
    int fds[2];
    if (pipe(fds) != 0) return;
    // The server binary itself, not the Xorg wrapper, which may insist on a console; a seat
    // other than seat0 keeps it away from the virtual terminals.
    pid_ = launch({SERVER, "-displayfd", std::to_string(fds[1]), "-config", config.string(), "-seat",
                   "seat" + std::to_string(getpid()), "-noreset", "-nolisten", "tcp", "-logfile",
                   (dir_.path() / "xorg.log").string()},
                  {}, (dir_.path() / "xorg.out").string());
    // While the parent held this write end open, the read end could never reach end of file, even
    // after the server had exited.
    close(fds[1]);
    const std::string number = display_number(fds[0], 15000);
    if (number.empty()) {
        why_ = "Xorg did not start: " + last_lines(dir_.path() / "xorg.log");
        return;
    }
    display_ = ":" + number;
    // A display number only shows that the server is up, so the monitors are polled for
    // separately.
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

// The window manager is a client of the server and goes first. The member dir_ is destroyed after
// this body, so the logs and configuration outlast both stops.
XorgDummy::~XorgDummy() {
    stop_group(wm_);
    stop_group(pid_);
}

int XorgDummy::monitors() const {
    // xrandr prints a heading and then a line per monitor, so three lines mean two monitors. No
    // output gives -1, distinct from zero monitors.
    const auto l = lines("xrandr --listmonitors");
    return l.empty() ? -1 : int(l.size()) - 1;
}

Shot XorgDummy::shot(const std::string& name) const {
    const auto file = dir_.path() / (name + ".ppm");
    // Removing the old file first keeps a failed save from returning an earlier picture of the
    // same name.
    std::filesystem::remove(file);
    run(std::string(DW_XWIN) + " save root " + quote(file.string()));
    return Shot::read(file);
}

void SaverProcess::start(const Env& env, const std::filesystem::path& dir, const std::vector<std::string>& args,
                         const std::string& program) {
    log_ = dir / "saver.log";
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_ = launch(argv, env, log_.string());
}

// Also collects the exit status when the process has ended. A child can be reaped only once, so
// the status is stored for wait() and messages().
bool SaverProcess::running() {
    if (status_ || pid_ <= 0) return false;
    int st = 0;
    if (waitpid(pid_, &st, WNOHANG) != pid_) return true;
    // Follows the shell's convention: exit code 3 stays 3, while death by signal 9 becomes 128 + 9
    // = 137.
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return false;
}

std::optional<int> SaverProcess::wait(double seconds) {
    if (!status_) status_ = wait_exit(pid_, seconds);
    return status_;
}

// The status heading appears only once running() or wait() has recorded the end; before that, only
// the log is returned.
std::string SaverProcess::messages() const {
    const std::string said = log_.empty() ? std::string() : slurp(log_);
    return (status_ ? "ended with status " + std::to_string(*status_) + "\n" : std::string()) + said;
}

}  // namespace dwtest
