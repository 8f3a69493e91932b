// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The saver's reaction to input: a key or a click ends it at once; a mouse move ends it once it
// has gone far enough from where the pointer rested after the start-up grace.
#pragma once

#include <optional>
#include <utility>

namespace dw {

// Seconds from the start (or from windows settling after a change of monitors) during which
// mouse motion neither ends the saver nor sets its anchor: the pointer is still being moved by
// whatever started the saver.
inline constexpr double INPUT_GRACE = 0.6;
// Pixels the pointer may drift from its anchor, per axis, without ending the saver.
inline constexpr int MOTION_SLACK = 6;

struct InputState {
    std::optional<std::pair<int, int>> mouse0;
    bool running = true;
};
enum class InputKind { KeyDown, ButtonDown, Motion, Quit, Other };
// t is the frame's scene time.
void handle_input(InputState& st, InputKind kind, int x, int y, double t);

}  // namespace dw
