// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// X11: the DPMS extension tells the monitors' power level. It sends no event when the level
// changes, so it is asked once a second, which costs the server nothing measurable.
#include "desktop/display_power.hpp"
#include "desktop/x11/x_display.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>


namespace dw {
namespace {

constexpr int ASK_MS = 1000;

class X11Power final : public DisplayPower {
public:
    explicit X11Power(Display* d) : d_(d) { process(); }
    ~X11Power() override { XCloseDisplay(d_); }
    std::string name() const override { return "the X server's DPMS"; }
    int timeout_ms() const override { return ASK_MS; }
    bool asleep() const override { return asleep_; }
    void process() override {
        CARD16 level = DPMSModeOn;
        BOOL enabled = False;
        const bool capable = DPMSCapable(d_);
        if (!DPMSInfo(d_, &level, &enabled)) enabled = False;
        asleep_ = x11_displays_asleep(capable, enabled, level);
    }

private:
    Display* d_;
    bool asleep_ = false;
};

}  // namespace

std::unique_ptr<DisplayPower> open_x11_power(std::string& why) {
    auto has = [](Display* d) {
        int event = 0, error = 0;
        return DPMSQueryExtension(d, &event, &error) != 0;
    };
    Display* d = open_x_display_with("DPMS", has, why);
    return d ? std::make_unique<X11Power>(d) : nullptr;
}

}  // namespace dw
