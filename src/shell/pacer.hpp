// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The frame pacer of the savers: caps the loop at fps frames a second and reports the whole milliseconds
// since the previous pacing point, the wait included (frame_step turns them into dt). A signal
// cuts the wait short, so a termination signal is seen at once rather than after the wait. A
// loop may rest its own way (taking what its display sends meanwhile) until the deadline, given
// in monotonic seconds.
#pragma once

#include "desktop/event_loop.hpp"
#include "shell/app.hpp"

#include <chrono>
#include <functional>
#include <vector>

namespace dw {

class Pacer {
public:
    long long tick(int fps = FPS, const std::function<void(double)>& rest = nullptr) {
        using namespace std::chrono;
        // steady_clock is CLOCK_MONOTONIC here, the clock of the loop's deadlines.
        const auto until = last_ + duration_cast<steady_clock::duration>(duration<double>(1.0 / fps));
        const double deadline = duration<double>(until.time_since_epoch()).count();
        if (rest) {
            rest(deadline);
        } else {
            std::vector<pollfd> none;
            wait_until(none, deadline);
        }
        const auto now = steady_clock::now();
        // Wide: a host may stop the saver for weeks while the monitor sleeps.
        const long long ms = duration_cast<milliseconds>(now - last_).count();
        last_ = now;
        return ms;
    }

private:
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

}  // namespace dw
