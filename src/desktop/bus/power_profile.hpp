// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// Whether power-profiles-daemon has the power-saver profile active, from the system bus (its
// name net.hadess.PowerProfiles, or org.freedesktop.UPower.PowerProfiles from version 0.20 on).
// Read at the start, again every minute, and at once when the daemon announces a change.
#pragma once

#include <chrono>
#include <string>

struct sd_bus;
struct sd_bus_slot;

namespace dw {

class PowerProfile {
public:
    // Never fails: without a system bus or the daemon no profile saves power. The bus is the
    // one DBUS_SYSTEM_BUS_ADDRESS names, else the system's.
    explicit PowerProfile(std::chrono::milliseconds reread = std::chrono::seconds(60));
    ~PowerProfile();
    PowerProfile(const PowerProfile&) = delete;
    PowerProfile& operator=(const PowerProfile&) = delete;

    // Cheap enough for every frame: takes what the bus already holds without waiting.
    bool power_saver();
    // The active profile's name ("balanced"), empty when none is known.
    const std::string& profile() const { return profile_; }

private:
    friend struct ProfileAnswers;  // the bus handlers

    void ask();

    std::chrono::milliseconds reread_;
    std::chrono::steady_clock::time_point asked_at_{};
    sd_bus* bus_ = nullptr;
    sd_bus_slot* matches_[2] = {nullptr, nullptr};
    sd_bus_slot* pending_ = nullptr;
    int service_ = 0;  // which of the daemon's names answered last
    std::string profile_;
};

}  // namespace dw
