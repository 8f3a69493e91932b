// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
#include "desktop/event_loop.hpp"

#include "base/process.hpp"

#include <time.h>

#include <cerrno>

namespace dw {

int wait_until(std::vector<pollfd>& fds, double deadline) {
    for (auto& f : fds) f.revents = 0;
    const double left = deadline - monotonic_seconds();
    const long long ns = left > 0 ? (long long)(left * 1e9) : 0;
    const timespec wait{time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
    const int n = ppoll(fds.data(), nfds_t(fds.size()), &wait, nullptr);
    return n < 0 ? 0 : n;
}

}  // namespace dw
