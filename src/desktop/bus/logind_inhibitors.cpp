// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
#include "desktop/bus/logind_inhibitors.hpp"

#include "desktop/bus/session_bus.hpp"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace dw {
namespace {

constexpr const char* LOGIN = "org.freedesktop.login1";
constexpr int RECHECK_MS = 1000;
// A logind that does not answer costs the watcher at most this long per question.
constexpr uint64_t ANSWER_WITHIN_US = 500'000;

}  // namespace

bool blocks_idle(const std::string& what) {
    std::istringstream list(what);
    for (std::string kind; std::getline(list, kind, ':');)
        if (kind == "idle") return true;
    return false;
}

LogindInhibitors::LogindInhibitors() {
    connect();
    logind_ = bus_ && bus_has_owner(bus_, LOGIN);
}

LogindInhibitors::~LogindInhibitors() {
    if (bus_) sd_bus_flush_close_unref(bus_);
}

void LogindInhibitors::connect() {
    if (bus_) bus_ = sd_bus_flush_close_unref(bus_);
    if (sd_bus_open_system(&bus_) < 0) {
        bus_ = nullptr;
        return;
    }
    sd_bus_set_method_call_timeout(bus_, ANSWER_WITHIN_US);
}

bool LogindInhibitors::held() {
    if (!bus_) return false;
    // Nothing is followed on this connection: what the bus sent of its own is dropped.
    while (sd_bus_process(bus_, nullptr) > 0) {
    }
    char* what = nullptr;
    // Asked even when logind was not there at the start: it may have come since.
    const int r = sd_bus_get_property_string(bus_, LOGIN, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "BlockInhibited", nullptr,
                                             &what);
    // A system bus that restarted is reached again for the next question.
    if (r == -ECONNRESET || r == -ENOTCONN) connect();
    const bool got = r >= 0;
    const bool idle = got && what && blocks_idle(what);
    std::free(what);
    return idle;
}

std::string LogindInhibitors::summary() const {
    if (logind_) return "; honouring logind's idle inhibitors";
    if (bus_) return "; logind's idle inhibitors are not honoured: no logind on the system bus";
    return "; logind's idle inhibitors are not honoured: no system bus";
}

int LogindInhibitors::timeout_ms(bool waiting) const { return waiting && bus_ ? RECHECK_MS : -1; }

}  // namespace dw
