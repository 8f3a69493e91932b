// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
#include "shell/window_watchdog.hpp"

#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace dw {
namespace {

// Two buffers, the handler reading the one not being written, so a name changed while the
// timer fires is never read half-copied.
char g_driver[2][32] = {"the display", "the display"};
volatile sig_atomic_t g_current = 0;
unsigned g_seconds = WINDOW_DEADLINE_SECONDS;
// Seconds counted one timer tick at a time: a process stopped (SIGSTOP) for a while gets one tick
// when it runs again, not all it missed, so time stopped does not count.
volatile sig_atomic_t g_ticks = 0;

// Only what is safe in a signal handler: the line is put together by hand.
void put(char*& at, const char* end, const char* s) {
    while (*s && at < end) *at++ = *s++;
}

extern "C" void on_deadline(int) {
    g_ticks = g_ticks + 1;
    if (unsigned(g_ticks) < g_seconds) return;
    char line[128], digits[12];
    char* at = line;
    const char* end = line + sizeof line - 1;
    char* d = digits + sizeof digits - 1;
    *d = 0;
    unsigned s = g_seconds;
    do *--d = char('0' + s % 10);
    while ((s /= 10) && d > digits);
    put(at, end, "duskwarden: no window shown within ");
    put(at, end, d);
    put(at, end, " s on ");
    put(at, end, g_driver[g_current]);
    put(at, end, "; giving up");
    *at++ = '\n';
    (void)!write(2, line, size_t(at - line));
    _exit(2);
}

}  // namespace

void arm_window_watchdog(unsigned seconds) {
    g_seconds = seconds;
    struct sigaction sa = {};
    sa.sa_handler = on_deadline;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGALRM, &sa, nullptr);
    g_ticks = 0;
    const itimerval every_second{{1, 0}, {1, 0}};
    setitimer(ITIMER_REAL, &every_second, nullptr);
}

void watchdog_driver(const char* driver) {
    const int next = 1 - g_current;
    std::snprintf(g_driver[next], sizeof g_driver[next], "%s", driver);
    g_current = next;
}

void disarm_window_watchdog() {
    const itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
}

}  // namespace dw
