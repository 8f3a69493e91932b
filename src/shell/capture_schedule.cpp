// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
#include "shell/capture_schedule.hpp"

#include <cmath>
#include <cstdio>

namespace dw {

// Turns a capture's length into a frame count at 60 a second, maps the frame indexes to save to
// file names, and words the too-short and progress messages.
int capture_total(double seconds) { return seconds <= 0 ? 0 : int(seconds * 60.0); }

std::map<int, std::string> capture_shots(int total) {
    std::map<int, std::string> shots;
    // Indexes at or past total are never reached by run_capture's loop: 5 s gives frames 0 to 299,
    // so 300 is not saved.
    shots[150] = "frame_2.5s.png";
    shots[300] = "frame_5.0s.png";
    shots[330] = "frame_5.5s.png";
    shots[570] = "frame_9.5s.png";
    // Set last, so it replaces a fixed name on the same index: with total 152, frame 150 becomes
    // frame_end.png.
    shots[total - 2] = "frame_end.png";
    return shots;
}

std::string capture_writes_nothing(double seconds) {
    // Empty means at least one frame will be saved.
    if (capture_total(seconds) >= 2) return {};
    char buf[160];
    if (seconds < 0)
        std::snprintf(buf, sizeof buf, "a capture of %g s is negative; nothing rendered or written", seconds);
    else
        // The last file is the second-to-last frame, so a capture needs two frames.
        std::snprintf(buf, sizeof buf, "a capture of %g s is shorter than 1/30 s (two frames at 60 a second); nothing written", seconds);
    return buf;
}

std::string progress_line(int done, int total, double elapsed) {
    char buf[128];
    const double fps = elapsed > 0 ? done / elapsed : 0;
    // Without a rate there is nothing to divide by; 150 of 600 frames in 5 s gives 30 fps, 15 s
    // left.
    if (fps > 0) {
        const double left = std::ceil((total - done) / fps);
        std::snprintf(buf, sizeof buf, "frame %d of %d \u00b7 %.1f fps \u00b7 %.0f s left", done, total, fps, left);
    } else {
        std::snprintf(buf, sizeof buf, "frame %d of %d", done, total);
    }
    return buf;
}

}  // namespace dw
