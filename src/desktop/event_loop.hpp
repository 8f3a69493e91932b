// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The one way of waiting of the saver, the embedded saver and the idle watcher: for any of a few
// descriptors, until one deadline.
#pragma once

#include <poll.h>

#include <vector>

namespace dw {

// Waits until one of fds is readable (their revents filled in) or the monotonic time deadline
// (seconds; infinite: no deadline) has come; a signal cuts it short. The number of descriptors
// ready, 0 when none is (also when a signal came), -1 when the wait itself failed (errno says why).
int wait_until(std::vector<pollfd>& fds, double deadline);

}  // namespace dw
