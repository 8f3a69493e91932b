// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// Reading the command line, as plain functions of their inputs: the mode, the options' values,
// and a word for every option it does not know.
#pragma once

#include "shell/app.hpp"
#include "shell/settings.hpp"

#include <optional>
#include <string>
#include <vector>

namespace dw {

// What --help prints: the modes, options, capture arguments, where the painting is looked up
// and the exit statuses.
std::string usage_text();

enum class Mode { Saver, Capture, Version, Help, Embedded, Idle, Enable, Disable, Status, Background };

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
    // Idle: the minutes to wait, as given after --idle or, failing that, by the settings file's
    // idle key; "" when neither gives minutes ("--idle", "--idle auto", "idle = auto"), and
    // then idle_auto is true: the watcher takes the desktop's own blank and lock times.
    std::string idle;
    bool idle_auto = false;
    // The argument after --fps as given ("" when it is missing), or none without --fps. Only the
    // command line's: the settings file's rate is settings.fps, a cap the power rules may lower.
    std::optional<std::string> fps;
    // What the idle watcher runs once its saver has ended (a locker): --then-lock's argument,
    // else the settings file's lock-command; none when neither names one.
    std::optional<std::string> then_lock;
    // Background: the argument after --output as given, or "" for every output.
    std::string output;
    // The settings file as read (defaults without one); apply_settings fills it.
    Settings settings;
};

// args: everything after the program's own name.
Command parse_command(const std::vector<std::string>& args);

// The settings file's values under the command line's: what the line sets wins.
void apply_settings(Command& cmd, const Settings& settings);

// One line for each argument that looks like an option ("-" first) and is none the program
// knows, naming the nearest known one when one is near:
// duskwarden: unknown option "--idel"; did you mean --idle?
// The values of options and capture's arguments are not options.
std::vector<std::string> unknown_options(const std::vector<std::string>& args);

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

CaptureArgs parse_capture(const std::vector<std::string>& args);

}  // namespace dw
