// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
#include "shell/input_rules.hpp"

#include <cstdlib>

namespace dw {

// Keys, clicks and quit clear running at once; the first motion past the grace only sets the
// anchor, against which later motions are measured.
void handle_input(InputState& st, InputKind kind, int x, int y, double t) {
    switch (kind) {
        case InputKind::KeyDown:
        case InputKind::ButtonDown:
        case InputKind::Quit:
            st.running = false;
            break;
        case InputKind::Motion:
            if (!st.mouse0) {
                if (t > INPUT_GRACE) st.mouse0 = {x, y};
            } else if (std::abs(x - st.mouse0->first) > MOTION_SLACK || std::abs(y - st.mouse0->second) > MOTION_SLACK) {
                // From an anchor at x = 100, a move to 106 keeps running and 107 ends it.
                st.running = false;
            }
            break;
        case InputKind::Other:
            break;
    }
}

}  // namespace dw
