// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// Inhibitors held with a desktop that serves org.freedesktop.ScreenSaver itself but tells nobody
// about them (KWin's screen locker keeps its count to itself where PowerDevil does not run): the
// calls made to it are followed on a monitoring connection of the session bus, which only sees
// messages. An Inhibit whose answer came from the name's owner is held until its holder calls
// UnInhibit with the cookie or leaves the bus; only the bus is believed on who sent what. Those
// held before the watcher started are not seen.
#pragma once

#include <systemd/sd-bus.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace dw {

class InhibitCalls {
public:
    // owner: the unique name of the name's owner. Not ok() where the bus refuses to let this
    // user monitor it.
    explicit InhibitCalls(const std::string& owner);
    ~InhibitCalls();
    InhibitCalls(const InhibitCalls&) = delete;
    InhibitCalls& operator=(const InhibitCalls&) = delete;

    bool ok() const { return bus_ != nullptr; }
    bool held() const { return !held_.empty(); }
    // False once the owner left or the bus went: a new owner is followed afresh.
    bool live() const { return bus_ && !owner_gone_; }
    int fd() const;
    short events() const;
    void process();

private:
    static int seen(sd_bus_message* m, void* self, sd_bus_error* error);
    void take(sd_bus_message* m);

    sd_bus* bus_ = nullptr;
    std::string owner_;
    bool owner_gone_ = false;
    std::map<std::pair<std::string, uint64_t>, bool> asked_;     // (caller, call's serial) of an Inhibit awaiting its answer
    std::map<std::pair<std::string, uint64_t>, uint32_t> answered_;  // an answer seen before its call: the cookie
    std::map<std::pair<std::string, uint32_t>, bool> held_;      // (holder, cookie)
};

}  // namespace dw
