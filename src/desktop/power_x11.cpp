// X11: the DPMS extension tells the monitors' power level. It sends no event when the level
// changes, so it is asked once a second, which costs the server nothing measurable.
#include "desktop/display_power.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>

#include <cstdlib>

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
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) {
        why = "no X display (DISPLAY is not set)";
        return nullptr;
    }
    Display* d = XOpenDisplay(name);
    if (!d) {
        why = "no X display " + std::string(name);
        return nullptr;
    }
    int event = 0, error = 0;
    if (!DPMSQueryExtension(d, &event, &error)) {
        XCloseDisplay(d);
        why = "the X display " + std::string(name) + " has no DPMS extension";
        return nullptr;
    }
    return std::make_unique<X11Power>(d);
}

}  // namespace dw
