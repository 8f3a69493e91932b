// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// What a saver draws now and how often, from the command line's rate, the settings and the power
// the computer runs on: the battery and the power profile are read only where the settings let
// them change something.
#pragma once

#include "desktop/bus/battery.hpp"
#include "desktop/bus/power_profile.hpp"
#include "shell/settings.hpp"

#include <memory>
#include <optional>

namespace dw {

class PowerWatch {
public:
    PowerWatch(std::optional<int> fps, const Settings& settings) : fps_(fps), settings_(settings) {
        auto matters = [&](PowerUse use) { return use == PowerUse::Blank || (!fps && use != PowerUse::Full); };
        if (matters(settings.on_battery)) battery_ = std::make_unique<Battery>();
        if (matters(settings.power_saver)) profile_ = std::make_unique<PowerProfile>();
    }
    FramePolicy now() { return frame_policy(fps_, settings_, battery_ && battery_->on_battery(), profile_ && profile_->power_saver()); }

private:
    std::optional<int> fps_;
    Settings settings_;
    std::unique_ptr<Battery> battery_;
    std::unique_ptr<PowerProfile> profile_;
};

}  // namespace dw
