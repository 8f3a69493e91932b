// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// Wayland: wlroots compositors (sway) report each output's power through
// zwlr_output_power_management_v1, KWin through its DPMS protocol. Either tells the mode of every
// output when asked and again at each change; the displays sleep when no output is on. The
// connection is the watcher's own, so it follows outputs that come and go.
#include "desktop/display_power.hpp"

#include "dpms-client-protocol.h"
#include "wlr-output-power-management-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <poll.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

namespace dw {
namespace {

class WaylandPower final : public DisplayPower {
public:
    explicit WaylandPower(wl_display* d) : d_(d) {}
    ~WaylandPower() override {
        for (auto& [id, o] : outputs_) forget(o);
        if (wlr_) zwlr_output_power_manager_v1_destroy(wlr_);
        if (kde_) org_kde_kwin_dpms_manager_destroy(kde_);
        if (registry_) wl_registry_destroy(registry_);
        wl_display_disconnect(d_);
    }

    // False when the compositor offers neither protocol.
    bool start() {
        static const wl_registry_listener listener{&WaylandPower::global, &WaylandPower::global_remove};
        registry_ = wl_display_get_registry(d_);
        wl_registry_add_listener(registry_, &listener, this);
        if (wl_display_roundtrip(d_) < 0 || (!wlr_ && !kde_)) return false;
        for (auto& [id, o] : outputs_) follow(o);
        // The outputs' modes, so the first answer is already right.
        return wl_display_roundtrip(d_) >= 0;
    }

    std::string name() const override {
        return wlr_ ? "the compositor's zwlr_output_power_manager_v1" : "the compositor's org_kde_kwin_dpms_manager";
    }
    int fd() const override { return lost_ ? -1 : wl_display_get_fd(d_); }
    short events() const override {
        if (lost_) return 0;
        return short(POLLIN | (wl_display_flush(d_) < 0 && errno == EAGAIN ? POLLOUT : 0));
    }
    bool asleep() const override {
        if (lost_) return false;
        std::vector<bool> on;
        for (const auto& [id, o] : outputs_)
            if (o.power || o.dpms) on.push_back(o.on);
        return outputs_asleep(on);
    }

    // Never blocks: takes only what the socket already holds. A compositor that went away is the
    // idle source's to report.
    void process() override {
        if (lost_) return;
        while (wl_display_prepare_read(d_) != 0)
            if (wl_display_dispatch_pending(d_) < 0) return lose();
        pollfd p{wl_display_get_fd(d_), POLLIN, 0};
        if (poll(&p, 1, 0) > 0) {
            if (wl_display_read_events(d_) < 0) return lose();
        } else {
            wl_display_cancel_read(d_);
        }
        if (wl_display_dispatch_pending(d_) < 0) lose();
    }

private:
    struct Output {
        WaylandPower* self = nullptr;
        wl_output* output = nullptr;
        zwlr_output_power_v1* power = nullptr;
        org_kde_kwin_dpms* dpms = nullptr;
        bool on = true;
    };

    void lose() { lost_ = true; }

    void follow(Output& o) {
        if (wlr_ && !o.power) {
            static const zwlr_output_power_v1_listener l{&WaylandPower::wlr_mode, &WaylandPower::wlr_failed};
            o.power = zwlr_output_power_manager_v1_get_output_power(wlr_, o.output);
            zwlr_output_power_v1_add_listener(o.power, &l, &o);
        } else if (kde_ && !wlr_ && !o.dpms) {
            static const org_kde_kwin_dpms_listener l{&WaylandPower::kde_supported, &WaylandPower::kde_mode, &WaylandPower::kde_done};
            o.dpms = org_kde_kwin_dpms_manager_get(kde_, o.output);
            org_kde_kwin_dpms_add_listener(o.dpms, &l, &o);
        }
    }
    static void forget(Output& o) {
        if (o.power) zwlr_output_power_v1_destroy(o.power);
        if (o.dpms) org_kde_kwin_dpms_release(o.dpms);
        if (o.output) wl_output_destroy(o.output);
        o = Output{};
    }

    static void global(void* self, wl_registry* r, uint32_t id, const char* iface, uint32_t) {
        auto* p = static_cast<WaylandPower*>(self);
        if (!std::strcmp(iface, wl_output_interface.name)) {
            Output& o = p->outputs_[id];
            o.self = p;
            o.output = static_cast<wl_output*>(wl_registry_bind(r, id, &wl_output_interface, 1));
            // Outputs that come later are followed at once; those of the first round once the
            // protocol is known.
            p->follow(o);
        } else if (!std::strcmp(iface, zwlr_output_power_manager_v1_interface.name)) {
            p->wlr_ = static_cast<zwlr_output_power_manager_v1*>(wl_registry_bind(r, id, &zwlr_output_power_manager_v1_interface, 1));
        } else if (!std::strcmp(iface, org_kde_kwin_dpms_manager_interface.name)) {
            p->kde_ = static_cast<org_kde_kwin_dpms_manager*>(wl_registry_bind(r, id, &org_kde_kwin_dpms_manager_interface, 1));
        }
    }
    static void global_remove(void* self, wl_registry*, uint32_t id) {
        auto* p = static_cast<WaylandPower*>(self);
        if (auto it = p->outputs_.find(id); it != p->outputs_.end()) {
            forget(it->second);
            p->outputs_.erase(it);
        }
    }

    static void wlr_mode(void* o, zwlr_output_power_v1*, uint32_t mode) {
        static_cast<Output*>(o)->on = mode == ZWLR_OUTPUT_POWER_V1_MODE_ON;
    }
    // The output cannot tell (or is going): it no longer counts.
    static void wlr_failed(void* o, zwlr_output_power_v1* power) {
        auto* out = static_cast<Output*>(o);
        zwlr_output_power_v1_destroy(power);
        out->power = nullptr;
        out->on = true;
    }
    static void kde_supported(void*, org_kde_kwin_dpms*, uint32_t) {}
    static void kde_mode(void* o, org_kde_kwin_dpms*, uint32_t mode) {
        static_cast<Output*>(o)->on = mode == ORG_KDE_KWIN_DPMS_MODE_ON;
    }
    static void kde_done(void*, org_kde_kwin_dpms*) {}

    wl_display* d_;
    wl_registry* registry_ = nullptr;
    zwlr_output_power_manager_v1* wlr_ = nullptr;
    org_kde_kwin_dpms_manager* kde_ = nullptr;
    std::map<uint32_t, Output> outputs_;  // by the output's global name; a map keeps each in place
    bool lost_ = false;
};

}  // namespace

std::unique_ptr<DisplayPower> open_wayland_power(std::string& why) {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!name || !*name || ((!runtime || !*runtime) && name[0] != '/')) {
        why = "no Wayland compositor";
        return nullptr;
    }
    wl_display* d = wl_display_connect(nullptr);
    if (!d) {
        why = "no Wayland compositor at " + std::string(name);
        return nullptr;
    }
    auto power = std::make_unique<WaylandPower>(d);
    if (!power->start()) {
        why = "the compositor at " + std::string(name) + " offers no output power protocol";
        return nullptr;
    }
    return power;
}

}  // namespace dw
