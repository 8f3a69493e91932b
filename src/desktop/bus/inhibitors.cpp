// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
#include "desktop/bus/inhibitors.hpp"

#include "base/process.hpp"
#include "desktop/bus/session_bus.hpp"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace dw {
namespace {

constexpr const char* NAME = "org.freedesktop.ScreenSaver";
constexpr const char* SESSION = "org.gnome.SessionManager";
constexpr const char* AGENT = "org.kde.Solid.PowerManagement.PolicyAgent";
// PowerDevil's kind of inhibition that an org.freedesktop.ScreenSaver inhibitor becomes.
constexpr uint32_t CHANGE_SCREEN_SETTINGS = 4;
constexpr const char* DBUS = "org.freedesktop.DBus";
// A client inhibiting over and over without releasing is held to this many cookies in all.
constexpr size_t MAX_COOKIES = 4096;
// GNOME's session manager sends no signal this watcher can rely on: asked this often while the
// saver waits for an inhibitor to go.
constexpr int RECHECK_MS = 2000;
// How often a session bus that went away is looked for again.
constexpr double RECONNECT_S = 1.0;

}  // namespace

uint32_t next_free_cookie(const std::map<uint32_t, std::string>& held, uint32_t from) {
    // After 2^32 calls the counter comes round again: a cookie still held is never handed out twice.
    while (from == 0 || held.count(from)) ++from;
    return from;
}

// The bus side of org.freedesktop.ScreenSaver, where this process serves it.
struct ScreenSaverService {
    static int inhibit(sd_bus_message* m, void* self, sd_bus_error* error) {
        auto* me = static_cast<Inhibitors*>(self);
        const char *app = nullptr, *reason = nullptr;
        if (int r = sd_bus_message_read(m, "ss", &app, &reason); r < 0) return r;
        if (me->cookies_.size() >= MAX_COOKIES)
            return sd_bus_error_set(error, SD_BUS_ERROR_LIMITS_EXCEEDED, "too many inhibitors");
        const uint32_t cookie = next_free_cookie(me->cookies_, me->next_cookie_);
        me->next_cookie_ = cookie + 1;
        me->cookies_[cookie] = sd_bus_message_get_sender(m) ? sd_bus_message_get_sender(m) : "";
        return sd_bus_reply_method_return(m, "u", cookie);
    }

    static int uninhibit(sd_bus_message* m, void* self, sd_bus_error*) {
        auto* me = static_cast<Inhibitors*>(self);
        uint32_t cookie = 0;
        if (int r = sd_bus_message_read(m, "u", &cookie); r < 0) return r;
        // Only the holder may release its cookie.
        const char* sender = sd_bus_message_get_sender(m);
        if (auto it = me->cookies_.find(cookie); it != me->cookies_.end() && sender && it->second == sender) me->cookies_.erase(it);
        return sd_bus_reply_method_return(m, "");
    }

    static int owner_changed(sd_bus_message* m, void* self, sd_bus_error*) {
        // Any client can address this signal to the watcher; only the bus itself knows who left.
        const char* sender = sd_bus_message_get_sender(m);
        if (!sender || std::strcmp(sender, DBUS) != 0) return 0;
        const char *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
        if (sd_bus_message_read(m, "sss", &name, &old_owner, &new_owner) < 0 || !new_owner || *new_owner || !name || name[0] != ':') return 0;
        std::erase_if(static_cast<Inhibitors*>(self)->cookies_, [&](const auto& c) { return c.second == name; });
        return 0;
    }
};

Inhibitors::Inhibitors() { connect(); }

Inhibitors::~Inhibitors() { disconnect(); }

void Inhibitors::connect() {
    if (sd_bus_open_user(&bus_) < 0) {
        bus_ = nullptr;
        return;
    }
    had_bus_ = true;
    if (sd_bus_request_name(bus_, WATCHER_NAME, 0) == -EEXIST) {
        another_watcher_ = true;
        return;
    }
    // Followed before the name is served, so a holder that leaves at once is still seen to go.
    sd_bus_match_signal(bus_, &slots_[2], DBUS, "/org/freedesktop/DBus", DBUS, "NameOwnerChanged", &ScreenSaverService::owner_changed, this);
    static const sd_bus_vtable VTABLE[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Inhibit", "ss", "u", &ScreenSaverService::inhibit, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("UnInhibit", "u", "", &ScreenSaverService::uninhibit, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };
    // Programs call either path.
    sd_bus_add_object_vtable(bus_, &slots_[0], "/org/freedesktop/ScreenSaver", NAME, VTABLE, this);
    sd_bus_add_object_vtable(bus_, &slots_[1], "/ScreenSaver", NAME, VTABLE, this);
    if (sd_bus_request_name(bus_, NAME, 0) >= 0) {
        serving_ = true;
        return;
    }
    for (sd_bus_slot*& s : slots_) s = sd_bus_slot_unref(s);
    gnome_session_ = bus_has_owner(bus_, SESSION);
    if (gnome_session_) return;
    policy_agent_ = bus_has_owner(bus_, AGENT);
    follow_calls();
}

void Inhibitors::follow_calls() {
    calls_.reset();
    const std::string owner = bus_owner(bus_, NAME);
    if (owner.empty()) return;
    calls_ = std::make_unique<InhibitCalls>(owner);
    if (!calls_->ok()) calls_.reset();
}

void Inhibitors::disconnect() {
    for (sd_bus_slot*& s : slots_) s = sd_bus_slot_unref(s);
    if (bus_) bus_ = sd_bus_flush_close_unref(bus_);
    // Every holder was a connection to the bus that went: none of them can release or end now.
    cookies_.clear();
    serving_ = gnome_session_ = policy_agent_ = false;
    calls_.reset();
    retry_at_ = monotonic_seconds() + RECONNECT_S;
}

bool Inhibitors::held() {
    if (serving_) return !cookies_.empty();
    if (calls_) {
        calls_->process();
        if (calls_->held()) return true;
    }
    if (policy_agent_) {
        sd_bus_message* reply = nullptr;
        int inhibited = 0;
        if (sd_bus_call_method(bus_, AGENT, "/org/kde/Solid/PowerManagement/PolicyAgent", AGENT, "HasInhibition", nullptr, &reply, "u",
                               CHANGE_SCREEN_SETTINGS) >= 0)
            sd_bus_message_read(reply, "b", &inhibited);
        sd_bus_message_unref(reply);
        if (inhibited) return true;
    }
    if (!gnome_session_) return false;
    // 8: the session manager's flag for "idle".
    sd_bus_message* reply = nullptr;
    int inhibited = 0;
    if (sd_bus_call_method(bus_, SESSION, "/org/gnome/SessionManager", SESSION, "IsInhibited", nullptr, &reply, "u", 8u) >= 0)
        sd_bus_message_read(reply, "b", &inhibited);
    sd_bus_message_unref(reply);
    return inhibited;
}

std::string Inhibitors::summary() const {
    if (serving_) return ", honouring inhibitors (serving org.freedesktop.ScreenSaver)";
    if (gnome_session_) return ", honouring the GNOME session's inhibitors";
    if (calls_ && policy_agent_)
        return ", honouring inhibitors (asking PowerDevil, and following the calls to the desktop's org.freedesktop.ScreenSaver)";
    if (calls_) return ", honouring inhibitors (following the calls to the desktop's org.freedesktop.ScreenSaver)";
    if (policy_agent_) return ", honouring inhibitors (asking PowerDevil)";
    if (bus_) return "; inhibitors held over the session bus are not honoured: another program serves org.freedesktop.ScreenSaver";
    return "; inhibitors held over a session bus are not honoured: no session bus";
}

int Inhibitors::fd() const { return bus_ ? sd_bus_get_fd(bus_) : -1; }
short Inhibitors::events() const { return bus_ ? short(sd_bus_get_events(bus_)) : 0; }

int Inhibitors::timeout_ms(bool waiting) const {
    if (!bus_) return had_bus_ ? std::max(0, int((retry_at_ - monotonic_seconds()) * 1000) + 1) : -1;
    const int wait = waiting && (gnome_session_ || policy_agent_) ? RECHECK_MS : -1;
    const int bus_wait = bus_wait_ms(bus_);
    return wait < 0 ? bus_wait : bus_wait < 0 ? wait : std::min(wait, bus_wait);
}

void Inhibitors::process() {
    if (!bus_) {
        if (had_bus_ && monotonic_seconds() >= retry_at_) {
            connect();
            if (!bus_) retry_at_ = monotonic_seconds() + RECONNECT_S;
        }
        return;
    }
    int r;
    while ((r = sd_bus_process(bus_, nullptr)) > 0) {
    }
    if (r < 0) {
        disconnect();
        return;
    }
    if (calls_) {
        calls_->process();
        // The desktop's service restarted (or went): its inhibitors went with it.
        if (!calls_->live()) follow_calls();
    }
}

}  // namespace dw
