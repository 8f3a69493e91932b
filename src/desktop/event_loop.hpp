// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The savers' one way of waiting: for any of a few descriptors, until one deadline.
#pragma once

#include <poll.h>

#include <vector>

namespace dw {

// Waits until one of fds is readable (their revents filled in) or the monotonic time deadline
// (seconds) has come; a signal cuts it short. The number of descriptors ready.
int wait_until(std::vector<pollfd>& fds, double deadline);

}  // namespace dw
