// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The desktop's own blank and lock times, where its settings can be read: GNOME's through
// GSettings, KDE's screen locker from kscreenlockerrc. Read only; the window shows them beside
// the saver's time and warns when the saver would come after them.
#pragma once

#include <string>

namespace dwset {

struct DesktopTimes {
    std::string desktop;      // "GNOME", "KDE", or empty when none is known
    double blank_min = 0;     // minutes until the desktop blanks; 0 when it never does
    double lock_min = 0;      // minutes until it locks; 0 when it never does
    std::string settings_command;  // opens the desktop's own power/screen settings; empty when none
    // The earliest of the two, 0 when neither happens.
    double earliest() const;
    // The saver's time for "auto": halfway to the earliest, 10 minutes where there is none.
    double automatic() const;
};

DesktopTimes read_desktop_times();

// "5 minutes", "2.5 minutes", "1 minute", "30 seconds".
std::string minutes_text(double minutes);

}  // namespace dwset
