// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The saver's hold on X input. Every key pressed anywhere comes to the saver, whichever window
// has the focus, so no key reaches a window hidden behind it even when another program moves the
// focus there; yet the saver never holds the keyboard itself, so a locker started over it (or a
// menu that was open first) grabs the keyboard and the pointer as it would on an idle desktop,
// and gets the keys while it holds them. Without a window manager the focus is given back on
// exit to the window that had it before, should it have moved to the saver; and it is given back
// while the saver runs too, so that a saver killed outright leaves it there.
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
    // The same while the saver runs, should SDL have moved the focus to a window of the saver's.
    void keep_focus();
    // True while another client holds the keyboard or the pointer (an open menu, a locker):
    // tried by grabbing them, let go at once.
    bool held_elsewhere();

private:
    XInputHold() = default;
    void restore_focus();
    struct Conn;
    std::unique_ptr<Conn> conn_;
};

// For whoever runs the saver: the X focus now (None where there is no X display), and the focus
// put back to before (or to the pointer, should before be gone) where a saver that died left it
// nowhere and no window manager looks after it.
unsigned long x_focus_now();
void x_mend_focus(unsigned long before);

}  // namespace dw
