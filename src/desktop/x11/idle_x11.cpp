// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// X11: the MIT-SCREEN-SAVER extension counts the milliseconds since the server's last input.
// It sends no event when that count crosses a length, so it is asked, but never more often than
// the count could possibly have reached the length.
#include "desktop/graphics.hpp"
#include "desktop/idle.hpp"
#include "desktop/x11/x_display.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

#include <algorithm>

namespace dw {
namespace {

class X11Idle final : public IdleSource {
public:
    X11Idle(Display* d, uint32_t ms) : d_(d), ms_(ms), info_(XScreenSaverAllocInfo()) {}
    ~X11Idle() override {
        XFree(info_);
        XCloseDisplay(d_);
    }
    std::string name() const override { return "the X server's idle time (MIT-SCREEN-SAVER)"; }
    int fd() const override { return -1; }
    int timeout_ms() const override { return wait_; }

    std::vector<IdleEvent> read() override {
        XScreenSaverQueryInfo(d_, DefaultRootWindow(d_), info_);
        const unsigned long idle = info_->idle;
        std::vector<IdleEvent> out;
        if (!idle_ && idle >= ms_) {
            idle_ = true;
            out.push_back(IdleEvent::Idle);
        } else if (idle_ && idle < ms_ && idle < last_) {
            idle_ = false;
            out.push_back(IdleEvent::Active);
        }
        last_ = idle;
        // Idle: look for input twice a second. Not yet: the count cannot reach the length sooner
        // than the difference; asked once a second all the same, which costs nothing.
        wait_ = idle_ ? 500 : int(std::clamp<unsigned long>(ms_ - idle, 50, 1000));
        return out;
    }

private:
    Display* d_;
    unsigned long ms_;
    XScreenSaverInfo* info_;
    bool idle_ = false;
    unsigned long last_ = 0;
    int wait_ = 0;
};

}  // namespace

std::unique_ptr<IdleSource> open_x11_idle(uint32_t ms, std::string& why) {
    auto has = [](Display* d) {
        int event = 0, error = 0;
        return XScreenSaverQueryExtension(d, &event, &error) != 0;
    };
    Display* d = open_x_display_with("MIT-SCREEN-SAVER", has, why);
    return d ? std::make_unique<X11Idle>(d, ms) : nullptr;
}

}  // namespace dw
