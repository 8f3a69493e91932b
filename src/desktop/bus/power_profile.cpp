// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
#include "desktop/bus/power_profile.hpp"

#include <systemd/sd-bus.h>

#include <cstdlib>
#include <cstring>

namespace dw {
namespace {

// The daemon's names, newest first; both are served by the versions that have the new one.
struct Service {
    const char* name;
    const char* path;
};
constexpr Service SERVICES[2] = {
    {"org.freedesktop.UPower.PowerProfiles", "/org/freedesktop/UPower/PowerProfiles"},
    {"net.hadess.PowerProfiles", "/net/hadess/PowerProfiles"},
};
constexpr uint64_t FIRST_ANSWER_US = 500'000;

}  // namespace

// Both handlers run from the sd_bus_process() loop in power_saver(), with the PowerProfile passed
// as self; the struct is its friend, so they can write the private fields.
struct ProfileAnswers {
    static int answered(sd_bus_message* m, void* self, sd_bus_error*) {
        auto* p = static_cast<PowerProfile*>(self);
        const char* value = nullptr;
        if (sd_bus_message_is_method_error(m, nullptr)) {
            // Gone, or never there under this name: the other name is asked next time.
            p->profile_.clear();
            // Flips between the two entries of SERVICES: 1 - 0 is 1 and 1 - 1 is 0.
            p->service_ = 1 - p->service_;
        } else if (sd_bus_message_read(m, "v", "s", &value) >= 0 && value) {
            p->profile_ = value;
        }
        // Unref returns null, which marks the question as answered; while pending_ is set, ask()
        // sends no other.
        p->pending_ = sd_bus_slot_unref(p->pending_);
        return 0;
    }

    static int changed(sd_bus_message* m, void* self, sd_bus_error*) {
        auto* p = static_cast<PowerProfile*>(self);
        const char* iface = nullptr;
        if (sd_bus_message_read(m, "s", &iface) < 0 || !iface) return 0;
        // The interface gives the index into SERVICES; a new value stores it in service_, so ask()
        // then uses the name that announced it.
        const int service = std::strcmp(iface, SERVICES[0].name) == 0 ? 0 : std::strcmp(iface, SERVICES[1].name) == 0 ? 1 : -1;
        if (service < 0) return 0;
        if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) return 0;
        while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
            const char* key = nullptr;
            const char* value = nullptr;
            if (sd_bus_message_read(m, "s", &key) >= 0 && key && std::strcmp(key, "ActiveProfile") == 0 &&
                sd_bus_message_read(m, "v", "s", &value) >= 0 && value) {
                p->profile_ = value;
                p->service_ = service;
            } else {
                // The variant has to be consumed before the entry can be left, also for a key of
                // no interest here.
                sd_bus_message_skip(m, "v");
            }
            sd_bus_message_exit_container(m);
        }
        sd_bus_message_exit_container(m);
        if (sd_bus_message_enter_container(m, 'a', "s") >= 0) {
            const char* invalidated = nullptr;
            while (sd_bus_message_read(m, "s", &invalidated) > 0)
                if (invalidated && std::strcmp(invalidated, "ActiveProfile") == 0) p->ask();
        }
        return 0;
    }
};

// The matches are set before the first read, so a change that falls in between waits on the
// connection until power_saver() processes it.
PowerProfile::PowerProfile(std::chrono::milliseconds reread) : reread_(reread) {
    if (sd_bus_open_system(&bus_) < 0) {
        bus_ = nullptr;
        return;
    }
    // Only the daemon's own announcements: the bus resolves each name to its owner for the match.
    for (int i = 0; i < 2; ++i)
        sd_bus_match_signal(bus_, &matches_[i], SERVICES[i].name, SERVICES[i].path, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                            &ProfileAnswers::changed, this);
    sd_bus_set_method_call_timeout(bus_, FIRST_ANSWER_US);
    // Stops at the first name that answers. If neither does, profile_ stays empty and service_
    // stays 0, where the first reread starts.
    for (int i = 0; i < 2; ++i) {
        char* value = nullptr;
        if (sd_bus_get_property_string(bus_, SERVICES[i].name, SERVICES[i].path, SERVICES[i].name, "ActiveProfile", nullptr, &value) >= 0) {
            profile_ = value ? value : "";
            free(value);
            service_ = i;
            break;
        }
    }
    asked_at_ = std::chrono::steady_clock::now();
}

PowerProfile::~PowerProfile() {
    sd_bus_slot_unref(pending_);
    for (auto* m : matches_) sd_bus_slot_unref(m);
    if (bus_) sd_bus_flush_close_unref(bus_);
}

bool PowerProfile::power_saver() {
    if (!bus_) return false;
    int r;
    // Runs the handlers for what has arrived, without blocking, so profile_ is up to date with it
    // before the comparison below.
    while ((r = sd_bus_process(bus_, nullptr)) > 0) {
    }
    if (r < 0) {
        // The system bus went, and the daemon with it.
        pending_ = sd_bus_slot_unref(pending_);
        // By reference, so the array entries become null and the destructor has nothing left to
        // release.
        for (auto*& m : matches_) m = sd_bus_slot_unref(m);
        bus_ = sd_bus_flush_close_unref(bus_);
        profile_.clear();
        return false;
    }
    // The answer is taken by a later call; this one still reports the profile known so far.
    if (std::chrono::steady_clock::now() - asked_at_ >= reread_) ask();
    return profile_ == "power-saver";
}

void PowerProfile::ask() {
    // Set even while a question is still out, so the next try comes a full reread_ later and not
    // on the next call.
    asked_at_ = std::chrono::steady_clock::now();
    if (pending_ || !bus_) return;
    const Service& s = SERVICES[service_];
    sd_bus_call_method_async(bus_, &pending_, s.name, s.path, "org.freedesktop.DBus.Properties", "Get", &ProfileAnswers::answered, this, "ss",
                             s.name, "ActiveProfile");
}

}  // namespace dw
