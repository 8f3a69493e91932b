// The idle watcher: waits for the desktop to report the user idle, then runs the saver as a
// child process until input ends it, and waits again. While the desktop has its displays asleep
// the saver is paused. A child that crashes or fails takes nothing with it; the watcher takes its
// child with it when it ends.
#include "desktop/graphics.hpp"
#include "desktop/display_power.hpp"
#include "desktop/idle.hpp"
#include "desktop/bus/inhibitors.hpp"
#include "desktop/bus/logind_inhibitors.hpp"
#include "desktop/x11/x_server_saver.hpp"
#include "base/process.hpp"
#include "shell/display_lost.hpp"
#include "shell/drivers.hpp"
#include "shell/open_display.hpp"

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
#include <initializer_list>
#include <iostream>
#include <optional>
#include <thread>
#include <vector>

namespace dw {
namespace {

// Signals the watcher reads from a descriptor instead of being interrupted by them.
sigset_t watched_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, s);
    return set;
}

// The saver, as this same program (given only the watcher's frame rate, if any), in a process
// of its own. It ends with the watcher even when the watcher is killed outright: by SIGKILL,
// since a saver paused while the displays sleep would take no SIGTERM, and the display server
// takes its windows away with the connection all the same. exe is the program's path as
// resolved when the watcher started: after an upgrade replaced the file, /proc/self/exe names
// the old, deleted image, which finds no painting beside it.
pid_t start_saver(const std::string& exe, const std::vector<std::string>& args, const sigset_t& old_mask) {
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) throw Failure(std::string("cannot start the saver: ") + std::strerror(errno));
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(0);
        sigprocmask(SIG_SETMASK, &old_mask, nullptr);
        std::vector<char*> argv;
        static char name[] = "duskwarden";
        argv.push_back(name);
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (!exe.empty()) execv(exe.c_str(), argv.data());
        execv("/proc/self/exe", argv.data());
        std::fprintf(stderr, "duskwarden: cannot start the saver: %s\n", std::strerror(errno));
        _exit(2);
    }
    return pid;
}

// Ends the child: asked first, forced if it does not go within a few seconds. A paused child
// holds SIGTERM until it runs again, so it is woken after the asking.
void stop_saver(pid_t pid) {
    kill(pid, SIGTERM);
    kill(pid, SIGCONT);
    for (int i = 0; i < 300; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// The running saver, if any. Paused (SIGSTOP) while the displays sleep rather than ended: the
// picture is back the instant they wake, with no start-up and no glimpse of the desktop; the
// cost is the saver's memory, kept meanwhile. Whichever way the watcher leaves, even by an
// exception, the saver goes with it, never left paused.
class Saver {
public:
    ~Saver() { stop(); }
    explicit operator bool() const { return pid_ != 0; }
    void start(const std::string& exe, const std::vector<std::string>& args, const sigset_t& old_mask) {
        pid_ = start_saver(exe, args, old_mask);
    }
    void stop() {
        if (pid_) stop_saver(pid_);
        pid_ = 0;
        paused_ = false;
    }
    // Takes the saver's end when it ended by itself (SIGCHLD).
    void reap() {
        int status = 0;
        if (!pid_ || waitpid(pid_, &status, WNOHANG) != pid_) return;
        pid_ = 0;
        paused_ = false;
        // The saver said why itself, if it could; the watcher says that it carries on.
        if (WIFSIGNALED(status))
            std::fprintf(stderr, "duskwarden: the saver was ended by signal %d; watching again\n", WTERMSIG(status));
        else if (WEXITSTATUS(status) != 0)
            std::fprintf(stderr, "duskwarden: the saver failed (status %d); watching again\n", WEXITSTATUS(status));
    }
    void pause(bool asleep) {
        if (!pid_ || paused_ == asleep) return;
        kill(pid_, asleep ? SIGSTOP : SIGCONT);
        paused_ = asleep;
    }

private:
    pid_t pid_ = 0;
    bool paused_ = false;
};

int earliest(std::initializer_list<int> timeouts) {
    int out = -1;
    for (int t : timeouts)
        if (t >= 0) out = out < 0 ? t : std::min(out, t);
    return out;
}

std::string minutes_text(double minutes) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g minute%s", minutes, minutes == 1 ? "" : "s");
    return buf;
}

uint32_t idle_milliseconds(double minutes) { return uint32_t(std::llround(minutes * 60000.0)); }

}  // namespace

int run_idle_watcher(double minutes, std::optional<int> fps) {
    // The saver gets the frame rate the watcher was given; without one it follows the battery.
    const std::vector<std::string> saver_args = fps ? std::vector<std::string>{"--fps", std::to_string(*fps)} : std::vector<std::string>{};
    end_on_lost_display();
    const std::string exe = program_path();
    Inhibitors inhibitors;
    if (inhibitors.another_watcher()) {
        std::cerr << "duskwarden: another idle watcher runs in this session (" << WATCHER_NAME << "); this one steps aside\n";
        return 0;
    }
    const uint32_t ms = idle_milliseconds(minutes);
    std::unique_ptr<IdleSource> source = open_idle_source(ms);
    std::unique_ptr<DisplayPower> power = open_display_power();
    LogindInhibitors logind;
    // Where the saver will show on X11, the server's own blanking must not come first.
    const DriverPlan plan = screen_drivers(display_env());
    const std::unique_ptr<XServerSaverDelay> delay =
        !plan.drivers.empty() && plan.drivers.front() == "x11" ? XServerSaverDelay::open(minutes * 60) : nullptr;
    std::cerr << "duskwarden: watching " << source->name() << "; the saver starts after " << minutes_text(minutes) << " idle"
              << (delay ? "; " + delay->what() + " put off by as long while it watches" : "") << inhibitors.summary() << logind.summary()
              << (power->name().empty() ? "" : "; paused while " + power->name() + " reports the displays asleep") << '\n';

    const sigset_t set = watched_signals();
    sigset_t old_mask;
    sigprocmask(SIG_BLOCK, &set, &old_mask);
    const int sigfd = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    if (sigfd < 0) throw Failure(std::string("cannot watch signals: ") + std::strerror(errno));

    Saver saver;
    // The user is idle and no saver runs yet: it starts as soon as no inhibitor is held and the
    // displays are awake, unless input comes first. One due while the displays sleep waits for
    // them rather than starting paused: nobody would see its start-up, and input that wakes them
    // ends the idleness anyway.
    bool due = false;
    for (;;) {
        // sd-bus and Wayland may hold messages already read: handled before waiting, not only
        // when the socket has more.
        inhibitors.process();
        power->process();
        if (inhibitors.another_watcher()) {
            // The bus came back and another watcher was quicker to claim the session.
            std::cerr << "duskwarden: another idle watcher now runs in this session; this one steps aside\n";
            return 0;
        }
        if (due && !saver && !power->asleep() && !inhibitors.held() && !logind.held()) saver.start(exe, saver_args, old_mask);
        if (saver) due = false;
        saver.pause(power->asleep());
        pollfd fds[4] = {{sigfd, POLLIN, 0},
                         {source->fd(), source->events(), 0},
                         {inhibitors.fd(), inhibitors.events(), 0},
                         {power->fd(), power->events(), 0}};
        const int timeout = earliest({source->timeout_ms(), inhibitors.timeout_ms(due), logind.timeout_ms(due), power->timeout_ms()});
        if (poll(fds, 4, timeout) < 0 && errno != EINTR) throw Failure(std::string("cannot wait for the desktop: ") + std::strerror(errno));
        if (fds[0].revents & POLLIN) {
            signalfd_siginfo info{};
            bool stop = false;
            while (::read(sigfd, &info, sizeof info) == ssize_t(sizeof info)) stop = stop || info.ssi_signo != SIGCHLD;
            saver.reap();
            if (stop) return 0;
        }
        for (IdleEvent e : source->read()) {
            due = e == IdleEvent::Idle;
            // Input that did not reach the saver's windows (another client held the keyboard),
            // or came while it was paused, still ends its run: the desktop has seen the user.
            if (e == IdleEvent::Active) saver.stop();
        }
    }
}

}  // namespace dw
