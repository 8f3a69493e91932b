// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
#include "desktop/event_loop.hpp"

#include "base/process.hpp"

#include <time.h>

#include <cerrno>
#include <cmath>

namespace dw {

int wait_until(std::vector<pollfd>& fds, double deadline) {
    // ppoll leaves revents alone when it fails, and callers may read them after a signal too.
    for (auto& f : fds) f.revents = 0;
    timespec wait{};
    if (std::isfinite(deadline)) {
        const double left = deadline - monotonic_seconds();
        // A deadline already past gives a zero wait, a mere look at the descriptors; 1.25 s left
        // splits into 1 s and 250'000'000 ns.
        const long long ns = left > 0 ? (long long)(left * 1e9) : 0;
        wait = {time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
    }
    const int n = ppoll(fds.data(), nfds_t(fds.size()), std::isfinite(deadline) ? &wait : nullptr, nullptr);
    if (n < 0) return errno == EINTR ? 0 : -1;
    return n;
}

}  // namespace dw
