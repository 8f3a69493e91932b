// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
#include "desktop/x11/x_server_saver.hpp"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/extensions/dpms.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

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

// What the watchers keep on the root window: the user's timeouts, the ones they set in their
// place, and the watchers that hold them (each by a window of its own connection, which the
// server takes away with the connection, however the watcher ended).
constexpr const char* RECORD = "_DUSKWARDEN_SAVER_TIMEOUTS";
constexpr long RECORD_VERSION = 1;

struct Record {
    bool has_saver = false, has_dpms = false;
    int user_saver = 0, set_saver = 0;
    DpmsSettings user_dpms, set_dpms;
    std::vector<Window> holders;
};

// The record, its holders that still exist only; none where there is no record.
std::optional<Record> read_record(Display* dpy, Atom atom) {
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    const Window root = DefaultRootWindow(dpy);
    if (XGetWindowProperty(dpy, root, atom, 0, 4096, False, XA_CARDINAL, &type, &format, &n, &after, &data) != Success || !data) return std::nullopt;
    std::vector<long> v(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + (format == 32 ? n : 0));
    XFree(data);
    if (v.size() < 11 || v[0] != RECORD_VERSION) return std::nullopt;
    Record r;
    r.has_saver = v[1] != 0;
    r.user_saver = int(v[2]);
    r.set_saver = int(v[3]);
    r.has_dpms = v[4] != 0;
    r.user_dpms = {CARD16(v[5]), CARD16(v[6]), CARD16(v[7])};
    r.set_dpms = {CARD16(v[8]), CARD16(v[9]), CARD16(v[10])};
    Window root_back = 0, parent = 0, *kids = nullptr;
    unsigned int count = 0;
    std::vector<Window> live;
    if (XQueryTree(dpy, root, &root_back, &parent, &kids, &count)) {
        live.assign(kids, kids + count);
        XFree(kids);
    }
    for (size_t i = 11; i < v.size(); ++i)
        if (std::find(live.begin(), live.end(), Window(v[i])) != live.end()) r.holders.push_back(Window(v[i]));
    return r;
}

void write_record(Display* dpy, Atom atom, const Record& r) {
    std::vector<long> v = {RECORD_VERSION,   long(r.has_saver),     r.user_saver,          r.set_saver,          long(r.has_dpms),
                           r.user_dpms.standby, r.user_dpms.suspend, r.user_dpms.off,       r.set_dpms.standby,   r.set_dpms.suspend,
                           r.set_dpms.off};
    for (Window w : r.holders) v.push_back(long(w));
    XChangeProperty(dpy, DefaultRootWindow(dpy), atom, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(v.data()), int(v.size()));
}

// The user's values where the server still has what a watcher set, else what it has.
int user_saver(const Record* r, const SaverSettings& now) {
    return r && r->has_saver && now.timeout == r->set_saver ? r->user_saver : now.timeout;
}
DpmsSettings user_dpms(const Record* r, const DpmsSettings& now) {
    return r && r->has_dpms && now == r->set_dpms ? r->user_dpms : now;
}

int earliest_dpms(const DpmsSettings& d) {
    int out = 0;
    for (int t : {int(d.standby), int(d.suspend), int(d.off)})
        if (t > 0 && (out == 0 || t < out)) out = t;
    return out;
}

// Holds the server still while the record is read and written, so two watchers starting or
// ending at once each see the other's record.
class ServerGrab {
public:
    explicit ServerGrab(Display* dpy) : dpy_(dpy) { XGrabServer(dpy_); }
    ~ServerGrab() {
        XUngrabServer(dpy_);
        XSync(dpy_, False);
    }

private:
    Display* dpy_;
};

}  // namespace

struct XServerSaverDelay::Conn {
    Display* dpy = nullptr;
    Atom atom = None;
    Window holder = None;
    double seconds = 0;
    bool saver = false, dpms = false;  // what is put off now
    ~Conn() {
        if (dpy) XCloseDisplay(dpy);
    }

    // Takes the user's values from the record or the server, sets each put off, and writes the
    // record with this watcher among its holders.
    void apply() {
        ServerGrab grab(dpy);
        std::optional<Record> rec = read_record(dpy, atom);
        Record r = rec.value_or(Record{});
        if (std::find(r.holders.begin(), r.holders.end(), holder) == r.holders.end()) r.holders.push_back(holder);
        const SaverSettings now = saver_settings(dpy);
        r.has_saver = true;
        r.user_saver = user_saver(rec ? &*rec : nullptr, now);
        r.set_saver = put_off(r.user_saver, seconds, SAVER_MOST);
        if (r.set_saver != now.timeout) XSetScreenSaver(dpy, r.set_saver, now.interval, now.blanking, now.exposures);
        saver = r.user_saver > 0;
        if (const auto d = dpms_settings(dpy)) {
            r.has_dpms = true;
            r.user_dpms = user_dpms(rec ? &*rec : nullptr, *d);
            r.set_dpms = {CARD16(put_off(r.user_dpms.standby, seconds, DPMS_MOST)), CARD16(put_off(r.user_dpms.suspend, seconds, DPMS_MOST)),
                          CARD16(put_off(r.user_dpms.off, seconds, DPMS_MOST))};
            if (!(r.set_dpms == *d)) DPMSSetTimeouts(dpy, r.set_dpms.standby, r.set_dpms.suspend, r.set_dpms.off);
            dpms = earliest_dpms(r.user_dpms) > 0;
        }
        write_record(dpy, atom, r);
    }

    // The last holder to go gives back each timeout the server still has from a watcher.
    void leave() {
        ServerGrab grab(dpy);
        std::optional<Record> rec = read_record(dpy, atom);
        if (!rec) return;
        std::erase(rec->holders, holder);
        if (!rec->holders.empty()) {
            write_record(dpy, atom, *rec);
            return;
        }
        const SaverSettings now = saver_settings(dpy);
        if (rec->has_saver && now.timeout == rec->set_saver && now.timeout != rec->user_saver)
            XSetScreenSaver(dpy, rec->user_saver, now.interval, now.blanking, now.exposures);
        if (const auto d = dpms_settings(dpy); d && rec->has_dpms && *d == rec->set_dpms && !(*d == rec->user_dpms))
            DPMSSetTimeouts(dpy, rec->user_dpms.standby, rec->user_dpms.suspend, rec->user_dpms.off);
        XDeleteProperty(dpy, DefaultRootWindow(dpy), atom);
    }
};

std::unique_ptr<XServerSaverDelay> XServerSaverDelay::open(double seconds) {
    auto conn = std::make_unique<Conn>();
    conn->dpy = XOpenDisplay(nullptr);
    if (!conn->dpy) return nullptr;
    Display* dpy = conn->dpy;
    conn->atom = XInternAtom(dpy, RECORD, False);
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    conn->holder = XCreateWindow(dpy, DefaultRootWindow(dpy), -1, -1, 1, 1, 0, 0, InputOnly, CopyFromParent, CWOverrideRedirect, &attrs);
    conn->seconds = seconds;
    conn->apply();
    std::unique_ptr<XServerSaverDelay> delay(new XServerSaverDelay);
    delay->conn_ = std::move(conn);
    return delay;
}

XServerSaverDelay::~XServerSaverDelay() { conn_->leave(); }

bool XServerSaverDelay::follow(double seconds) {
    const bool new_delay = seconds != conn_->seconds;
    conn_->seconds = seconds;
    // Only what a user changed (or a new idle time) costs a grab of the server.
    const std::optional<Record> rec = read_record(conn_->dpy, conn_->atom);
    const auto d = dpms_settings(conn_->dpy);
    const bool moved = !rec || saver_settings(conn_->dpy).timeout != rec->set_saver || (d && (!rec->has_dpms || !(*d == rec->set_dpms)));
    if (!moved && !new_delay) return false;
    conn_->apply();
    const std::optional<Record> now = read_record(conn_->dpy, conn_->atom);
    return !rec || !now || rec->user_saver != now->user_saver || !(rec->user_dpms == now->user_dpms);
}

std::string XServerSaverDelay::what() const {
    if (conn_->saver && conn_->dpms) return "the X server's screen saver and DPMS";
    if (conn_->saver) return "the X server's screen saver";
    return conn_->dpms ? "the X server's DPMS" : "";
}

bool x_user_timeouts(XUserTimeouts& out) {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return false;
    const std::optional<Record> rec = read_record(dpy, XInternAtom(dpy, RECORD, False));
    out.saver = std::max(0, user_saver(rec ? &*rec : nullptr, saver_settings(dpy)));
    const auto d = dpms_settings(dpy);
    out.dpms = d ? earliest_dpms(user_dpms(rec ? &*rec : nullptr, *d)) : 0;
    XCloseDisplay(dpy);
    return true;
}

}  // namespace dw
