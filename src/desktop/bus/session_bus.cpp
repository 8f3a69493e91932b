// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
#include "desktop/bus/session_bus.hpp"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace dw {

bool bus_has_owner(sd_bus* bus, const char* name) {
    sd_bus_message* reply = nullptr;
    // An int, since sd-bus stores a 'b' as one; it stays 0 when the call fails, so a bus that does
    // not answer counts as no owner.
    int owned = 0;
    if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner", nullptr, &reply, "s",
                           name) >= 0)
        sd_bus_message_read(reply, "b", &owned);
    sd_bus_message_unref(reply);
    return owned;
}

std::string bus_owner(sd_bus* bus, const char* name) {
    sd_bus_message* reply = nullptr;
    const char* owner = nullptr;
    std::string out;
    if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner", nullptr, &reply, "s",
                           name) >= 0 &&
        sd_bus_message_read(reply, "s", &owner) >= 0 && owner)
        out = owner;
    // owner points into the reply, so it is copied to out before the reply is released; after a
    // failed call the reply is null, which unref accepts.
    sd_bus_message_unref(reply);
    return out;
}

int bus_wait_ms(sd_bus* bus) {
    uint64_t usec = 0;
    if (sd_bus_get_timeout(bus, &usec) < 0 || usec == UINT64_MAX) return -1;
    // sd-bus gives an absolute time on the monotonic clock.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t at = uint64_t(now.tv_sec) * 1000000u + uint64_t(now.tv_nsec) / 1000u;
    // Rounded up, so that a poll does not wake just short of the time and spin: 1500 us left gives
    // (1500 + 999) / 1000 = 2 ms. A time already past gives 0.
    return usec <= at ? 0 : int(std::min<uint64_t>((usec - at + 999) / 1000, 60000));
}

PropertyChange property_change(sd_bus_message* m, const char* name, char type) {
    PropertyChange out;
    const char signature[] = {type, 0};
    if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) return out;
    while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
        const char* key = nullptr;
        // sd-bus writes 32 bits for 'b' and 'i' alike; a wider type would overrun this variable.
        int32_t value = 0;
        if (sd_bus_message_read(m, "s", &key) >= 0 && key && std::strcmp(key, name) == 0 && sd_bus_message_read(m, "v", signature, &value) >= 0) {
            out.has_value = true;
            out.value = value;
        } else {
            // Other keys, and a value of another type, are skipped: an entry must be read to its
            // end before it can be left.
            sd_bus_message_skip(m, "v");
        }
        sd_bus_message_exit_container(m);
    }
    sd_bus_message_exit_container(m);
    // The names sent without a value come after the entries; failing here keeps a value already
    // found.
    if (sd_bus_message_enter_container(m, 'a', "s") < 0) return out;
    const char* invalidated = nullptr;
    while (sd_bus_message_read(m, "s", &invalidated) > 0)
        if (invalidated && std::strcmp(invalidated, name) == 0) out.invalidated = true;
    return out;
}

std::optional<std::string> name_owner_change(sd_bus_message* m, const char* name) {
    const char* sender = sd_bus_message_get_sender(m);
    const char *changed = nullptr, *old_owner = nullptr, *new_owner = nullptr;
    if (!sender || std::strcmp(sender, "org.freedesktop.DBus") != 0 || sd_bus_message_read(m, "sss", &changed, &old_owner, &new_owner) < 0 ||
        !changed || std::strcmp(changed, name) != 0 || !new_owner)
        return std::nullopt;
    // An empty string is still a value here: the name lost its owner, which callers must tell from
    // nullopt, a signal to ignore.
    return std::string(new_owner);
}

void keep_from_starting_a_session_bus() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // An address set but empty counts as none.
    if (address && *address) return;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st{};
    // A socket is required: some other kind of file at that path is no bus.
    if (runtime && *runtime == '/' && stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return;
    // libdbus knows the "disabled:" transport and fails at once on it; sd-bus finds no bus.
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
}

}  // namespace dw
