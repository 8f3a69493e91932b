// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// Fuzzes the command line: the input is split into arguments, one per line, and read the way
// main reads them. Whatever the arguments, reading them ends, chooses the right mode and yields a
// capture the driver can run: positive sizes, a finite length, at most five frame names. The
// same bytes read as a settings file give usable values and one-line warnings.
#include "shell/capture_schedule.hpp"
#include "shell/command_line.hpp"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void require(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "command-line invariant broken: %s\n", what);
    std::abort();
}

std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> args(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n')
            args.emplace_back();
        else
            args.back() += char(data[i]);
    }
    const auto first = std::find_if(args.begin(), args.end(), [](const std::string& a) { return lower(a) == "--capture"; });
    const bool capture = first != args.end();
    const bool version = std::any_of(args.begin(), args.end(), [](const std::string& a) { return lower(a) == "--version"; });
    const bool windowed = std::any_of(args.begin(), args.end(), [](const std::string& a) { return lower(a) == "--windowed"; });

    const dw::Command cmd = dw::parse_command(args);
    // --capture wins wherever it stands, then --version; the rest choose among the displays.
    if (capture)
        require(cmd.mode == dw::Mode::Capture, "capture mode");
    else if (version)
        require(cmd.mode == dw::Mode::Version, "version mode");
    else
        require(cmd.mode != dw::Mode::Capture && cmd.mode != dw::Mode::Version, "a display mode");
    require(cmd.mode != dw::Mode::Saver || cmd.windowed == windowed, "windowed");

    const dw::CaptureArgs ca = dw::parse_capture(args);
    if (capture) require(ca == cmd.capture, "capture arguments differ between the two readers");
    require(ca.w > 0 && ca.h > 0, "size not positive");
    require(ca.w <= INT_MAX / 4 && ca.h <= INT_MAX / 4, "size beyond what a frame can index");
    require(std::isfinite(ca.seconds), "length not finite");
    const auto dir = capture && first + 1 != args.end() ? *(first + 1) : std::string("capture");
    require(ca.out_dir == (capture ? dir : "capture"), "directory");

    const int total = dw::capture_total(ca.seconds);
    require(total >= 0 && total <= std::abs(ca.seconds) * 60 + 1, "frame count");
    const auto shots = dw::capture_shots(total);
    require(shots.size() >= 1 && shots.size() <= 5, "number of shots");
    const int written = int(std::count_if(shots.begin(), shots.end(), [&](const auto& s) { return s.first >= 0 && s.first < total; }));
    require(written <= 5, "frames written");
    require(std::count_if(shots.begin(), shots.end(), [](const auto& s) { return s.second == "frame_end.png"; }) == 1, "one end frame");

    // The idle watcher's length: a reason, or a time in whole milliseconds the desktops can count.
    if (cmd.mode == dw::Mode::Idle) {
        const dw::IdleLength idle = dw::idle_length(cmd.idle);
        require(idle.error.empty() != (idle.minutes == 0), "an idle length or a reason");
        require(idle.minutes == 0 || (idle.minutes * 60000 >= 1 && idle.minutes * 60000 < 4294967295.0), "idle length in 32-bit milliseconds");
    }
    // A mistyped word is one warning line of its own; the same bytes as a settings file give
    // warnings and usable values, never a crash.
    for (const auto& line : dw::unknown_options(args))
        require(line.rfind("duskwarden: unknown option \"", 0) == 0 && line.find('\n') == std::string::npos, "one warning line");
    std::vector<std::string> warnings;
    const dw::Settings settings = dw::parse_settings(std::string(reinterpret_cast<const char*>(data), size), "f", warnings);
    require(settings.fps >= 1 && settings.fps <= dw::FPS, "settings frame rate");
    require(!settings.idle_minutes || *settings.idle_minutes > 0, "settings idle time");
    for (const auto& w : warnings) require(w.rfind("duskwarden: f:", 0) == 0, "warning names the file");
    return 0;
}
