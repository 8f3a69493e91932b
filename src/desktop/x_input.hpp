// The saver's hold on X input: the keyboard and the pointer grabbed for its windows once they
// are mapped, so no key reaches a window hidden behind them whatever the window manager's
// focus policy; and, where no window manager would, the focus given back on exit to the window
// that had it before.
#pragma once

#include <memory>

struct SDL_Window;

namespace dw {

class XInputHold {
public:
    // Remembers the focus now; null when the X display cannot be opened.
    static std::unique_ptr<XInputHold> open();
    ~XInputHold();
    XInputHold(const XInputHold&) = delete;
    XInputHold& operator=(const XInputHold&) = delete;

    // Grabs the keyboard and the pointer for window; asked every frame, it tries again while
    // another client holds a grab (an open menu) and again for a window made anew.
    void grab(SDL_Window* window);
    // The focus back where it was, unless a window manager looks after it.
    void give_back();

private:
    XInputHold() = default;
    struct Conn;
    std::unique_ptr<Conn> conn_;
};

}  // namespace dw
