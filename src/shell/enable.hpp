// Turning the saver on for the session it finds, saying what was done and how to undo it, and
// undoing exactly that; and a report on what runs. Each returns the process's exit status.
// What --enable did is kept in $XDG_STATE_HOME/duskwarden/enabled (~/.local/state by default),
// so that --disable undoes that and nothing else.
#pragma once

#include "shell/command_line.hpp"

#include <string>
#include <vector>

namespace dw {

int run_enable(const Command& cmd);
int run_disable(const Command& cmd);
int run_status(const Command& cmd);

// The text of an XScreenSaver settings file (~/.xscreensaver) with Duskwarden first in its
// programs list and chosen (mode one, selected 0); every other line kept. Without a programs
// list, defaults (the system's app-defaults file's text) gives the list to start from.
// The mode and selected lines it replaced are stored in old_mode/old_selected ("" when absent).
std::string xscreensaver_with_duskwarden(const std::string& text, const std::string& defaults, std::string& old_mode,
                                         std::string& old_selected);
// The text without Duskwarden's entries, the mode and selected lines given back (removed where "").
std::string xscreensaver_without_duskwarden(const std::string& text, const std::string& old_mode, const std::string& old_selected);
// The programs list's entries (the commands, with their "-" and visual prefixes as written).
std::vector<std::string> xscreensaver_programs(const std::string& text);

}  // namespace dw
