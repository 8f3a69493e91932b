// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The idle watcher: waits for the desktop to report the user idle, then runs the saver as a
// child process until input ends it, and waits again. While the desktop has its displays asleep
// the saver is paused. A child that crashes or fails takes nothing with it; the watcher takes its
// child with it when it ends.
#include "desktop/graphics.hpp"
#include "desktop/display_power.hpp"
#include "desktop/event_loop.hpp"
#include "desktop/idle.hpp"
#include "desktop/bus/battery.hpp"
#include "desktop/bus/desktop_times.hpp"
#include "desktop/bus/inhibitors.hpp"
#include "desktop/bus/logind_inhibitors.hpp"
#include "desktop/x11/x_input.hpp"
#include "desktop/x11/x_server_saver.hpp"
#include "base/process.hpp"
#include "shell/display_lost.hpp"
#include "shell/drivers.hpp"
#include "shell/open_display.hpp"
#include "shell/settings.hpp"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <systemd/sd-bus.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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
    // True when a saver ran.
    bool stop() {
        const bool ran = pid_ != 0;
        if (pid_) stop_saver(pid_);
        pid_ = 0;
        paused_ = false;
        return ran;
    }
    // Takes the saver's end when it ended by itself (SIGCHLD); true when that was a person's
    // input (status 0). killed: it died by a signal.
    bool reap(bool& killed) {
        int status = 0;
        killed = false;
        if (!pid_ || waitpid(pid_, &status, WNOHANG) != pid_) return false;
        pid_ = 0;
        paused_ = false;
        killed = WIFSIGNALED(status);
        // The saver said why itself, if it could; the watcher says that it carries on.
        if (WIFSIGNALED(status))
            std::fprintf(stderr, "duskwarden: the saver was ended by signal %d; watching again\n", WTERMSIG(status));
        else if (WEXITSTATUS(status) != 0)
            std::fprintf(stderr, "duskwarden: the saver failed (status %d); watching again\n", WEXITSTATUS(status));
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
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

// The lock command, through the shell, in a process of its own that outlives the watcher: a
// locker that went with a killed watcher would unlock the screen.
pid_t start_lock(const std::string& command, const sigset_t& old_mask) {
    const pid_t pid = fork();
    if (pid < 0) {
        std::fprintf(stderr, "duskwarden: cannot run the lock command: %s\n", std::strerror(errno));
        return 0;
    }
    if (pid == 0) {
        sigprocmask(SIG_SETMASK, &old_mask, nullptr);
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        std::fprintf(stderr, "duskwarden: cannot run the lock command: %s\n", std::strerror(errno));
        _exit(127);
    }
    return pid;
}

// The desktop's configuration files, followed with inotify: a time changed in the desktop's
// settings panel is written there (GNOME's through dconf), and reading them only then costs
// nothing while nobody changes them.
class ConfigWatch {
public:
    ConfigWatch() : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), files_(desktop_time_files()) {
        // The user's own settings file too: a settings window writes it while the watcher runs.
        const std::filesystem::path own = user_settings_path(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
        files_.push_back({own.parent_path().string(), own.filename().string()});
        add();
    }
    ~ConfigWatch() {
        if (fd_ >= 0) close(fd_);
    }
    int fd() const { return fd_; }
    // True when one of the files (or a folder holding one) changed.
    bool changed() {
        bool out = false;
        alignas(inotify_event) char buf[4096];
        for (ssize_t n; fd_ >= 0 && (n = read(fd_, buf, sizeof buf)) > 0;) {
            for (char* p = buf; p < buf + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(p);
                const std::string name = e->len ? e->name : "";
                for (const auto& f : files_)
                    if (!name.empty() && (name == f.name || f.dir.ends_with("/" + name))) out = true;
                p += sizeof(inotify_event) + e->len;
            }
        }
        if (out) add();
        return out;
    }

private:
    // A folder made later (dconf's, at the first setting saved) is watched once its parent says so.
    void add() {
        if (fd_ < 0) return;
        for (const auto& f : files_) {
            inotify_add_watch(fd_, f.dir.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_ONLYDIR);
            const size_t slash = f.dir.find_last_of('/');
            if (slash != std::string::npos && slash > 0) inotify_add_watch(fd_, f.dir.substr(0, slash).c_str(), IN_CREATE | IN_MOVED_TO | IN_ONLYDIR);
        }
    }
    int fd_;
    std::vector<WatchedFile> files_;
};

// How often the X server's timeouts are looked at for a change the user made with xset.
constexpr double X_FOLLOW_S = 10;
// How long after its start the watcher looks again for the desktop's services.
constexpr double LATE_SERVICES_S = 30;
// A burst of writes to the settings is read once it is over.
constexpr double SETTLE_S = 0.3;

}  // namespace

int run_idle_watcher(std::optional<double> given_minutes, std::optional<int> fps, std::optional<std::string> given_lock,
                     const Settings& settings) {
    // What the command line leaves open comes from the settings file, read again when it changes.
    auto minutes_set = [&](const Settings& s) { return given_minutes ? given_minutes : s.idle_minutes; };
    auto lock_set = [&](const Settings& s) {
        return given_lock ? given_lock : s.lock_command.empty() ? std::nullopt : std::optional<std::string>(s.lock_command);
    };
    std::optional<double> set_minutes = minutes_set(settings);
    std::optional<std::string> then_lock = lock_set(settings);
    // The saver gets the frame rate the watcher was given; without one it follows the battery.
    const std::vector<std::string> saver_args = fps ? std::vector<std::string>{"--fps", std::to_string(*fps)} : std::vector<std::string>{};
    end_on_lost_display();
    const std::string exe = program_path();
    Inhibitors inhibitors;
    if (inhibitors.another_watcher()) {
        std::cerr << "duskwarden: another idle watcher runs in this session (" << WATCHER_NAME << "); this one steps aside\n";
        return 0;
    }
    // Where the saver will show on X11, the server's own blanking must not come first.
    const DriverPlan plan = screen_drivers(display_env());
    const bool on_x11 = !plan.drivers.empty() && plan.drivers.front() == "x11";
    // The desktop's services are asked on a connection of their own, which nothing else reads.
    sd_bus* bus_conn = nullptr;
    if (sd_bus_open_user(&bus_conn) < 0) bus_conn = nullptr;
    const std::unique_ptr<sd_bus, sd_bus* (*)(sd_bus*)> bus_owned(bus_conn, &sd_bus_flush_close_unref);
    sd_bus* const bus = bus_conn;
    auto read_times = [&] {
        std::optional<XServerTimes> x;
        XUserTimeouts user;
        if (on_x11 && x_user_timeouts(user)) x = XServerTimes{user.saver, user.dpms};
        // Asked afresh each time (rarely): a connection kept would fill with UPower's news unread.
        return read_desktop_times(bus, x, Battery().on_battery());
    };
    DesktopTimes times = read_times();
    double minutes = idle_minutes_for(set_minutes, times);
    std::unique_ptr<IdleSource> source = open_idle_source(idle_milliseconds(minutes));
    std::unique_ptr<DisplayPower> power = open_display_power();
    LogindInhibitors logind;
    const std::unique_ptr<XServerSaverDelay> delay = on_x11 ? XServerSaverDelay::open(minutes * 60) : nullptr;
    const std::string put_off = delay ? delay->what() : "";
    auto lock_words = [&] {
        if (!then_lock) return std::string();
        if (!times.own_locker.empty()) return "; the lock command is not run: " + times.own_locker + " locks the screen itself";
        return std::string("; then runs the lock command");
    };
    std::cerr << "duskwarden: " << desktop_times_line(times, minutes, bool(set_minutes)) << lock_words() << '\n';
    std::cerr << "duskwarden: watching " << source->name() << "; the saver starts after " << minutes_text(minutes) << " idle"
              << (put_off.empty() ? "" : "; " + put_off + " put off by as long while it watches") << inhibitors.summary() << logind.summary()
              << (power->name().empty() ? "" : "; paused while " + power->name() + " reports the displays asleep") << '\n';

    const sigset_t set = watched_signals();
    sigset_t old_mask;
    sigprocmask(SIG_BLOCK, &set, &old_mask);
    const int sigfd = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    if (sigfd < 0) throw Failure(std::string("cannot watch signals: ") + std::strerror(errno));

    ConfigWatch config;
    // When the settings that changed are read (-1: none changed). Once more a little after the
    // start: at login a desktop's services (PowerDevil) may come on the bus after the watcher.
    double reread_at = monotonic_seconds() + LATE_SERVICES_S;
    double x_follow_at = monotonic_seconds() + X_FOLLOW_S;
    bool new_time = false;  // a new idle time waits for the saver to end
    pid_t lock = 0;
    Saver saver;
    unsigned long focus_before = 0;  // the X focus when the saver started
    auto ended_by_input = [&] {
        if (then_lock && times.own_locker.empty() && !lock) lock = start_lock(*then_lock, old_mask);
    };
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
        const double now = monotonic_seconds();
        bool reread = reread_at >= 0 && now >= reread_at;
        if (delay && now >= x_follow_at) {
            x_follow_at = now + X_FOLLOW_S;
            reread = delay->follow(minutes * 60) || reread;
        }
        if (reread) {
            reread_at = -1;
            const DesktopTimes fresh = read_times();
            const Settings now_set = read_user_settings();
            const std::optional<double> fresh_minutes = minutes_set(now_set);
            const std::optional<std::string> fresh_lock = lock_set(now_set);
            if (!(fresh == times) || fresh_minutes != set_minutes || fresh_lock != then_lock) {
                times = fresh;
                set_minutes = fresh_minutes;
                then_lock = fresh_lock;
                const double m = idle_minutes_for(set_minutes, times);
                new_time = new_time || m != minutes;
                minutes = m;
                std::cerr << "duskwarden: now " << desktop_times_line(times, minutes, bool(set_minutes)) << lock_words() << '\n';
            }
        }
        // The idle time is the desktop's to ask again: done between saver runs, so a run is
        // never cut short by it.
        if (new_time && !saver) {
            new_time = false;
            source = open_idle_source(idle_milliseconds(minutes));
            due = false;
            if (delay) delay->follow(minutes * 60);
        }
        if (due && !saver && !lock && !power->asleep() && !inhibitors.held() && !logind.held()) {
            if (on_x11) focus_before = x_focus_now();
            saver.start(exe, saver_args, old_mask);
        }
        if (saver) due = false;
        saver.pause(power->asleep());
        std::vector<pollfd> fds = {{sigfd, POLLIN, 0},
                         {source->fd(), source->events(), 0},
                         {inhibitors.fd(), inhibitors.events(), 0},
                         {power->fd(), power->events(), 0},
                         {config.fd(), POLLIN, 0},
                         {inhibitors.calls_fd(), inhibitors.calls_events(), 0}};
        auto until = [&](double at) { return at < 0 ? -1 : std::max(0, int(std::ceil((at - monotonic_seconds()) * 1000))); };
        const int timeout = earliest({source->timeout_ms(), inhibitors.timeout_ms(due), logind.timeout_ms(due), power->timeout_ms(),
                                      until(reread_at), delay ? until(x_follow_at) : -1});
        if (wait_until(fds, timeout < 0 ? INFINITY : monotonic_seconds() + timeout / 1000.0) < 0)
            throw Failure(std::string("cannot wait for the desktop: ") + std::strerror(errno));
        if (fds[0].revents & POLLIN) {
            signalfd_siginfo info{};
            bool stop = false;
            while (::read(sigfd, &info, sizeof info) == ssize_t(sizeof info)) stop = stop || info.ssi_signo != SIGCHLD;
            bool killed = false;
            if (saver.reap(killed)) ended_by_input();
            // A saver killed outright (or crashed) may have left the focus nowhere.
            if (killed && on_x11) x_mend_focus(focus_before);
            if (lock && waitpid(lock, nullptr, WNOHANG) == lock) lock = 0;
            if (stop) return 0;
        }
        if ((fds[4].revents & POLLIN) && config.changed()) reread_at = monotonic_seconds() + SETTLE_S;
        for (IdleEvent e : source->read()) {
            due = e == IdleEvent::Idle;
            // Input that did not reach the saver's windows (another client held the keyboard),
            // or came while it was paused, still ends its run: the desktop has seen the user.
            if (e == IdleEvent::Active && saver.stop()) ended_by_input();
        }
    }
}

}  // namespace dw
