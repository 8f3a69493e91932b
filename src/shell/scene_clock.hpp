// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// Time for the scene: the frame step from the pacer's milliseconds, and the embedded saver's
// clock that does not jump over a pause.
#pragma once

namespace dw {

// The frame step from the whole milliseconds the pacer measured: never negative, at most 0.05 s.
double frame_step(long long elapsed_ms);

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

}  // namespace dw
