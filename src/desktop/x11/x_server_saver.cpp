#include "desktop/x11/x_server_saver.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace dw {

int put_off(int timeout, double delay, int most) {
    if (timeout <= 0) return timeout;
    return int(std::min<double>(most, timeout + std::ceil(delay)));
}

namespace {

// The protocol holds the screen saver's timeout in 16 signed bits, DPMS's in 16 unsigned ones.
constexpr int SAVER_MOST = 32767, DPMS_MOST = 65535;

struct SaverSettings {
    int timeout = 0, interval = 0, blanking = 0, exposures = 0;
    bool operator==(const SaverSettings&) const = default;
};
struct DpmsSettings {
    CARD16 standby = 0, suspend = 0, off = 0;
    bool operator==(const DpmsSettings&) const = default;
};

SaverSettings saver_settings(Display* dpy) {
    SaverSettings s;
    XGetScreenSaver(dpy, &s.timeout, &s.interval, &s.blanking, &s.exposures);
    return s;
}

// DPMS's timeouts, where DPMS is there and switched on.
std::optional<DpmsSettings> dpms_settings(Display* dpy) {
    int event = 0, error = 0;
    if (!DPMSQueryExtension(dpy, &event, &error) || !DPMSCapable(dpy)) return std::nullopt;
    CARD16 level = 0;
    BOOL enabled = False;
    if (!DPMSInfo(dpy, &level, &enabled) || !enabled) return std::nullopt;
    DpmsSettings d;
    DPMSGetTimeouts(dpy, &d.standby, &d.suspend, &d.off);
    return d;
}

}  // namespace

struct XServerSaverDelay::Conn {
    Display* dpy = nullptr;
    std::optional<std::pair<SaverSettings, SaverSettings>> saver;  // the user's, and the watcher's
    std::optional<std::pair<DpmsSettings, DpmsSettings>> dpms;
    ~Conn() {
        if (dpy) XCloseDisplay(dpy);
    }
};

std::unique_ptr<XServerSaverDelay> XServerSaverDelay::open(double seconds) {
    auto conn = std::make_unique<Conn>();
    conn->dpy = XOpenDisplay(nullptr);
    if (!conn->dpy) return nullptr;
    Display* dpy = conn->dpy;
    const SaverSettings user = saver_settings(dpy);
    if (user.timeout > 0) {
        SaverSettings later = user;
        later.timeout = put_off(user.timeout, seconds, SAVER_MOST);
        XSetScreenSaver(dpy, later.timeout, later.interval, later.blanking, later.exposures);
        conn->saver.emplace(user, later);
    }
    if (const auto d = dpms_settings(dpy); d && (d->standby || d->suspend || d->off)) {
        const DpmsSettings later{CARD16(put_off(d->standby, seconds, DPMS_MOST)), CARD16(put_off(d->suspend, seconds, DPMS_MOST)),
                                 CARD16(put_off(d->off, seconds, DPMS_MOST))};
        DPMSSetTimeouts(dpy, later.standby, later.suspend, later.off);
        conn->dpms.emplace(*d, later);
    }
    if (!conn->saver && !conn->dpms) return nullptr;
    XSync(dpy, False);
    std::unique_ptr<XServerSaverDelay> delay(new XServerSaverDelay);
    delay->conn_ = std::move(conn);
    return delay;
}

XServerSaverDelay::~XServerSaverDelay() {
    Display* dpy = conn_->dpy;
    if (conn_->saver && saver_settings(dpy) == conn_->saver->second) {
        const SaverSettings& user = conn_->saver->first;
        XSetScreenSaver(dpy, user.timeout, user.interval, user.blanking, user.exposures);
    }
    if (conn_->dpms && dpms_settings(dpy) == conn_->dpms->second) {
        const DpmsSettings& user = conn_->dpms->first;
        DPMSSetTimeouts(dpy, user.standby, user.suspend, user.off);
    }
    XSync(dpy, False);
}

std::string XServerSaverDelay::what() const {
    if (conn_->saver && conn_->dpms) return "the X server's screen saver and DPMS";
    return conn_->saver ? "the X server's screen saver" : "the X server's DPMS";
}

}  // namespace dw
