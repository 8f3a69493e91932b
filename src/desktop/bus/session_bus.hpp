// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// Small helpers for sd-bus connections, shared by the idle monitor, the inhibitor service and
// the readers of other services' properties.
#pragma once

#include <systemd/sd-bus.h>

#include <cstdint>
#include <optional>
#include <string>

namespace dw {

// True when some connection owns name on bus.
bool bus_has_owner(sd_bus* bus, const char* name);
// The unique name of name's owner on bus; empty when nobody owns it.
std::string bus_owner(sd_bus* bus, const char* name);
// Milliseconds until sd-bus wants to be processed without input (a call timing out, messages
// already read), capped at a minute; -1 for never.
int bus_wait_ms(sd_bus* bus);

// What a PropertiesChanged signal (its interface name already read) says of one property of
// the basic type 'b' or 'i': its new value, if it came with one, and whether it was named as
// changed without its value (then it must be asked for).
struct PropertyChange {
    bool has_value = false;
    int32_t value = 0;
    bool invalidated = false;
};
PropertyChange property_change(sd_bus_message* m, const char* name, char type);

// The new owner of name ("" when it left) that a NameOwnerChanged signal tells, if the signal
// came from the bus itself and is about name; none otherwise (a signal any client can address
// to us straight).
std::optional<std::string> name_owner_change(sd_bus_message* m, const char* name);

// Where the environment names no session bus and none is at $XDG_RUNTIME_DIR/bus, sets
// DBUS_SESSION_BUS_ADDRESS to an address that reaches nothing: libdbus (which SDL uses) would
// otherwise start a bus of its own through dbus-launch, a daemon left running after the program
// ends. Called first thing, before any library looks; the program's children inherit it.
void keep_from_starting_a_session_bus();

}  // namespace dw
