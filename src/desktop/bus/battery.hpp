// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// Whether the computer runs on its battery, from UPower on the system bus, so the saver can
// spend less on a picture nobody may be watching. Read at the start, again every minute (a
// UPower that restarted announced nothing), and at once when UPower announces a change.
#pragma once

#include <chrono>

struct sd_bus;
struct sd_bus_slot;

namespace dw {

class Battery {
public:
    // Never fails: without a system bus or UPower the computer is not on battery. The bus is
    // the one DBUS_SYSTEM_BUS_ADDRESS names, else the system's.
    explicit Battery(std::chrono::milliseconds reread = std::chrono::seconds(60));
    ~Battery();
    Battery(const Battery&) = delete;
    Battery& operator=(const Battery&) = delete;

    // Cheap enough for every frame: takes what the bus already holds without waiting, and asks
    // UPower again, without waiting for the answer, once the reread interval has passed.
    bool on_battery();
    // The bus descriptor, for a loop that would rather wake on a change; -1 without a bus.
    int fd() const;

private:
    friend struct UPowerAnswers;  // the bus handlers

    void ask();

    std::chrono::milliseconds reread_;
    std::chrono::steady_clock::time_point asked_at_{};
    sd_bus* bus_ = nullptr;
    sd_bus_slot* match_ = nullptr;
    sd_bus_slot* pending_ = nullptr;
    bool on_battery_ = false;
};

}  // namespace dw
