// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// Turning the saver on for the session it finds, saying what was done and how to undo it, and
// undoing exactly that; and a report on what runs. Each returns the process's exit status.
// What --enable did is kept in $XDG_STATE_HOME/duskwarden/enabled (~/.local/state by default),
// so that --disable undoes that and nothing else.
#pragma once

#include "shell/command_line.hpp"


namespace dw {

int run_enable(const Command& cmd);
int run_disable(const Command& cmd);
int run_status(const Command& cmd);

}  // namespace dw
