// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The X server's own screen saver and DPMS, put off while the idle watcher runs. Left as they
// are, the server blanks the screen or powers the monitors down at its own timeout (Xorg's is ten
// minutes), so a saver started at or after it would never be seen. Each of the server's
// timeouts is moved back by the watcher's idle time: the server blanks and powers down as long
// after the saver starts as it would have after the last input.
//
// The user's settings always come back. The user's own timeouts, the ones the watchers set and
// the watchers that hold them are kept in a property of the root window, which every watcher
// reads and writes with the server grabbed: a second watcher finds the user's values there rather
// than the first one's, a watcher that crashed leaves them for the next one (its holder window
// went with its connection), and the last watcher to end puts back each timeout that is still
// one a watcher set. Only the timeouts are touched: a user's `xset s noblank` while it watches
// stays, and a timeout the user set meanwhile is the user's new value, put off in turn.
#pragma once

#include <memory>
#include <string>

namespace dw {

class XServerSaverDelay {
public:
    // Null without an X server, or when the server would neither blank nor power down.
    static std::unique_ptr<XServerSaverDelay> open(double seconds);
    // Gives the user's timeouts back unless another watcher still holds them.
    ~XServerSaverDelay();
    XServerSaverDelay(const XServerSaverDelay&) = delete;
    XServerSaverDelay& operator=(const XServerSaverDelay&) = delete;

    // What was put off, for the watcher's line: "the X server's screen saver and DPMS".
    std::string what() const;
    // A timeout someone set while the watcher runs is taken as the user's new one and put off
    // in turn, by seconds (the watcher's idle time, which may have changed too); asked now and
    // then. True when the user's timeouts changed.
    bool follow(double seconds);

private:
    XServerSaverDelay() = default;
    struct Conn;
    std::unique_ptr<Conn> conn_;
};

// The user's own timeouts, in seconds (0: none): the screen saver's and DPMS's earliest; the
// ones a running watcher keeps where one has put them off. False without an X server.
struct XUserTimeouts {
    int saver = 0, dpms = 0;
};
bool x_user_timeouts(XUserTimeouts& out);

// A timeout in seconds moved back by delay, within what the server can hold; 0 (never) stays.
int put_off(int timeout, double delay, int most);

}  // namespace dw
