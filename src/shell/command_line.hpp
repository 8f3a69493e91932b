// Reading the command line and the saver's input rules, as plain functions of their inputs.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace dw {

inline constexpr const char* APP = "Duskwarden";
inline constexpr const char* VERSION = "1.0";
inline constexpr int FPS = 30;
// The cap on battery power, unless the command line sets one.
inline constexpr int BATTERY_FPS = 15;

// "Duskwarden 1.0 — Brackenlow"
std::string version_line();
// What --help prints: the modes, options, capture arguments, where the painting is looked up
// and the exit statuses.
std::string usage_text();

enum class Mode { Saver, Capture, Version, Help, Embedded, Idle, Background };

struct CaptureArgs {
    std::string out_dir = "capture";
    double seconds = 14;
    int w = 1280, h = 720;
    bool operator==(const CaptureArgs&) const = default;
};

struct Command {
    Mode mode = Mode::Saver;
    bool windowed = false;
    CaptureArgs capture;
    // Embedded: the argument after --window-id as given ("" when it is missing), or none for
    // --root, which draws into $XSCREENSAVER_WINDOW or the root window.
    std::optional<std::string> window_id;
    // Idle: the argument after --idle as given ("" when it is missing).
    std::string idle;
    // The argument after --fps as given ("" when it is missing), or none without --fps.
    std::optional<std::string> fps;
    // Background: the argument after --output as given, or "" for every output.
    std::string output;
};

// args: everything after the program's own name.
Command parse_command(const std::vector<std::string>& args);

// An X window id in hex ("0x2a00007") or decimal; none for anything else, zero included.
std::optional<unsigned long> parse_window_id(const std::string& text);

// The window embedded mode draws into, 0 meaning the screen's root window, or a one-line
// reason why there is none. xscreensaver_window: the variable's value, null when unset.
struct EmbedTarget {
    unsigned long window = 0;
    std::string error;
};
EmbedTarget embed_target(const Command& cmd, const char* xscreensaver_window);
// The idle watcher's length from its argument: minutes as a decimal number, above zero and at
// most a week; or a one-line reason.
struct IdleLength {
    double minutes = 0;
    std::string error;
};
IdleLength idle_length(const std::string& text);

// The frame-rate cap from --fps's argument: a whole number from 1 to 30; or a one-line reason.
struct FpsCap {
    int fps = 0;
    std::string error;
};
FpsCap fps_cap(const std::string& text);
// The saver's cap: what the command line set, else BATTERY_FPS on battery power, else FPS.
int frame_rate(std::optional<int> given, bool on_battery);

CaptureArgs parse_capture(const std::vector<std::string>& args);

// Frames rendered for a length: int(seconds·60), 0 for a negative length.
int capture_total(double seconds);
// Frame index -> file name of the frames a capture writes.
std::map<int, std::string> capture_shots(int total);

// The capture's progress line: "frame 120 of 840 · 42.0 fps · 17 s left"; elapsed is the
// wall-clock seconds spent on the first done frames.
std::string progress_line(int done, int total, double elapsed);

// The embedded saver's scene clock: real time, held still across a stall. A host pauses its
// hack with SIGSTOP while the monitor sleeps; after SIGCONT the wall clock has run ahead by the
// whole pause, and following it would throw every periodic motion forward at once. A gap
// between frames longer than STALL counts as one frame period instead.
class SceneClock {
public:
    static constexpr double STALL = 0.5;
    // gap: real seconds since the previous frame. Returns the scene time of this frame.
    double advance(double gap);
    double t() const { return t_; }

private:
    double t_ = 0;
};

// The video drivers a saver may show frames with, in the order to try them, read from the
// environment (null: unset). SDL_VIDEODRIVER as given, keeping only drivers that show frames on
// a screen; otherwise Wayland first where a compositor is named, then X11. A driver that can
// be ruled out without trying it is not tried: its reason is kept for the failure message.
struct DisplayEnv {
    const char* videodriver = nullptr;  // SDL_VIDEODRIVER
    const char* display = nullptr;      // DISPLAY
    const char* wayland = nullptr;      // WAYLAND_DISPLAY
    const char* runtime_dir = nullptr;  // XDG_RUNTIME_DIR
};
struct DriverPlan {
    std::vector<std::string> drivers;
    std::vector<std::string> reasons;  // for drivers ruled out untried
};
DriverPlan screen_drivers(const DisplayEnv& env);
// Why driver did not start, in the words of the failure line ("no X display :99").
std::string driver_absence(const std::string& driver, const DisplayEnv& env);

// The frame step from the whole milliseconds the pacer measured: never negative, at most 0.05 s.
double frame_step(long long elapsed_ms);

// The saver's reaction to input; t is the frame's scene time.
struct InputState {
    std::optional<std::pair<int, int>> mouse0;
    bool running = true;
};
enum class InputKind { KeyDown, ButtonDown, Motion, Quit, Other };
void handle_input(InputState& st, InputKind kind, int x, int y, double t);

}  // namespace dw
