// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The four kinds of desktop the idle watcher knows, each started headless for one test: Xvfb,
// sway, GNOME Shell and KWin. Each offers what a test of the watcher needs: the environment a
// program of the session gets, the screen as a person sees it, and a key press that counts as
// the user's input there.
//
// GNOME and KWin run on session buses of their own that start no services on demand (and GNOME
// on a stand-in system bus: it ends at start without one where systemd's seat folder exists),
// in a clean environment.
#pragma once

#include "display_servers.hpp"
#include "sway.hpp"

#include <SDL_image.h>
#include <systemd/sd-bus.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>

namespace dwtest {

// A connection to one bus, for asking a desktop's services.
class Bus {
public:
    explicit Bus(const std::string& address) {
        if (sd_bus_new(&bus_) < 0) return;
        sd_bus_set_address(bus_, address.c_str());
        sd_bus_set_bus_client(bus_, 1);
        // Not the default 25 s: a desktop that does not answer is asked again, or given up, sooner.
        sd_bus_set_method_call_timeout(bus_, 5'000'000);
        if (sd_bus_start(bus_) < 0) bus_ = sd_bus_unref(bus_);
    }
    ~Bus() {
        if (bus_) sd_bus_flush_close_unref(bus_);
    }
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;
    sd_bus* get() const { return bus_; }
    bool ok() const { return bus_ != nullptr; }
    bool has(const char* name) const {
        sd_bus_message* reply = nullptr;
        int owned = 0;
        if (bus_ && sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                                       nullptr, &reply, "s", name) >= 0)
            sd_bus_message_read(reply, "b", &owned);
        sd_bus_message_unref(reply);
        return owned;
    }

private:
    sd_bus* bus_ = nullptr;
};

// A bus configuration listening on socket that starts no services on demand: a desktop's
// helpers (the accessibility bus, the calendar, dconf) are left out, since one that is slow to
// start can stall a compositor's start-up for the bus's two-minute activation timeout on a busy
// machine. Returns file.
inline std::filesystem::path write_bus_config(const std::filesystem::path& file, const std::filesystem::path& socket) {
    std::ofstream(file) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig>\n  <type>session</type>\n  <listen>unix:path="
                        << socket.string()
                        << "</listen>\n"
                           "  <policy context=\"default\">\n"
                           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n    <allow eavesdrop=\"true\"/>\n"
                           "    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n";
    return file;
}

// A private session bus for one test, which the test can end and start again on the same
// socket, as a session bus that restarts does.
class SessionBus {
public:
    SessionBus() : dir_("bus") { start(); }
    ~SessionBus() { stop(); }
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    bool start() {
        std::filesystem::remove(socket());
        pid_ = launch({"dbus-daemon", "--nofork", "--config-file=" + write_bus_config(dir_.path() / "bus.conf", socket()).string()});
        started_ = eventually([&] { return Bus(address()).ok(); }, 10, 20);
        return started_;
    }
    void stop() {
        stop_group(pid_);
        pid_ = -1;
        started_ = false;
    }
    bool ok() const { return started_; }
    std::string address() const { return "unix:path=" + socket().string(); }

private:
    std::filesystem::path socket() const { return dir_.path() / "bus"; }
    TempDir dir_;
    pid_t pid_ = -1;
    bool started_ = false;
};

// The children of pid (an idle watcher's saver).
inline std::vector<pid_t> children(pid_t pid) {
    std::vector<pid_t> out;
    for (const auto& l : shell_lines("pgrep -P " + std::to_string(pid))) out.push_back(pid_t(std::atol(l.c_str())));
    return out;
}

// A process's state as the kernel tells it: 'T' while stopped (a paused saver), 0 once it is gone.
inline char state_of(pid_t pid) {
    const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
    const size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() ? stat[paren + 2] : 0;
}

// A process's user and system time so far, in clock ticks; -1 once it is gone.
inline long cpu_ticks(pid_t pid) {
    const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
    const size_t paren = stat.rfind(')');
    if (paren == std::string::npos) return -1;
    std::istringstream rest(stat.substr(paren + 2));
    std::string field;
    long utime = 0, stime = 0;
    // After the name: state is field 3, utime 14 and stime 15.
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    return utime + stime;
}

// The ticks a process spends over the next seconds.
inline long ticks_over(pid_t pid, double seconds) {
    const long before = cpu_ticks(pid);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    return cpu_ticks(pid) - before;
}

// A connection that answers calls from a thread of its own until it goes, for the services a
// test stands in for. Objects and names are set up on get() before serve(); tick runs on that
// thread between rounds, the one place to send from (a connection is not shared between threads).
// Declared last in a stand-in, so it stops before the state its handlers use goes.
class BusServer {
public:
    explicit BusServer(const std::string& address) : bus_(address) {}
    ~BusServer() {
        stop_ = true;
        if (loop_.joinable()) loop_.join();
    }
    sd_bus* get() const { return bus_.get(); }
    bool ok() const { return bus_.ok(); }
    void serve(std::function<void(sd_bus*)> tick = {}) {
        if (!ok()) return;
        loop_ = std::thread([this, tick] {
            while (!stop_) {
                while (sd_bus_process(bus_.get(), nullptr) > 0) {
                }
                if (tick) tick(bus_.get());
                sd_bus_wait(bus_.get(), 50'000);
            }
        });
    }

private:
    Bus bus_;
    std::atomic<bool> stop_{false};
    std::thread loop_;
};

// logind as xss-lock and the idle watcher ask it, on a private system bus: the session of the
// caller, its Lock and Unlock signals and hints, a sleep inhibitor, and the kinds of inhibitor
// held (BlockInhibited, which logind announces no change of), served from a thread of the test's own.
class LogindStandIn {
public:
    static constexpr const char* SESSION = "/org/freedesktop/login1/session/c1";

    explicit LogindStandIn(const std::string& address) : server_(address) {
        static const sd_bus_vtable MANAGER[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("GetSessionByPID", "u", "o", &LogindStandIn::session, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("GetSession", "s", "o", &LogindStandIn::session, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("Inhibit", "ssss", "h", &LogindStandIn::inhibit, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_PROPERTY("BlockInhibited", "s", &LogindStandIn::block_inhibited, 0, 0),
            SD_BUS_SIGNAL("PrepareForSleep", "b", 0),
            SD_BUS_VTABLE_END,
        };
        static const sd_bus_vtable SESSION_VTABLE[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("SetIdleHint", "b", "", &LogindStandIn::hint, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_METHOD("SetLockedHint", "b", "", &LogindStandIn::hint, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_SIGNAL("Lock", "", 0),
            SD_BUS_SIGNAL("Unlock", "", 0),
            SD_BUS_VTABLE_END,
        };
        ok_ = server_.ok() &&
              sd_bus_add_object_vtable(server_.get(), nullptr, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", MANAGER, this) >= 0 &&
              sd_bus_add_object_vtable(server_.get(), nullptr, SESSION, "org.freedesktop.login1.Session", SESSION_VTABLE, this) >= 0 &&
              sd_bus_request_name(server_.get(), "org.freedesktop.login1", 0) >= 0;
        server_.serve();
    }
    bool ok() const { return ok_; }
    // What BlockInhibited says from now on: kinds separated by colons, as "sleep:idle".
    void set_block_inhibited(const std::string& what) {
        std::lock_guard<std::mutex> lock(mutex_);
        block_inhibited_ = what;
    }

private:
    static int session(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, "o", SESSION); }
    static int hint(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, ""); }
    static int inhibit(sd_bus_message* m, void* self, sd_bus_error*) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return -errno;
        // The other ends, kept as long as the stand-in: an inhibitor lasts while its pipe is open.
        static_cast<LogindStandIn*>(self)->inhibitors_.emplace_back(new int(fds[1]), [](int* fd) {
            close(*fd);
            delete fd;
        });
        const int r = sd_bus_reply_method_return(m, "h", fds[0]);
        close(fds[0]);
        return r;
    }

    static int block_inhibited(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* self, sd_bus_error*) {
        auto* me = static_cast<LogindStandIn*>(self);
        std::lock_guard<std::mutex> lock(me->mutex_);
        return sd_bus_message_append(reply, "s", me->block_inhibited_.c_str());
    }

    bool ok_ = false;
    std::vector<std::shared_ptr<int>> inhibitors_;
    std::mutex mutex_;
    std::string block_inhibited_;
    BusServer server_;
};

// A service with one property, as a desktop's service has it: a display configuration's power
// save mode, UPower's OnBattery. The test sets the value, announced with PropertiesChanged or
// changed silently. T is int32_t ('i') or bool ('b'). Served from a thread of the test's own.
template <typename T>
class PropertyStandIn {
public:
    PropertyStandIn(const std::string& address, const char* name, const char* path, const char* interface, const char* property, T value)
        : path_(path), interface_(interface), property_(property), value_(value), server_(address) {
        vtable_[0] = SD_BUS_VTABLE_START(0);
        vtable_[1] = SD_BUS_PROPERTY(property_.c_str(), SIGNATURE, &PropertyStandIn::get, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE);
        vtable_[2] = SD_BUS_VTABLE_END;
        ok_ = server_.ok() && sd_bus_add_object_vtable(server_.get(), nullptr, path, interface, vtable_, this) >= 0 &&
              sd_bus_request_name(server_.get(), name, 0) >= 0;
        server_.serve([this](sd_bus* bus) {
            if (announce_.exchange(false)) sd_bus_emit_properties_changed(bus, path_.c_str(), interface_.c_str(), property_.c_str(), nullptr);
        });
    }
    bool ok() const { return ok_; }
    void set(T value, bool announce = true) {
        value_ = value;
        if (announce) announce_ = true;
    }

private:
    static constexpr const char* SIGNATURE = std::is_same_v<T, bool> ? "b" : "i";
    static int get(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* self, sd_bus_error*) {
        const T v = static_cast<PropertyStandIn*>(self)->value_;
        if constexpr (std::is_same_v<T, bool>)
            return sd_bus_message_append(reply, "b", int(v));
        else
            return sd_bus_message_append(reply, "i", v);
    }

    std::string path_, interface_, property_;
    sd_bus_vtable vtable_[3];
    bool ok_ = false;
    std::atomic<T> value_;
    std::atomic<bool> announce_{false};
    BusServer server_;
};

// A desktop for one test.
class Desktop {
public:
    virtual ~Desktop() = default;
    bool ok() const { return why_.empty(); }
    const std::string& why_not() const { return why_; }
    // A session program's environment.
    virtual Env session_env() const = 0;
    // The whole screen.
    virtual Shot shot() const = 0;
    // A key pressed and released, as the user would.
    virtual bool key() const = 0;
    // Holds the desktop's idle inhibitor the way a video player does, until the holder goes;
    // null if it could not be taken.
    using Hold = std::shared_ptr<void>;
    virtual Hold inhibit() const = 0;
    // True when the inhibitor can only be taken once the watcher runs: one the watcher serves
    // itself, or one it learns of from the calls it sees made to the desktop (KWin's locker).
    virtual bool watcher_serves_inhibitor() const { return false; }

protected:
    std::string why_;
};

// A holder that ends the process group pid when it goes.
inline Desktop::Hold hold_process(pid_t pid) {
    if (pid <= 0) return nullptr;
    return Desktop::Hold(new pid_t(pid), [](void* p) {
        stop_group(*static_cast<pid_t*>(p));
        delete static_cast<pid_t*>(p);
    });
}

// A PNG screenshot as a Shot.
inline Shot shot_from_png(const std::filesystem::path& file) {
    Shot s;
    SDL_Surface* raw = IMG_Load(file.c_str());
    if (!raw) return s;
    SDL_Surface* rgb = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_RGB24, 0);
    SDL_FreeSurface(raw);
    if (!rgb) return s;
    s.w = rgb->w;
    s.h = rgb->h;
    for (int y = 0; y < rgb->h; ++y) {
        const auto* row = static_cast<const uint8_t*>(rgb->pixels) + size_t(y) * rgb->pitch;
        s.rgb.insert(s.rgb.end(), row, row + size_t(rgb->w) * 3);
    }
    SDL_FreeSurface(rgb);
    return s;
}

class XDesktop final : public Desktop {
public:
    XDesktop() : x_(1280, 720), dir_("xidle") {
        if (!x_.ok()) why_ = "Xvfb did not start";
    }
    Env session_env() const override {
        return {{"DISPLAY=" + x_.display()}, {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"}};
    }
    Shot shot() const override {
        const auto file = dir_.path() / "root.ppm";
        std::filesystem::remove(file);
        x_.run(std::string(DW_XWIN) + " save root " + quote(file.string()));
        return Shot::read(file);
    }
    bool key() const override { return shell_ok("DISPLAY=" + x_.display() + " xdotool key a"); }
    // A player resets the server's idle count every few seconds while it plays, as xset does.
    Hold inhibit() const override {
        return hold_process(launch({"sh", "-c", "while xset s reset; do sleep 1; done"}, session_env()));
    }
    const XServer& server() const { return x_; }

private:
    XServer x_;
    TempDir dir_;
};

class SwayDesktop final : public Desktop {
public:
    SwayDesktop() : sway_(1) {
        if (!sway_.ok()) why_ = sway_.why_not();
    }
    Env session_env() const override {
        Env e = sway_.client_env();
        e.unset.push_back("DBUS_SESSION_BUS_ADDRESS");
        return e;
    }
    Shot shot() const override { return sway_.shot(sway_.output(1)); }
    bool key() const override { return sway_.key("a"); }
    // A window that inhibits idleness while it is visible; sway can give any window one.
    Hold inhibit() const override {
        Hold window = hold_process(launch({DW_PROGRAM, "--windowed"}, session_env()));
        const std::string pid = std::to_string(*static_cast<pid_t*>(window.get()));
        const bool held = eventually(
            [&] { return sway_.msg(quote("[pid=" + pid + "]") + " inhibit_idle open").find("\"success\": true") != std::string::npos; }, 10);
        return held ? window : nullptr;
    }
    const Sway& sway() const { return sway_; }

private:
    Sway sway_;
};

// Services of a session on a bus of its own: the bus daemons, then the compositor.
class BusDesktop : public Desktop {
public:
    ~BusDesktop() override { stop_all(); }
    // A program's own connection holding an org.freedesktop.ScreenSaver inhibitor; the
    // connection's end releases it, as a player that quits or crashes does.
    Hold inhibit() const override {
        auto player = std::make_shared<Bus>(address());
        sd_bus_message* reply = nullptr;
        const int r = sd_bus_call_method(player->get(), "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                         "org.freedesktop.ScreenSaver", "Inhibit", nullptr, &reply, "ss", "a player", "playing a film");
        sd_bus_message_unref(reply);
        return r >= 0 ? player : nullptr;
    }
    bool watcher_serves_inhibitor() const override { return true; }
    Env session_env() const override {
        // The compositor's home and settings are the session's, as a user's programs share them.
        return {{"WAYLAND_DISPLAY=wayland-0", "XDG_RUNTIME_DIR=" + runtime_.string(), "DBUS_SESSION_BUS_ADDRESS=" + address(),
                 "ASAN_OPTIONS=detect_leaks=0:abort_on_error=0", "HOME=" + home().string(), "XDG_CONFIG_HOME=" + (home() / ".config").string()},
                {"DISPLAY", "SDL_VIDEODRIVER", "XDG_CONFIG_DIRS", "XDG_CURRENT_DESKTOP"}};
    }

    std::string address() const { return "unix:path=" + (runtime_ / "bus").string(); }
    std::filesystem::path home() const { return dir_.path(); }

protected:
    explicit BusDesktop(const std::string& name) : dir_(name), runtime_(dir_.path() / "run") {
        std::filesystem::create_directory(runtime_);
        std::filesystem::permissions(runtime_, std::filesystem::perms(0700));
    }
    // Starts the buses (a stand-in system bus too when asked); false with why_ set.
    bool start_buses(bool system_bus) {
        if (!shell_ok("command -v dbus-daemon")) return fail("dbus-daemon not installed");
        if (system_bus) system_bus_ = launch({"dbus-daemon", "--nofork", "--config-file=" + bus_config("system_bus").string()});
        session_bus_ = launch({"dbus-daemon", "--nofork", "--config-file=" + bus_config("session_bus").string()},
                              {}, (dir_.path() / "session_bus.log").string());
        if (!eventually([&] { return std::filesystem::exists(runtime_ / "bus"); }, 10, 20)) return fail("the session bus did not start");
        bus_ = std::make_unique<Bus>(address());
        return bus_->ok() || fail("cannot reach the session bus");
    }
    // Runs argv in a clean environment with env added; waits for its Wayland socket and name.
    bool start_compositor(std::vector<std::string> argv, const std::vector<std::string>& env, const char* name) {
        std::vector<std::string> all = {"env", "-i", "PATH=/usr/local/bin:/usr/bin:/bin", "HOME=" + dir_.path().string(),
                                        "XDG_RUNTIME_DIR=" + runtime_.string(), "DBUS_SESSION_BUS_ADDRESS=" + address()};
        all.insert(all.end(), env.begin(), env.end());
        all.insert(all.end(), argv.begin(), argv.end());
        compositor_ = launch(all, {}, (dir_.path() / "compositor.log").string());
        if (!eventually([&] { return std::filesystem::exists(runtime_ / "wayland-0") && bus_->has(name); }, 30, 100))
            return fail(argv[0] + " did not start: " + tail());
        return true;
    }
    // Ends the compositor and the buses, leaving the folders ready for a new start.
    void stop_all() {
        bus_.reset();
        for (pid_t* p : {&compositor_, &session_bus_, &system_bus_}) {
            stop_group(*p);
            *p = -1;
        }
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(runtime_, ec)) std::filesystem::remove_all(entry.path(), ec);
        std::filesystem::remove(dir_.path() / "system_bus", ec);
    }
    // What the compositor and the session bus are doing: their state and where they wait.
    std::string states() const {
        auto of = [](const char* what, pid_t pid) {
            const std::string proc = "/proc/" + std::to_string(pid);
            const std::string stat = slurp(proc + "/stat"), syscall = slurp(proc + "/syscall");
            const size_t end = syscall.find_first_of(" \n");
            const size_t paren = stat.rfind(')');
            return std::string(what) + " " + (paren != std::string::npos && paren + 2 < stat.size() ? stat.substr(paren + 2, 1) : "?") +
                   " in " + slurp(proc + "/wchan") + " (syscall " + syscall.substr(0, end) + ")";
        };
        return of("compositor", compositor_) + ", " + of("session bus", session_bus_);
    }
    bool fail(const std::string& why) {
        why_ = why;
        return false;
    }
    std::filesystem::path bus_config(const std::string& name) const {
        return write_bus_config(dir_.path() / (name + ".conf"), name == "session_bus" ? runtime_ / "bus" : dir_.path() / name);
    }
    std::string tail() const {
        const std::string s = slurp(dir_.path() / "compositor.log");
        return s.size() > 600 ? s.substr(s.size() - 600) : s;
    }

    TempDir dir_;
    std::filesystem::path runtime_;
    pid_t system_bus_ = -1, session_bus_ = -1, compositor_ = -1;
    std::unique_ptr<Bus> bus_;
};

class GnomeDesktop final : public BusDesktop {
public:
    GnomeDesktop() : BusDesktop("gnome") {
        if (!shell_ok("command -v gnome-shell")) {
            fail("gnome-shell not installed");
            return;
        }
        // A Shell that comes up without its services answering is started again, buses and all: in
        // some full runs of the suite a Shell answered nothing at all, while one started alone never did.
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (start_buses(true) && start_shell()) {
                why_.clear();
                return;
            }
            why_ += " [" + states() + "]";
            std::fprintf(stderr, "GNOME Shell did not come up: %s\n", why_.c_str());
            stop_all();
        }
    }
    ~GnomeDesktop() override { stop_keyboard(); }

    Shot shot() const override {
        const auto file = dir_.path() / "screen.png";
        std::filesystem::remove(file);
        sd_bus_message* reply = nullptr;
        sd_bus_call_method(bus_->get(), "org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot", "org.gnome.Shell.Screenshot",
                           "Screenshot", nullptr, &reply, "bbs", 0, 0, file.c_str());
        sd_bus_message_unref(reply);
        return shot_from_png(file);
    }
    bool key() const override { return keysym(true) && keysym(false); }

private:
    bool start_shell() {
        if (!start_compositor({"gnome-shell", "--headless", "--wayland", "--no-x11", "--virtual-monitor", "1280x720"},
                              {"DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + (dir_.path() / "system_bus").string()}, "org.gnome.Shell.Screenshot"))
            return false;
        // The screenshot service answers only a few callers by name: the screenshot tool up to
        // GNOME 48, the media keys daemon on every version.
        for (const char* name : {"org.gnome.Screenshot", "org.gnome.SettingsDaemon.MediaKeys"})
            if (sd_bus_request_name(bus_->get(), name, 0) < 0) return fail(std::string("cannot take the bus name ") + name);
        // It starts in the Overview, where a new window is only a thumbnail; the Overview opens
        // a moment after the Shell answers, and closing it before then does nothing.
        // 1 open, 0 closed, -1 no answer.
        auto overview = [&] {
            int active = 0;
            if (sd_bus_get_property_trivial(bus_->get(), "org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell", "OverviewActive", nullptr,
                                            'b', &active) < 0)
                return -1;
            return active ? 1 : 0;
        };
        eventually([&] { return overview() == 1; }, 15, 100);
        const bool closed = eventually(
            [&] {
                sd_bus_set_property(bus_->get(), "org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell", "OverviewActive", nullptr, "b", 0);
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                return overview() == 0;
            },
            15, 100);
        if (!closed) return fail("GNOME Shell stayed in the Overview: " + tail());
        // The remote desktop service may answer a moment after the Shell does, more so on a busy machine.
        std::string error;
        if (!eventually([&] { return start_keyboard(error); }, 20, 500))
            return fail("no remote desktop session for input (" + error + "): " + tail());
        // The first key through a fresh virtual keyboard can be lost while the Shell sets the
        // device up: one key now, as a person's keyboard is there before any idle time counts.
        if (!key()) return fail("the remote desktop session takes no key: " + tail());
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return true;
    }
    // False with the bus's error in error.
    bool start_keyboard(std::string& error) {
        sd_bus_error e = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        const char* path = nullptr;
        bool ok = sd_bus_call_method(bus_->get(), "org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop",
                                     "org.gnome.Mutter.RemoteDesktop", "CreateSession", &e, &reply, "") >= 0 &&
                  sd_bus_message_read(reply, "o", &path) >= 0;
        if (ok) {
            session_ = path;
            ok = sd_bus_call_method(bus_->get(), "org.gnome.Mutter.RemoteDesktop", session_.c_str(), "org.gnome.Mutter.RemoteDesktop.Session",
                                    "Start", &e, nullptr, "") >= 0;
            if (!ok) stop_keyboard();
        }
        if (!ok) error = e.message ? e.message : "no answer";
        sd_bus_error_free(&e);
        sd_bus_message_unref(reply);
        return ok;
    }
    void stop_keyboard() {
        if (session_.empty()) return;
        sd_bus_call_method(bus_->get(), "org.gnome.Mutter.RemoteDesktop", session_.c_str(), "org.gnome.Mutter.RemoteDesktop.Session", "Stop",
                           nullptr, nullptr, "");
        session_.clear();
    }
    bool keysym(bool down) const {
        return sd_bus_call_method(bus_->get(), "org.gnome.Mutter.RemoteDesktop", session_.c_str(), "org.gnome.Mutter.RemoteDesktop.Session",
                                  "NotifyKeyboardKeysym", nullptr, nullptr, "ub", 0x61u, int(down)) >= 0;
    }

    std::string session_;
};

class KWinDesktop final : public BusDesktop {
public:
    // lock_screen: KWin's screen locker integration on, as in every Plasma session (it then serves
    // org.freedesktop.ScreenSaver itself); kscreenlockerrc: that file's text, if any.
    explicit KWinDesktop(bool lock_screen = false, const std::string& kscreenlockerrc = {}) : BusDesktop("kwin"), lock_screen_(lock_screen) {
        const std::string found = shell_lines("command -v kwin_wayland").empty() ? "" : shell_lines("command -v kwin_wayland")[0];
        if (found.empty()) {
            fail("kwin_wayland not installed");
            return;
        }
        // Debian's binary carries a file capability a container may refuse to grant; a plain copy
        // runs. Its Qt platform plugin only loads into a program named kwin_wayland.
        const auto bin = dir_.path() / "bin";
        std::filesystem::create_directory(bin);
        std::filesystem::copy_file(found, bin / "kwin_wayland");
        if (!start_buses(false)) return;
        const std::vector<std::string> env = {"KWIN_WAYLAND_NO_PERMISSION_CHECKS=1", "KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1"};
        std::vector<std::string> common = {"--width", "1280", "--height", "720", "--socket", "wayland-0"};
        if (!lock_screen) common.push_back("--no-lockscreen");
        if (!kscreenlockerrc.empty()) {
            std::filesystem::create_directories(home() / ".config");
            std::ofstream(home() / ".config" / "kscreenlockerrc") << kscreenlockerrc;
        }
        std::vector<std::string> argv = {(bin / "kwin_wayland").string()};
        // KWin 6 without a GPU render node composites with QPainter, where it offers no screenshot
        // service: it runs in a window filling an Xvfb of its own instead, whose screen is what a
        // person in front of it sees.
        if (version_of(quote(found)) >= 600) {
            x_ = std::make_unique<XServer>(1280, 720);
            if (!x_->ok()) {
                fail("Xvfb did not start");
                return;
            }
            argv.insert(argv.end(), {"--x11-display", x_->display()});
            argv.insert(argv.end(), common.begin(), common.end());
            std::vector<std::string> x_env = env;
            x_env.push_back("DISPLAY=" + x_->display());
            if (start_compositor(argv, x_env, "org.kde.KWin")) await_locker();
            return;
        }
        argv.push_back("--virtual");
        argv.insert(argv.end(), common.begin(), common.end());
        if (start_compositor(argv, env, "org.kde.KWin.ScreenShot2")) await_locker();
    }
    ~KWinDesktop() override {
        stop_all();
        x_.reset();
    }

    // KWin writes the pixels into a pipe after it answers: 32-bit words 0xAARRGGBB.
    Shot shot() const override {
        if (x_) {
            const auto file = dir_.path() / "screen.ppm";
            std::filesystem::remove(file);
            x_->run(std::string(DW_XWIN) + " save root " + quote(file.string()));
            return Shot::read(file);
        }
        Shot s;
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return s;
        sd_bus_message *call = nullptr, *reply = nullptr;
        sd_bus_message_new_method_call(bus_->get(), &call, "org.kde.KWin.ScreenShot2", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2",
                                       "CaptureWorkspace");
        sd_bus_message_append(call, "a{sv}", 0);
        sd_bus_message_append(call, "h", fds[1]);
        const int r = sd_bus_call(bus_->get(), call, 10'000'000, nullptr, &reply);
        // The message holds a copy of the pipe's writing end: gone with it, KWin's is the last.
        call = sd_bus_message_unref(call);
        close(fds[1]);
        uint32_t w = 0, h = 0, stride = 0;
        if (r >= 0 && sd_bus_message_enter_container(reply, 'a', "{sv}") >= 0) {
            while (sd_bus_message_enter_container(reply, 'e', "sv") > 0) {
                const char* key = nullptr;
                sd_bus_message_read(reply, "s", &key);
                const std::string k = key ? key : "";
                uint32_t* into = k == "width" ? &w : k == "height" ? &h : k == "stride" ? &stride : nullptr;
                if (into && sd_bus_message_read(reply, "v", "u", into) >= 0) {
                } else {
                    sd_bus_message_skip(reply, "v");
                }
                sd_bus_message_exit_container(reply);
            }
        }
        std::string data;
        char buf[65536];
        pollfd p{fds[0], POLLIN, 0};
        while (poll(&p, 1, 10'000) > 0) {
            const ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            data.append(buf, size_t(n));
        }
        close(fds[0]);
        sd_bus_message_unref(reply);
        if (!w || !h || data.size() < size_t(stride) * h) return s;
        s.w = int(w);
        s.h = int(h);
        s.rgb.resize(size_t(w) * h * 3);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                uint32_t px;
                std::memcpy(&px, &data[size_t(y) * stride + x * 4], 4);
                uint8_t* o = &s.rgb[(size_t(y) * w + x) * 3];
                o[0] = uint8_t(px >> 16);
                o[1] = uint8_t(px >> 8);
                o[2] = uint8_t(px);
            }
        return s;
    }
    bool key() const override {
        const Env e = session_env();
        std::string words = "env";
        for (const auto& v : e.set) {
            words += ' ';
            words += quote(v);
        }
        words += ' ';
        words += DW_FAKE_KEY;
        return shell_ok(words);
    }

private:
    // KWin's locker claims its names a moment after KWin answers; a player's inhibitor and the
    // watcher's first questions go to them.
    void await_locker() {
        if (lock_screen_ && !eventually([&] { return bus_->has("org.freedesktop.ScreenSaver") && bus_->has("org.kde.screensaver"); }, 20))
            fail("KWin's screen locker never claimed its names: " + tail());
    }

    bool lock_screen_;
    std::unique_ptr<XServer> x_;
};

}  // namespace dwtest
