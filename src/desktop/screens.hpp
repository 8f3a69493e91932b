// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// What the saver's loop asks of the screens of one display system (X11 through SDL, Wayland
// natively), so that the loop itself never asks which system it runs on.
#pragma once

#include "raster/damage.hpp"
#include "scene/scene.hpp"

#include <poll.h>

#include <functional>
#include <string>
#include <vector>

namespace dw {

// One monitor as the display system describes it.
struct Output {
    Rect place;        // on the desktop, in the desktop's own units
    int w = 0, h = 0;  // pixels
    double scale = 1;
    std::string name;
};

// A person's input, in desktop units where it has a place.
struct InputEvent {
    enum Kind { Key, Button, Motion, Close } kind;
    int x = 0, y = 0;
};

// What the screens show: the scene on the outputs shows_scene takes (all where it is empty; the
// others black), at the motion given. primary: the display system's primary output, or the first
// where it names none.
struct ScreenChoices {
    std::function<bool(const std::string& name, bool primary)> shows_scene;
    Motion motion = Motion::full;
};

class Screens {
public:
    virtual ~Screens() = default;
    // Follows the monitors as they are now. True when they changed (motions are then the
    // system's, not a person's, for a while).
    virtual bool follow_monitors() = 0;
    // True while a change of monitors has been seen and not yet followed.
    virtual bool monitors_changing() = 0;
    // Waits until a screen wants its next frame, a second at most while none does; a readable
    // descriptor of also ends the wait too.
    virtual void await(const std::vector<pollfd>& also) = 0;
    // Rests until the monotonic time until, or until one of stop is readable, taking what the
    // display sends meanwhile.
    virtual void rest(double until, std::vector<pollfd>& stop) = 0;
    // Hands over the input that arrived since the last call.
    virtual void take_input(const std::function<void(const InputEvent&)>& on) = 0;
    // One frame on every screen that can be seen and wants one; blank: black on every screen,
    // nothing drawn.
    virtual void draw(double t, bool blank) = 0;
};

}  // namespace dw
