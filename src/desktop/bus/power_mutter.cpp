// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// GNOME: mutter tells its displays' power on the session bus, as the PowerSaveMode property of
// its display configuration (0 on; 1 to 3 standby, suspend, off), and announces each
// change with PropertiesChanged. As for the idle monitor, only the name's owner is believed,
// and a mutter that restarts is asked again; one that is gone leaves the displays awake.
#include "desktop/display_power.hpp"
#include "desktop/bus/session_bus.hpp"

#include <systemd/sd-bus.h>

#include <cstring>

namespace dw {
namespace {

constexpr const char* CONFIG = "org.gnome.Mutter.DisplayConfig";
constexpr const char* PATH = "/org/gnome/Mutter/DisplayConfig";
constexpr const char* PROPERTIES = "org.freedesktop.DBus.Properties";
constexpr const char* DBUS = "org.freedesktop.DBus";
constexpr const char* MODE = "PowerSaveMode";

class MutterPower final : public DisplayPower {
public:
    explicit MutterPower(sd_bus* bus) : bus_(bus) {}
    ~MutterPower() override {
        sd_bus_slot_unref(asked_);
        sd_bus_slot_unref(changed_match_);
        sd_bus_slot_unref(owner_match_);
        sd_bus_flush_close_unref(bus_);
    }

    // The reason it cannot follow the displays, or empty.
    std::string start() {
        // Followed before the owner is asked, so a restart in between is not missed.
        const std::string rule = std::string("type='signal',sender='") + DBUS + "',path='/org/freedesktop/DBus',interface='" + DBUS +
                                 "',member='NameOwnerChanged',arg0='" + CONFIG + "'";
        if (sd_bus_add_match(bus_, &owner_match_, rule.c_str(), &MutterPower::owner_changed, this) < 0 ||
            sd_bus_match_signal(bus_, &changed_match_, nullptr, PATH, PROPERTIES, "PropertiesChanged", &MutterPower::changed, this) < 0)
            return "cannot follow GNOME's display configuration";
        owner_ = bus_owner(bus_, CONFIG);
        if (owner_.empty()) return "no GNOME display configuration on the session bus";
        ask();
        return "";
    }

    std::string name() const override { return "GNOME's display configuration (org.gnome.Mutter.DisplayConfig)"; }
    int fd() const override { return sd_bus_get_fd(bus_); }
    short events() const override { return bus_ ? short(sd_bus_get_events(bus_)) : 0; }
    int timeout_ms() const override { return bus_wait_ms(bus_); }
    // -1 is mutter's word for a power state it does not know (no output that supports one).
    bool asleep() const override { return mode_ > 0; }
    void process() override {
        int r;
        while ((r = sd_bus_process(bus_, nullptr)) > 0) {
        }
        // The bus went: the idle monitor on it ends the watcher; until then nothing sleeps.
        if (r < 0) mode_ = 0;
    }

private:
    // Asked of the owner's unique name, so an answer from a mutter that came before is not taken.
    void ask() {
        sd_bus_slot_unref(asked_);
        asked_ = nullptr;
        if (!owner_.empty())
            sd_bus_call_method_async(bus_, &asked_, owner_.c_str(), PATH, PROPERTIES, "Get", &MutterPower::answered, this, "ss", CONFIG, MODE);
    }

    static int answered(sd_bus_message* m, void* self, sd_bus_error*) {
        auto* p = static_cast<MutterPower*>(self);
        int32_t mode = 0;
        if (!sd_bus_message_is_method_error(m, nullptr) && sd_bus_message_read(m, "v", "i", &mode) >= 0) p->mode_ = mode;
        return 0;
    }

    static int changed(sd_bus_message* m, void* self, sd_bus_error*) {
        auto* p = static_cast<MutterPower*>(self);
        const char* sender = sd_bus_message_get_sender(m);
        const char* iface = nullptr;
        if (!sender || p->owner_ != sender || sd_bus_message_read(m, "s", &iface) < 0 || !iface || std::strcmp(iface, CONFIG) != 0) return 0;
        const PropertyChange c = property_change(m, MODE, 'i');
        if (c.has_value) p->mode_ = c.value;
        // A property named as changed without its value is asked for.
        if (c.invalidated) p->ask();
        return 0;
    }

    static int owner_changed(sd_bus_message* m, void* self, sd_bus_error*) {
        auto* p = static_cast<MutterPower*>(self);
        const std::optional<std::string> new_owner = name_owner_change(m, CONFIG);
        if (!new_owner || p->owner_ == *new_owner) return 0;
        p->owner_ = *new_owner;
        p->mode_ = 0;
        p->ask();
        return 0;
    }

    sd_bus* bus_;
    sd_bus_slot* owner_match_ = nullptr;
    sd_bus_slot* changed_match_ = nullptr;
    sd_bus_slot* asked_ = nullptr;
    std::string owner_;  // mutter's unique name; empty while it is gone
    int32_t mode_ = 0;
};

}  // namespace

std::unique_ptr<DisplayPower> open_mutter_power(std::string& why) {
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) {
        why = "no session bus";
        return nullptr;
    }
    auto power = std::make_unique<MutterPower>(bus);
    why = power->start();
    if (!why.empty()) return nullptr;
    return power;
}

}  // namespace dw
