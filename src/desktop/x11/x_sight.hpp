// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// Whether an X server lets anyone see the saver's windows: not while a window is fully covered
// (a locker over it), while the server's own screen saver is on, or while DPMS has the monitors
// in standby, suspend or off. Followed on a connection of its own; the screen saver and
// visibility by their events, DPMS (which sends none) asked about once a second.
#pragma once

#include <map>
#include <memory>

namespace dw {

// What the server says, for one window.
struct XServerView {
    bool covered = false;          // VisibilityNotify said fully obscured
    bool saver_on = false;         // the server's own screen saver (blanking or its pattern) shows
    bool displays_asleep = false;  // DPMS has the monitors in standby, suspend or off
};

bool seen_on_x(const XServerView& v);
// Whether the server's screen saver, on or off and of the given kind (MIT-SCREEN-SAVER's
// Blanked, Internal or External), draws over every window.
bool server_draws_saver(bool on, int kind);

class XSight {
public:
    // Null when the display cannot be opened.
    static std::unique_ptr<XSight> open();
    ~XSight();
    XSight(const XSight&) = delete;
    XSight& operator=(const XSight&) = delete;

    // Follows the visibility of one of the saver's windows (an X window id), or stops.
    void watch(unsigned long window);
    void forget(unsigned long window);
    // Reads what came; asks about DPMS when a second has passed.
    void process(double now);
    bool seen(unsigned long window) const;
    // For waiting: the connection's descriptor, and how long until DPMS is asked again (-1:
    // never).
    int fd() const;
    int timeout_ms(double now) const;

private:
    XSight() = default;
    void read_events();
    struct Conn;
    std::unique_ptr<Conn> conn_;
    std::map<unsigned long, bool> covered_;
    bool saver_on_ = false;
    bool displays_asleep_ = false;
    double dpms_at_ = -1;  // when DPMS was last asked
};

}  // namespace dw
