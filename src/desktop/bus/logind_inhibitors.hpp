// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// Idle inhibitors held through logind (systemd-inhibit --what=idle, and programs that call
// org.freedesktop.login1.Manager.Inhibit): logind lists the kinds held in its BlockInhibited
// property on the system bus. It announces no change of that property, so the watcher asks it
// when the saver is due and again every second while it waits.
#pragma once

#include <string>

struct sd_bus;

namespace dw {

// True when a colon-separated list of inhibited kinds (logind's BlockInhibited) names idle.
bool blocks_idle(const std::string& what);

class LogindInhibitors {
public:
    // Never fails: without a system bus or logind nothing is held. The bus is the one
    // DBUS_SYSTEM_BUS_ADDRESS names, else the system's.
    LogindInhibitors();
    ~LogindInhibitors();
    LogindInhibitors(const LogindInhibitors&) = delete;
    LogindInhibitors& operator=(const LogindInhibitors&) = delete;

    // True while logind reports an idle inhibitor.
    bool held();
    // For the watcher's line: "; honouring logind's idle inhibitors" or why not.
    std::string summary() const;
    // How long the watcher may wait before asking again; waiting: the saver is due.
    int timeout_ms(bool waiting) const;

private:
    void connect();

    sd_bus* bus_ = nullptr;
    bool logind_ = false;  // logind was on the bus when the watcher started
};

}  // namespace dw
