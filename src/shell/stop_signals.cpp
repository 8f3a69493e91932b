// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
#include "shell/stop_signals.hpp"

#include "base/failure.hpp"

#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>

namespace dw {
namespace {

// One set of signals per process: the state the watching thread shares with the saver's.
struct Shared {
    std::mutex lock;
    bool at_once = true;
    std::function<void()> before;
    std::atomic<bool> asked{false};
    int wake = -1;
};
Shared g_shared;

sigset_t stop_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, s);
    return set;
}

void watch(sigset_t set) {
    for (;;) {
        if (sigwaitinfo(&set, nullptr) < 0) continue;  // EINTR: another signal came first
        std::lock_guard<std::mutex> hold(g_shared.lock);
        if (g_shared.at_once) {
            if (g_shared.before) g_shared.before();
            _exit(0);
        }
        g_shared.asked = true;
        const uint64_t one = 1;
        (void)!write(g_shared.wake, &one, sizeof one);
    }
}

}  // namespace

StopSignals::StopSignals() {
    const sigset_t set = stop_set();
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) throw Failure("cannot watch signals");
    g_shared.wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (g_shared.wake < 0) throw Failure(std::string("cannot watch signals: ") + std::strerror(errno));
    // Detached: it waits for as long as the process lives, and ending the process ends it.
    std::thread(watch, set).detach();
}

StopSignals::~StopSignals() {
    // A signal from now on only asks; the descriptor stays for a thread that may still write.
    ask_only();
}

void StopSignals::end_at_once(std::function<void()> before) {
    std::lock_guard<std::mutex> hold(g_shared.lock);
    g_shared.at_once = true;
    g_shared.before = std::move(before);
}

void StopSignals::ask_only() {
    std::lock_guard<std::mutex> hold(g_shared.lock);
    g_shared.at_once = false;
    g_shared.before = nullptr;
}

bool StopSignals::asked() const { return g_shared.asked; }

int StopSignals::wake_fd() const { return g_shared.wake; }

void StopSignals::exclusive(const std::function<void()>& f) {
    std::lock_guard<std::mutex> hold(g_shared.lock);
    f();
}

}  // namespace dw
