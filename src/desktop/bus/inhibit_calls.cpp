// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
#include "desktop/bus/inhibit_calls.hpp"

#include <cstdlib>
#include <cstring>

namespace dw {
namespace {

// Turns a private bus connection into a monitor and works out from the messages it sees which
// Inhibit calls still hold. The constructor sets the monitor up, and on failure leaves bus_ null,
// which the other methods check. After that process() must be called to drain the connection: it
// hands each message through seen() to take(), which pairs calls with answers in asked_ and
// answered_ and keeps the outcome in held_.
constexpr const char* NAME = "org.freedesktop.ScreenSaver";
constexpr const char* DBUS = "org.freedesktop.DBus";
// Calls awaiting their answer are forgotten past this many (an answer never sent).
constexpr size_t MOST_ASKED = 256;
// And inhibitors past this many: a client inhibiting over and over without releasing.
constexpr size_t MOST_HELD = 4096;

// An empty variable counts as unset. XDG_RUNTIME_DIR=/run/user/1000 gives
// unix:path=/run/user/1000/bus; with neither variable the result is empty, which the constructor
// takes as no bus.
std::string session_address() {
    const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (a && *a) return a;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime && *runtime ? std::string("unix:path=") + runtime + "/bus" : std::string();
}

// Null equals nothing, not even null, so a message without a destination can be passed straight
// in.
bool is(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }

}  // namespace

InhibitCalls::InhibitCalls(const std::string& owner) : owner_(owner) {
    const std::string address = session_address();
    if (address.empty() || sd_bus_new(&bus_) < 0) {
        bus_ = nullptr;
        return;
    }
    // Both settings have to be made before sd_bus_start, which refuses them afterwards.
    sd_bus_set_monitor(bus_, 1);
    sd_bus_set_bus_client(bus_, 1);
    sd_bus_message* call = nullptr;
    // A method return carries no interface or member to match on, so the third rule lets in every
    // answer the owner sends and take() has to sort them.
    const std::string rules[] = {
        std::string("type='method_call',interface='") + NAME + "',member='Inhibit'",
        std::string("type='method_call',interface='") + NAME + "',member='UnInhibit'",
        "type='method_return',sender='" + owner_ + "'",
        std::string("type='signal',sender='") + DBUS + "',interface='" + DBUS + "',member='NameOwnerChanged'",
    };
    bool ok = sd_bus_set_address(bus_, address.c_str()) >= 0 && sd_bus_start(bus_) >= 0 &&
              sd_bus_message_new_method_call(bus_, &call, DBUS, "/org/freedesktop/DBus", "org.freedesktop.DBus.Monitoring", "BecomeMonitor") >= 0 &&
              sd_bus_message_open_container(call, 'a', "s") >= 0;
    for (const auto& r : rules) ok = ok && sd_bus_message_append(call, "s", r.c_str()) >= 0;
    // The timeout is in microseconds: the constructor waits two seconds at most for this answer.
    ok = ok && sd_bus_message_close_container(call) >= 0 && sd_bus_message_append(call, "u", 0u) >= 0 &&
         sd_bus_call(bus_, call, 2'000'000, nullptr, nullptr) >= 0 && sd_bus_add_filter(bus_, nullptr, &InhibitCalls::seen, this) >= 0;
    sd_bus_message_unref(call);
    if (!ok) bus_ = sd_bus_flush_close_unref(bus_);
}

InhibitCalls::~InhibitCalls() {
    if (bus_) sd_bus_flush_close_unref(bus_);
}

int InhibitCalls::fd() const { return bus_ ? sd_bus_get_fd(bus_) : -1; }
short InhibitCalls::events() const { return bus_ ? short(sd_bus_get_events(bus_)) : 0; }

void InhibitCalls::process() {
    if (!bus_) return;
    int r;
    // Each call handles at most one message, and those already read into sd-bus's queue would not
    // make the descriptor readable again, so the loop runs until nothing is left.
    while ((r = sd_bus_process(bus_, nullptr)) > 0) {
    }
    if (r < 0) {
        bus_ = sd_bus_flush_close_unref(bus_);
        // Without the connection no release could be seen any more, so nothing may stay held.
        held_.clear();
    }
}

int InhibitCalls::seen(sd_bus_message* m, void* self, sd_bus_error*) {
    static_cast<InhibitCalls*>(self)->take(m);
    // Taken: nothing else may handle it, since a monitor that sends anything (an answer to a call
    // it saw) is put off the bus.
    return 1;
}

void InhibitCalls::take(sd_bus_message* m) {
    uint8_t type = 0;
    sd_bus_message_get_type(m, &type);
    const char* sender = sd_bus_message_get_sender(m);
    if (!sender) return;
    if (type == SD_BUS_MESSAGE_METHOD_CALL) {
        const char* to = sd_bus_message_get_destination(m);
        // Clients may address the service by its well-known name or by its owner's unique name.
        if (!is(to, NAME) && !is(to, owner_.c_str())) return;
        uint64_t serial = 0;
        if (sd_bus_message_is_method_call(m, NAME, "Inhibit") && sd_bus_message_get_cookie(m, &serial) >= 0) {
            // The bus may pass on the answer before the call.
            if (const auto it = answered_.find({sender, serial}); it != answered_.end()) {
                if (held_.size() < MOST_HELD) held_[{sender, it->second}] = true;
                answered_.erase(it);
                return;
            }
            if (asked_.size() >= MOST_ASKED) asked_.clear();
            asked_[{sender, serial}] = true;
        } else if (sd_bus_message_is_method_call(m, NAME, "UnInhibit")) {
            uint32_t cookie = 0;
            // The sender is part of the key, so a client giving another's cookie releases nothing.
            if (sd_bus_message_read(m, "u", &cookie) >= 0) held_.erase({sender, cookie});
        }
    } else if (type == SD_BUS_MESSAGE_METHOD_RETURN) {
        // The answer to an Inhibit: from the owner itself, to the caller, with the cookie.
        uint64_t reply_to = 0;
        const char* to = sd_bus_message_get_destination(m);
        if (!is(sender, owner_.c_str()) || !to || sd_bus_message_get_reply_cookie(m, &reply_to) < 0) return;
        uint32_t cookie = 0;
        if (!sd_bus_message_has_signature(m, "u") || sd_bus_message_read(m, "u", &cookie) < 0) return;
        // If :1.50 sent Inhibit with serial 7, asked_ has {:1.50, 7}; an answer to :1.50 for
        // serial 7 carrying cookie 3 moves it to held_ as {:1.50, 3}.
        const auto it = asked_.find({to, reply_to});
        if (it == asked_.end()) {
            if (answered_.size() >= MOST_ASKED) answered_.clear();
            answered_[{to, reply_to}] = cookie;
            return;
        }
        asked_.erase(it);
        if (held_.size() < MOST_HELD) held_[{to, cookie}] = true;
    } else if (type == SD_BUS_MESSAGE_SIGNAL && is(sender, DBUS) && sd_bus_message_is_signal(m, DBUS, "NameOwnerChanged")) {
        const char *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
        if (sd_bus_message_read(m, "sss", &name, &old_owner, &new_owner) < 0 || !name || !new_owner) return;
        // owner_gone_ is never reset: live() stays false and Inhibitors makes a new object for the
        // next owner.
        if (is(name, NAME) && owner_ != new_owner) {
            owner_gone_ = true;
            held_.clear();
        }
        // A unique name with no new owner means that connection left the bus, so whatever it held
        // or was waiting for ends.
        if (name[0] == ':' && !*new_owner) {
            std::erase_if(held_, [&](const auto& h) { return h.first.first == name; });
            std::erase_if(asked_, [&](const auto& a) { return a.first.first == name; });
            std::erase_if(answered_, [&](const auto& a) { return a.first.first == name; });
            if (owner_ == name) {
                owner_gone_ = true;
                held_.clear();
            }
        }
    }
}

}  // namespace dw
