// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// GNOME: mutter offers no Wayland idle protocol, but an idle monitor on the session bus. A watch
// fires only for the connection that added it, so the connection lives as long as the source.
// Only the monitor itself is believed: its signals are taken from the name's owner alone, and a
// monitor that restarts (GNOME Shell restarted on X11, or after a crash) gets its watches again.
#include "desktop/graphics.hpp"
#include "desktop/idle.hpp"
#include "base/process.hpp"
#include "desktop/bus/session_bus.hpp"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace dw {
namespace {

constexpr const char* MONITOR = "org.gnome.Mutter.IdleMonitor";
constexpr const char* CORE = "/org/gnome/Mutter/IdleMonitor/Core";
constexpr const char* DBUS = "org.freedesktop.DBus";
// How long a monitor that left the bus may take to come back before the watcher gives up.
constexpr double MONITOR_GRACE_S = 20;

class MutterIdle final : public IdleSource {
public:
    explicit MutterIdle(sd_bus* bus) : bus_(bus) {}
    ~MutterIdle() override {
        sd_bus_slot_unref(fired_match_);
        sd_bus_slot_unref(owner_match_);
        sd_bus_flush_close_unref(bus_);
    }

    // The reason it cannot watch, or empty.
    std::string start(uint32_t ms) {
        ms_ = ms;
        // Followed before the owner is asked, so a restart in between is not missed.
        const std::string rule = std::string("type='signal',sender='") + DBUS + "',path='/org/freedesktop/DBus',interface='" + DBUS +
                                 "',member='NameOwnerChanged',arg0='" + MONITOR + "'";
        if (sd_bus_add_match(bus_, &owner_match_, rule.c_str(), &MutterIdle::owner_changed, this) < 0 ||
            sd_bus_match_signal(bus_, &fired_match_, nullptr, CORE, MONITOR, "WatchFired", &MutterIdle::fired, this) < 0)
            return "cannot follow GNOME's idle monitor";
        owner_ = bus_owner(bus_, MONITOR);
        if (owner_.empty()) return "no GNOME idle monitor on the session bus";
        sd_bus_error err = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        const int r = sd_bus_call_method(bus_, owner_.c_str(), CORE, MONITOR, "AddIdleWatch", &err, &reply, "t", uint64_t(ms));
        const bool ok = r >= 0 && sd_bus_message_read(reply, "u", &idle_watch_) >= 0;
        const std::string why = ok ? "" : std::string("GNOME's idle monitor refused a watch: ") + (err.message ? err.message : std::strerror(-r));
        sd_bus_error_free(&err);
        sd_bus_message_unref(reply);
        return why;
    }

    std::string name() const override { return "GNOME's idle monitor (org.gnome.Mutter.IdleMonitor)"; }
    int fd() const override { return sd_bus_get_fd(bus_); }
    short events() const override { return short(sd_bus_get_events(bus_)); }
    int timeout_ms() const override {
        const int bus_wait = bus_wait_ms(bus_);
        if (!owner_.empty()) return bus_wait;
        const int grace = std::max(0, int(std::ceil((gone_at_ + MONITOR_GRACE_S - monotonic_seconds()) * 1000)));
        return bus_wait < 0 ? grace : std::min(bus_wait, grace);
    }

    std::vector<IdleEvent> read() override {
        int r;
        while ((r = sd_bus_process(bus_, nullptr)) > 0) {
        }
        if (r < 0) throw Failure("lost the display");
        if (owner_.empty() && monotonic_seconds() >= gone_at_ + MONITOR_GRACE_S)
            throw Failure("GNOME's idle monitor left the session bus and did not come back");
        return std::move(events_);
    }

private:
    void push(IdleEvent e) {
        idle_ = e == IdleEvent::Idle;
        events_.push_back(e);
    }

    // Watches are asked of the owner's unique name, so a reply or a signal can be told apart
    // from one of a monitor that came before.
    void add_watch(const char* method, sd_bus_message_handler_t done) {
        if (owner_.empty()) return;
        if (std::strcmp(method, "AddIdleWatch") == 0)
            sd_bus_call_method_async(bus_, nullptr, owner_.c_str(), CORE, MONITOR, method, done, this, "t", uint64_t(ms_));
        else
            sd_bus_call_method_async(bus_, nullptr, owner_.c_str(), CORE, MONITOR, method, done, this, "");
    }

    static int fired(sd_bus_message* m, void* self, sd_bus_error*) {
        auto* w = static_cast<MutterIdle*>(self);
        const char* sender = sd_bus_message_get_sender(m);
        if (!sender || w->owner_ != sender) return 0;
        uint32_t id = 0;
        if (sd_bus_message_read(m, "u", &id) < 0) return 0;
        if (id == w->idle_watch_ && id != 0) {
            w->push(IdleEvent::Idle);
            // One-shot: it fires at the next input and is gone.
            w->add_watch("AddUserActiveWatch", &MutterIdle::active_added);
        } else if (id == w->active_watch_ && id != 0) {
            w->active_watch_ = 0;
            w->push(IdleEvent::Active);
        }
        return 0;
    }

    static int owner_changed(sd_bus_message* m, void* self, sd_bus_error*) {
        auto* w = static_cast<MutterIdle*>(self);
        const std::optional<std::string> new_owner = name_owner_change(m, MONITOR);
        if (!new_owner || w->owner_ == *new_owner) return 0;
        w->owner_ = *new_owner;
        w->idle_watch_ = w->active_watch_ = 0;
        if (w->owner_.empty()) {
            w->gone_at_ = monotonic_seconds();
            return 0;
        }
        // The new monitor knows none of the old watches.
        w->add_watch("AddIdleWatch", &MutterIdle::idle_added);
        if (w->idle_) w->add_watch("AddUserActiveWatch", &MutterIdle::active_added);
        return 0;
    }

    static int idle_added(sd_bus_message* m, void* self, sd_bus_error*) {
        if (!sd_bus_message_is_method_error(m, nullptr)) sd_bus_message_read(m, "u", &static_cast<MutterIdle*>(self)->idle_watch_);
        return 0;
    }
    static int active_added(sd_bus_message* m, void* self, sd_bus_error*) {
        if (!sd_bus_message_is_method_error(m, nullptr)) sd_bus_message_read(m, "u", &static_cast<MutterIdle*>(self)->active_watch_);
        return 0;
    }

    sd_bus* bus_;
    sd_bus_slot* owner_match_ = nullptr;
    sd_bus_slot* fired_match_ = nullptr;
    uint32_t ms_ = 0;
    std::string owner_;   // the monitor's unique name; empty while it is gone
    double gone_at_ = 0;  // when it went
    bool idle_ = false;   // the last event told was Idle
    uint32_t idle_watch_ = 0, active_watch_ = 0;
    std::vector<IdleEvent> events_;
};

}  // namespace

std::unique_ptr<IdleSource> open_mutter_idle(uint32_t ms, std::string& why) {
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) {
        why = "no session bus";
        return nullptr;
    }
    auto source = std::make_unique<MutterIdle>(bus);
    why = source->start(ms);
    if (!why.empty()) return nullptr;
    return source;
}

}  // namespace dw
