/*
 * Asks the bus itself about a name with blocking calls, where a failed call reads the same as a
 * name nobody owns, and turns sd-bus's absolute deadline into a timeout that poll() takes.
 */
#include "desktop/session_bus.hpp"

#include <time.h>

#include <algorithm>
#include <cstdint>

namespace dw {

bool bus_has_owner(sd_bus* bus, const char* name) {
    sd_bus_message* reply = nullptr;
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
    // owner points into the reply, so it has to be copied to out before the reply is released.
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
    // Rounds up, so that a wait never ends just short of the deadline: 1500 us left gives 2 ms,
    // not 1.
    return usec <= at ? 0 : int(std::min<uint64_t>((usec - at + 999) / 1000, 60000));
}

}  // namespace dw
