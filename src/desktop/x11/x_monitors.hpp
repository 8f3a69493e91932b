// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The monitors of an X display as RandR lays them out: one rectangle per active CRTC.
// SDL reads this layout once, when its video starts, and does not follow a monitor switched on
// or off or given a new mode; this watches for those changes on a connection of its own, so a
// saver can start SDL's video anew when they happen.
#pragma once

#include "raster/image.hpp"

#include <memory>
#include <vector>

namespace dw {

class XMonitors {
public:
    // Null when the display cannot be opened or has no RandR 1.2.
    static std::unique_ptr<XMonitors> open();
    ~XMonitors();
    XMonitors(const XMonitors&) = delete;
    XMonitors& operator=(const XMonitors&) = delete;

    // True once for every batch of RandR changes since the last call; never blocks.
    bool changed();
    // The connection's descriptor, for waiting on its events.
    int fd() const;
    // The active monitors now, without repeats, in the server's order.
    std::vector<Rect> layout();
    // Covers the rectangles with windows of this connection's own that keep what the screen
    // shows (no background of their own), above every other, taking clicks; while SDL's video
    // starts anew its windows are gone for a moment, and nothing behind them must show or get
    // the clicks then. uncover takes them away.
    void cover(const std::vector<Rect>& rects);
    void uncover();
    // True once for clicks on the covers since the last call (seen by changed()).
    bool clicked();

private:
    XMonitors() = default;
    struct Conn;
    std::unique_ptr<Conn> conn_;
};

}  // namespace dw
