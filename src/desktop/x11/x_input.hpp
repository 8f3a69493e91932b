// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The saver's hold on X input. Every key pressed anywhere comes to the saver, whichever window
// has the focus, so no key reaches a window hidden behind it even when another program moves the
// focus there; yet the saver never holds the keyboard itself, so a locker started over it (or a
// menu that was open first) grabs the keyboard and the pointer as it would on an idle desktop,
// and gets the keys while it holds them. Without a window manager the focus is given back on
// exit to the window that had it before, should it have moved to the saver.
#pragma once

#include <memory>

namespace dw {

class XInputHold {
public:
    // Remembers the focus and takes the keys; null when the X display cannot be opened.
    static std::unique_ptr<XInputHold> open();
    ~XInputHold();
    XInputHold(const XInputHold&) = delete;
    XInputHold& operator=(const XInputHold&) = delete;

    // The connection the keys come on, for waiting; and whether one was pressed since the last
    // look.
    int fd() const;
    bool key_pressed();
    // The focus back where it was, unless a window manager looks after it.
    void give_back();

private:
    XInputHold() = default;
    struct Conn;
    std::unique_ptr<Conn> conn_;
};

}  // namespace dw
