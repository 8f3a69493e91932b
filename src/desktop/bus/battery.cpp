// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
#include "desktop/bus/battery.hpp"

#include "desktop/bus/session_bus.hpp"

#include <systemd/sd-bus.h>

#include <cstring>

namespace dw {
namespace {

constexpr const char* UPOWER = "org.freedesktop.UPower";
constexpr const char* PATH = "/org/freedesktop/UPower";
// The first answer is waited for, at most this long, so the first frame knows.
constexpr uint64_t FIRST_ANSWER_US = 500'000;

}  // namespace

// UPower's answers and announcements.
struct UPowerAnswers {
    static int answered(sd_bus_message* m, void* self, sd_bus_error*) {
        auto* b = static_cast<Battery*>(self);
        int value = 0;
        if (sd_bus_message_is_method_error(m, nullptr))
            // UPower left: nothing says the computer runs on its battery.
            b->on_battery_ = false;
        else if (sd_bus_message_read(m, "v", "b", &value) >= 0)
            b->on_battery_ = value;
        b->pending_ = sd_bus_slot_unref(b->pending_);
        return 0;
    }

    static int changed(sd_bus_message* m, void* self, sd_bus_error*) {
        auto* b = static_cast<Battery*>(self);
        const char* iface = nullptr;
        if (sd_bus_message_read(m, "s", &iface) < 0 || !iface || std::strcmp(iface, UPOWER) != 0) return 0;
        const PropertyChange c = property_change(m, "OnBattery", 'b');
        if (c.has_value) b->on_battery_ = c.value;
        if (c.invalidated) b->ask();
        return 0;
    }
};

Battery::Battery(std::chrono::milliseconds reread) : reread_(reread) {
    if (sd_bus_open_system(&bus_) < 0) {
        bus_ = nullptr;
        return;
    }
    // Only UPower's own announcements: the bus resolves the name to its owner for the match.
    sd_bus_match_signal(bus_, &match_, UPOWER, PATH, "org.freedesktop.DBus.Properties", "PropertiesChanged", &UPowerAnswers::changed, this);
    int value = 0;
    sd_bus_set_method_call_timeout(bus_, FIRST_ANSWER_US);
    if (sd_bus_get_property_trivial(bus_, UPOWER, PATH, UPOWER, "OnBattery", nullptr, 'b', &value) >= 0) on_battery_ = value;
    asked_at_ = std::chrono::steady_clock::now();
}

Battery::~Battery() {
    sd_bus_slot_unref(pending_);
    sd_bus_slot_unref(match_);
    if (bus_) sd_bus_flush_close_unref(bus_);
}

int Battery::fd() const { return bus_ ? sd_bus_get_fd(bus_) : -1; }

bool Battery::on_battery() {
    if (!bus_) return false;
    int r;
    while ((r = sd_bus_process(bus_, nullptr)) > 0) {
    }
    if (r < 0) {
        // The system bus went, and UPower with it.
        sd_bus_slot_unref(pending_);
        pending_ = sd_bus_slot_unref(match_);
        bus_ = sd_bus_flush_close_unref(bus_);
        return on_battery_ = false;
    }
    if (std::chrono::steady_clock::now() - asked_at_ >= reread_) ask();
    return on_battery_;
}

void Battery::ask() {
    asked_at_ = std::chrono::steady_clock::now();
    // One question at a time: a UPower slow to answer is not asked again before it does.
    if (pending_) return;
    sd_bus_call_method_async(bus_, &pending_, UPOWER, PATH, "org.freedesktop.DBus.Properties", "Get", &UPowerAnswers::answered, this, "ss", UPOWER,
                             "OnBattery");
}

}  // namespace dw
