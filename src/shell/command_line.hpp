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

// "Duskwarden 1.0 — Brackenlow"
std::string version_line();

enum class Mode { Saver, Capture, Version };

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
};

// args: everything after the program's own name.
Command parse_command(const std::vector<std::string>& args);
CaptureArgs parse_capture(const std::vector<std::string>& args);

// Frames rendered for a length: int(seconds·60), 0 for a negative length.
int capture_total(double seconds);
// Frame index -> file name of the frames a capture writes.
std::map<int, std::string> capture_shots(int total);

// The saver's reaction to input; t is the frame's scene time.
struct InputState {
    std::optional<std::pair<int, int>> mouse0;
    bool running = true;
};
enum class InputKind { KeyDown, ButtonDown, Motion, Quit, Other };
void handle_input(InputState& st, InputKind kind, int x, int y, double t);

}  // namespace dw
