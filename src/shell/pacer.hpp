// The frame pacer of the savers: caps the loop at FPS and reports the whole milliseconds
// since the previous pacing point, the wait included (frame_step turns them into dt).
#pragma once

#include "shell/command_line.hpp"

#include <chrono>
#include <thread>

namespace dw {

class Pacer {
public:
    long long tick() {
        using namespace std::chrono;
        const auto period = duration_cast<steady_clock::duration>(duration<double>(1.0 / FPS));
        std::this_thread::sleep_until(last_ + period);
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
