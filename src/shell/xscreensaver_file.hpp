// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// Editing XScreenSaver's settings file as text: resources one a line, the programs list
// continued over lines ending in a backslash, its entries separated by "\n". Only the lines
// changed are touched, so a user's own layout, comments and entries survive.
#pragma once

#include <string>
#include <vector>

namespace dw {

// The text of an XScreenSaver settings file (~/.xscreensaver) with command (the hack and its
// arguments) first in its programs list and chosen (mode one, selected 0), unless an entry of
// Duskwarden's is there already, which is then chosen; every other line kept. Without a programs
// list, defaults (the system's app-defaults file's text) gives the list to start from.
// The mode and selected lines it replaced are stored in old_mode/old_selected ("" when absent).
std::string xscreensaver_with_duskwarden(const std::string& text, const std::string& defaults, const std::string& command,
                                         std::string& old_mode, std::string& old_selected);
// The text without Duskwarden's entries, the mode and selected lines given back (removed where "").
std::string xscreensaver_without_duskwarden(const std::string& text, const std::string& old_mode, const std::string& old_selected);
// The programs list's entries (the commands, with their "-" and visual prefixes as written).
std::vector<std::string> xscreensaver_programs(const std::string& text);

}  // namespace dw
