// The idle watcher: waits for the desktop to report the user idle, then runs the saver as a
// child process until input ends it, and waits again. A child that crashes or fails takes
// nothing with it; the watcher takes its child with it when it ends.
#include "desktop/graphics.hpp"
#include "desktop/idle.hpp"
#include "desktop/inhibitors.hpp"
#include "raster/process.hpp"
#include "shell/display_lost.hpp"
#include "shell/drivers.hpp"

#include <poll.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <thread>

namespace dw {
namespace {

// Signals the watcher reads from a descriptor instead of being interrupted by them.
sigset_t watched_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, s);
    return set;
}

// The saver, as this same program without options, in a process of its own. It ends with the
// watcher even when the watcher is killed outright. exe is the program's path as resolved when
// the watcher started: after an upgrade replaced the file, /proc/self/exe names the old,
// deleted image, which finds no painting beside it.
pid_t start_saver(const std::string& exe, const sigset_t& old_mask) {
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) throw Failure(std::string("cannot start the saver: ") + std::strerror(errno));
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(0);
        sigprocmask(SIG_SETMASK, &old_mask, nullptr);
        char name[] = "duskwarden";
        char* const argv[] = {name, nullptr};
        if (!exe.empty()) execv(exe.c_str(), argv);
        execv("/proc/self/exe", argv);
        std::fprintf(stderr, "duskwarden: cannot start the saver: %s\n", std::strerror(errno));
        _exit(2);
    }
    return pid;
}

// Ends the child: asked first, forced if it does not go within a few seconds.
void stop_saver(pid_t pid) {
    kill(pid, SIGTERM);
    for (int i = 0; i < 300; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

std::string minutes_text(double minutes) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g minute%s", minutes, minutes == 1 ? "" : "s");
    return buf;
}

uint32_t idle_milliseconds(double minutes) { return uint32_t(std::llround(minutes * 60000.0)); }

}  // namespace

int run_idle_watcher(double minutes) {
    end_on_lost_display();
    const std::string exe = program_path();
    Inhibitors inhibitors;
    if (inhibitors.another_watcher()) {
        std::cerr << "duskwarden: another idle watcher runs in this session (" << WATCHER_NAME << "); this one steps aside\n";
        return 0;
    }
    const uint32_t ms = idle_milliseconds(minutes);
    std::unique_ptr<IdleSource> source = open_idle_source(ms);
    std::cerr << "duskwarden: watching " << source->name() << "; the saver starts after " << minutes_text(minutes)
              << " idle" << inhibitors.summary() << '\n';

    const sigset_t set = watched_signals();
    sigset_t old_mask;
    sigprocmask(SIG_BLOCK, &set, &old_mask);
    const int sigfd = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    if (sigfd < 0) throw Failure(std::string("cannot watch signals: ") + std::strerror(errno));

    pid_t saver = 0;
    // The user is idle and no saver runs yet: it starts as soon as no inhibitor is held, unless
    // input comes first.
    bool due = false;
    for (;;) {
        // sd-bus may hold messages it already read: handled before waiting, not only when the
        // socket has more.
        inhibitors.process();
        if (inhibitors.another_watcher()) {
            // The bus came back and another watcher was quicker to claim the session.
            std::cerr << "duskwarden: another idle watcher now runs in this session; this one steps aside\n";
            if (saver) stop_saver(saver);
            return 0;
        }
        if (due && !saver && !inhibitors.held()) saver = start_saver(exe, old_mask);
        if (saver) due = false;
        pollfd fds[3] = {{sigfd, POLLIN, 0}, {source->fd(), source->events(), 0}, {inhibitors.fd(), inhibitors.events(), 0}};
        int timeout = source->timeout_ms();
        const int recheck = inhibitors.timeout_ms(due);
        if (recheck >= 0) timeout = timeout < 0 ? recheck : std::min(timeout, recheck);
        if (poll(fds, 3, timeout) < 0 && errno != EINTR)
            throw Failure(std::string("cannot wait for the desktop: ") + std::strerror(errno));
        if (fds[0].revents & POLLIN) {
            signalfd_siginfo info{};
            bool stop = false;
            while (::read(sigfd, &info, sizeof info) == ssize_t(sizeof info)) stop = stop || info.ssi_signo != SIGCHLD;
            if (saver && waitpid(saver, nullptr, WNOHANG) == saver) saver = 0;
            if (stop) {
                if (saver) stop_saver(saver);
                return 0;
            }
        }
        for (IdleEvent e : source->read()) {
            due = e == IdleEvent::Idle;
            // Input that did not reach the saver's windows (another client held the keyboard)
            // still ends its run: the desktop has seen the user.
            if (e == IdleEvent::Active && saver) {
                stop_saver(saver);
                saver = 0;
            }
        }
    }
}

}  // namespace dw
