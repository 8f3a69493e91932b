#include "platform/inhibitors.hpp"

#include "platform/session_bus.hpp"

#include <systemd/sd-bus.h>

#include <algorithm>

namespace dw {
namespace {

constexpr const char* NAME = "org.freedesktop.ScreenSaver";
constexpr const char* SESSION = "org.gnome.SessionManager";
// A client inhibiting over and over without releasing is held to this many cookies in all.
constexpr size_t MAX_COOKIES = 4096;
// GNOME's session manager sends no signal this watcher can rely on: asked this often while the
// saver waits for an inhibitor to go.
constexpr int RECHECK_MS = 2000;

}  // namespace

// The bus side of org.freedesktop.ScreenSaver, where this process serves it.
struct ScreenSaverService {
    static int inhibit(sd_bus_message* m, void* self, sd_bus_error* error) {
        auto* me = static_cast<Inhibitors*>(self);
        const char *app = nullptr, *reason = nullptr;
        if (int r = sd_bus_message_read(m, "ss", &app, &reason); r < 0) return r;
        if (me->cookies_.size() >= MAX_COOKIES)
            return sd_bus_error_set(error, SD_BUS_ERROR_LIMITS_EXCEEDED, "too many inhibitors");
        const uint32_t cookie = me->next_cookie_++;
        if (me->next_cookie_ == 0) me->next_cookie_ = 1;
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
        const char *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
        if (sd_bus_message_read(m, "sss", &name, &old_owner, &new_owner) < 0 || !new_owner || *new_owner || !name || name[0] != ':') return 0;
        std::erase_if(static_cast<Inhibitors*>(self)->cookies_, [&](const auto& c) { return c.second == name; });
        return 0;
    }
};


Inhibitors::Inhibitors() {
    if (sd_bus_open_user(&bus_) < 0) {
        bus_ = nullptr;
        return;
    }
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
        // A program that ends or crashes without releasing its inhibitor releases it here.
        sd_bus_match_signal(bus_, &slots_[2], "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameOwnerChanged",
                            &ScreenSaverService::owner_changed, this);
    } else {
        slots_[0] = sd_bus_slot_unref(slots_[0]);
        slots_[1] = sd_bus_slot_unref(slots_[1]);
        gnome_session_ = bus_has_owner(bus_, SESSION);
    }
}

Inhibitors::~Inhibitors() {
    for (sd_bus_slot*& s : slots_) s = sd_bus_slot_unref(s);
    if (bus_) sd_bus_flush_close_unref(bus_);
}

bool Inhibitors::held() {
    if (serving_) return !cookies_.empty();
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
    return "";
}

int Inhibitors::fd() const { return bus_ ? sd_bus_get_fd(bus_) : -1; }
short Inhibitors::events() const { return bus_ ? short(sd_bus_get_events(bus_)) : 0; }

int Inhibitors::timeout_ms(bool waiting) const {
    const int wait = waiting && gnome_session_ ? RECHECK_MS : -1;
    const int bus_wait = bus_ ? bus_wait_ms(bus_) : -1;
    return wait < 0 ? bus_wait : bus_wait < 0 ? wait : std::min(wait, bus_wait);
}

void Inhibitors::process() {
    // A bus that broke leaves nothing to honour; the idle source notices a desktop that ended.
    while (bus_ && sd_bus_process(bus_, nullptr) > 0) {
    }
}

}  // namespace dw
