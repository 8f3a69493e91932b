// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// What a capture renders and writes: the frame count, the frames kept and their file names, and
// the progress line shown meanwhile.
#pragma once

#include <map>
#include <string>

namespace dw {

// Frames rendered for a length: int(seconds·60), 0 for a negative length.
int capture_total(double seconds);
// Frame index -> file name of the frames a capture writes.
std::map<int, std::string> capture_shots(int total);
// Why a capture of seconds writes no file, as one line ("a capture of 0.01 s is shorter than
// ..."); empty when it writes some.
std::string capture_writes_nothing(double seconds);

// The capture's progress line: "frame 120 of 840 · 42.0 fps · 17 s left"; elapsed is the
// wall-clock seconds spent on the first done frames.
std::string progress_line(int done, int total, double elapsed);

}  // namespace dw
