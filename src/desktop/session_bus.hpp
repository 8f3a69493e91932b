// Small helpers for sd-bus connections to the session bus, shared by the idle monitor and the
// inhibitor service.
#pragma once

#include <systemd/sd-bus.h>

#include <string>

namespace dw {

// True when some connection owns name on bus.
bool bus_has_owner(sd_bus* bus, const char* name);
// The unique name of name's owner on bus; empty when nobody owns it.
std::string bus_owner(sd_bus* bus, const char* name);
// Milliseconds until sd-bus wants to be processed without input (a call timing out, messages
// already read), capped at a minute; -1 for never.
int bus_wait_ms(sd_bus* bus);

}  // namespace dw
