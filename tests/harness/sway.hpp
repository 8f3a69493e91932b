// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// A sway compositor for one test: no screens, no input devices, software rendering, outputs of
// 1280 x 720 side by side painted BACKDROP, more added while it runs. sway refuses to run as
// root, so it runs as nobody in a runtime folder of its own; clients running as root can still
// connect to it.
//
// On its own it runs headless. Headless outputs can be added but never taken away (wlroots 0.15
// refuses to disable one), so a test that unplugs a monitor runs a second sway nested in a
// headless one: each of its outputs is a window of the host, and closing that window unplugs
// the output.
#pragma once

#include "display_servers.hpp"

#include <grp.h>
#include <pwd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <map>
#include <set>

namespace dwtest {

class Sway {
    static constexpr const char* NO_LEAK_CHECK = "detect_leaks=0:abort_on_error=0";

public:
    static constexpr int OUTPUT_W = 1280, OUTPUT_H = 720;
    static constexpr uid_t NOBODY = 65534;

    // outputs side by side; with a host, nested in it rather than headless. Without a backdrop
    // the outputs stay as sway leaves them when no wallpaper program runs.
    explicit Sway(int outputs = 1, const Sway* host = nullptr, bool backdrop = true)
        : dir_("sway"), runtime_(dir_.path() / "run"), host_(host), prefix_(host ? "WL-" : "HEADLESS-") {
        if (host_ && !host_->ok()) {
            why_ = host_->why_not();
            return;
        }
        for (const char* tool : {"sway", "swaymsg", "grim", "setpriv"})
            if (!shell_ok(std::string("command -v ") + tool)) {
                why_ = std::string(tool) + " not installed";
                return;
            }
        // The folders above the runtime folder must let nobody through, and only nobody may
        // use the runtime folder itself.
        std::filesystem::permissions(dir_.path(), std::filesystem::perms(0755));
        std::filesystem::create_directory(runtime_);
        const bool root = geteuid() == 0;
        if (root && chown(runtime_.c_str(), NOBODY, NOBODY) != 0) {
            why_ = "cannot hand the runtime folder to nobody";
            return;
        }
        std::filesystem::permissions(runtime_, std::filesystem::perms(0700));
        const auto config = dir_.path() / "config";
        // A nested sway's outputs float on the host at the size asked, rather than being tiled.
        std::ofstream(config) << "xwayland disable\n"
                              << (backdrop ? "output * bg #00ff00 solid_color\n" : "")
                              << "for_window [app_id=\"wlroots\"] floating enable\n";
        std::filesystem::permissions(config, std::filesystem::perms(0644));

        std::vector<std::string> argv = {"sway", "-c", config.string()};
        if (root) argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
        Env env{{"XDG_RUNTIME_DIR=" + runtime_.string(), "WLR_RENDERER=pixman", "WLR_LIBINPUT_NO_DEVICES=1",
                 "HOME=" + dir_.path().string()},
                {"DISPLAY", "WAYLAND_DISPLAY", "SWAYSOCK", "I3SOCK", "SDL_VIDEODRIVER"}};
        if (host_) {
            env.set.push_back("WLR_BACKENDS=wayland");
            env.set.push_back("WAYLAND_DISPLAY=" + host_->socket_path());
        } else {
            env.set.push_back("WLR_BACKENDS=headless");
        }
        pid_ = launch(argv, env, (dir_.path() / "sway.log").string());
        // Neither name is fixed (sway 1.7 takes wayland-1 in an empty folder): found, not assumed.
        const bool up = eventually(
            [&] {
                socket_.clear();
                ipc_.clear();
                for (const auto& e : std::filesystem::directory_iterator(runtime_)) {
                    const std::string name = e.path().filename().string();
                    if (!e.is_socket()) continue;
                    if (name.rfind("wayland-", 0) == 0) socket_ = name;
                    if (name.rfind("sway-ipc.", 0) == 0) ipc_ = e.path().string();
                }
                return !socket_.empty() && !ipc_.empty() && !msg("-t get_version").empty();
            },
            15, 50);
        if (!up) {
            why_ = "sway did not start: " + tail(dir_.path() / "sway.log");
            return;
        }
        place(1);
        for (int n = 2; n <= outputs; ++n) add_output();
        if (int(active_outputs().size()) != outputs) {
            why_ = "sway did not make " + std::to_string(outputs) + " outputs";
            return;
        }
        // The background is drawn by a helper sway starts: until then an output is plain black,
        // which a test would take for covered.
        if (backdrop && !eventually([&] { return shows_backdrop(); }, 10))
            why_ = "sway's outputs never showed their background: " + tail(dir_.path() / "sway.log");
    }

    // True when every active output shows nothing but the background.
    bool shows_backdrop() const {
        for (const auto& o : active_outputs()) {
            const Shot s = shot(o);
            if (!s.ok() || s.count(BACKDROP) != long(s.w) * s.h) return false;
        }
        return true;
    }
    ~Sway() { stop(); }
    // Ends the compositor, as a crash or a logout would.
    void stop() {
        if (pid_ > 0) stop_group(pid_);
        pid_ = -1;
    }
    Sway(const Sway&) = delete;
    Sway& operator=(const Sway&) = delete;

    bool ok() const { return why_.empty(); }
    const std::string& why_not() const { return why_; }
    const std::filesystem::path& dir() const { return dir_.path(); }
    std::string socket_path() const { return (runtime_ / socket_).string(); }
    // The name of the nth output (from 1).
    std::string output(int n) const { return prefix_ + std::to_string(n); }

    // The environment of a Wayland client here: this compositor, and no X server to fall back to.
    // In a sanitizer build, leaks are not checked here: SDL's Wayland path loads the GL stack,
    // whose allocations at exit are reported from libraries SDL has already unloaded, where no
    // suppression can name them. (Ignored by a plain build.)
    Env client_env() const {
        return {{"WAYLAND_DISPLAY=" + socket_, "XDG_RUNTIME_DIR=" + runtime_.string(), std::string("ASAN_OPTIONS=") + NO_LEAK_CHECK},
                {"DISPLAY", "SDL_VIDEODRIVER", "SWAYSOCK"}};
    }
    // The same as words to put before a shell command.
    std::string client_words() const {
        return "env -u DISPLAY -u SDL_VIDEODRIVER WAYLAND_DISPLAY=" + quote(socket_) + " XDG_RUNTIME_DIR=" + quote(runtime_.string()) +
               " ASAN_OPTIONS=" + NO_LEAK_CHECK + " ";
    }

    // What swaymsg prints for args (one line per element of its answer).
    std::string msg(const std::string& args) const {
        std::string all;
        // Bounded: a nested sway busy with its host can leave swaymsg waiting for ever, and a
        // test's retries must get their turn.
        for (const auto& l : shell_lines("SWAYSOCK=" + quote(ipc_) + " timeout -k 1 5 swaymsg " + args)) all += l + "\n";
        return all;
    }

    // Adds the next output and puts it to the right of the others.
    void add_output() {
        msg("create_output");
        place(++outputs_made_);
    }
    void place(int n) {
        outputs_made_ = std::max(outputs_made_, n);
        msg("output " + output(n) + " mode " + std::to_string(OUTPUT_W) + "x" + std::to_string(OUTPUT_H) + " position " +
            std::to_string((n - 1) * OUTPUT_W) + " 0");
        // From sway 1.8 on, each output's window on a host output of its own: sway 1.10 stops
        // drawing a nested output whose window another covers, and grim then waits for a frame
        // for ever. Sway 1.7 draws them all, and its nested outputs stalled when moved so.
        if (!host_ || host_->minor_version() < 8) return;
        int slot = 0;
        while (std::any_of(slots_.begin(), slots_.end(), [&](const auto& e) { return e.second == slot; })) ++slot;
        slots_[n] = slot;
        const std::string window = quote("[title=\"wlroots - " + output(n) + "\"]");
        eventually([&] {
            return host_->msg(window + " move absolute position " + std::to_string(slot * OUTPUT_W) + " 0").find("\"success\": true") !=
                   std::string::npos;
        }, 5, 50);
    }

    // Whether the compositor offers the protocol named interface to its clients.
    bool offers(const std::string& interface) const {
        wl_display* d = wl_display_connect(socket_path().c_str());
        if (!d) return false;
        std::set<std::string> names;
        static const wl_registry_listener LISTENER{
            [](void* data, wl_registry*, uint32_t, const char* name, uint32_t) { static_cast<std::set<std::string>*>(data)->insert(name); },
            [](void*, wl_registry*, uint32_t) {}};
        wl_registry* registry = wl_display_get_registry(d);
        wl_registry_add_listener(registry, &LISTENER, &names);
        wl_display_roundtrip(d);
        wl_registry_destroy(registry);
        wl_display_disconnect(d);
        return names.count(interface) > 0;
    }

    // sway's minor version (1.x), asked once.
    int minor_version() const {
        if (minor_ < 0) {
            const std::string v = msg("-t get_version");
            const size_t at = v.find("\"minor\":");
            minor_ = at == std::string::npos ? 0 : std::atoi(v.c_str() + at + 8);
        }
        return minor_;
    }

    // Unplugs the nth output of a nested sway by closing its window on the host.
    bool unplug(int n) const {
        slots_.erase(n);
        return host_ && host_->msg(quote("[title=\"wlroots - " + output(n) + "\"]") + " kill").find("\"success\": true") != std::string::npos;
    }

    // Names of the outputs that are switched on.
    std::vector<std::string> active_outputs() const {
        std::vector<std::string> names;
        for (const auto& l : shell_lines("SWAYSOCK=" + quote(ipc_) + " timeout -k 1 5 swaymsg -p -t get_outputs")) {
            // Plain output: "Output HEADLESS-1 '...'" then details; "(inactive)" marks one that is off.
            if (l.rfind("Output ", 0) == 0 && l.find("(inactive)") == std::string::npos)
                names.push_back(l.substr(7, l.find(' ', 7) - 7));
        }
        return names;
    }

    // One output as a person sees it.
    Shot shot(const std::string& output_name) const {
        const auto file = dir_.path() / (output_name + ".ppm");
        std::filesystem::remove(file);
        // A compositor that never renders the output must not hang the test.
        shell_ok(client_words() + "timeout -k 1 10 grim -t ppm -o " + quote(output_name) + " " + quote(file.string()));
        return Shot::read(file);
    }

    // A key pressed and released on the seat's virtual keyboard.
    // Without the pause the key is lost: the virtual keyboard's keymap reaches clients late.
    bool key(const std::string& name) const { return shell_ok(client_words() + "timeout -k 1 10 wtype -s 300 -k " + quote(name)); }

private:
    static std::string tail(const std::filesystem::path& log) {
        const std::string s = slurp(log);
        return s.size() > 600 ? s.substr(s.size() - 600) : s;
    }

    TempDir dir_;
    std::filesystem::path runtime_;
    const Sway* host_;
    std::string prefix_;
    pid_t pid_ = -1;
    int outputs_made_ = 1;
    mutable std::map<int, int> slots_;  // a nested sway's outputs: the host output each window is on
    mutable int minor_ = -1;
    std::string socket_, ipc_, why_;
};

// The time at the start of a WAYLAND_DEBUG line, in milliseconds: "[1234567.890]" up to
// libwayland 1.23, the time of day "[18:03:20.995668]" from 1.24 on.
inline double debug_stamp_ms(const std::string& line) {
    int h = 0, m = 0;
    double s = 0;
    if (std::sscanf(line.c_str(), "[%d:%d:%lf]", &h, &m, &s) == 3) return ((h * 60.0 + m) * 60.0 + s) * 1000.0;
    return std::atof(line.c_str() + 1);
}

// Frames (buffers attached) a second over the last `seconds` of a client's protocol log.
inline double frames_per_second(const std::string& log, double seconds) {
    std::vector<double> at;  // milliseconds
    std::istringstream in(log);
    // Up to 1.23 libwayland stamps the clock's microseconds cut to 32 bits, as milliseconds: the
    // stamp falls back to 0 every 4294.967296 s; the time of day of 1.24 falls back at midnight.
    // A log that spans that moment is laid out again.
    double offset = 0, last = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.size() < 2 || line[0] != '[') continue;
        const double t = debug_stamp_ms(line);
        const double wrap = line.find(':') < line.find(']') ? 86400000.0 : 4294967.296;
        if (t + offset < last - wrap / 2) offset += wrap;
        last = t + offset;
        // wl_buffer@7 up to libwayland 1.22, wl_buffer#7 from 1.23 on.
        if (line.find(".attach(wl_buffer") != std::string::npos) at.push_back(last);
    }
    if (at.empty()) return 0;
    const double end = at.back(), from = end - seconds * 1000;
    return double(std::count_if(at.begin(), at.end(), [&](double t) { return t > from; })) / seconds;
}

// Whether the process has made its frame buffers, so has shown a first picture.
inline bool frames_mapped(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find("/memfd:duskwarden-frame") != std::string::npos) return true;
    return false;
}

// The least a saver's full rate (30 a second) should show, and the least a cap of 15 should:
// the caps hold in every build, but the sanitizers' build of the saver cannot draw a frame in a
// thirtieth of a second on a busy machine, so only the optimised build is held to a floor.
#if DW_SANITIZED
inline constexpr double FULL_RATE_FLOOR = 0, HALF_RATE_FLOOR = 0;
#else
inline constexpr double FULL_RATE_FLOOR = 17, HALF_RATE_FLOOR = 8;
#endif

// True once something other than sway's background covers every active output within seconds;
// report: what each output showed at the last look.
inline bool covers_every_output(const Sway& sway, std::string& report, double seconds) {
    return eventually(
        [&] {
            report.clear();
            const auto outputs = sway.active_outputs();
            bool all = !outputs.empty();
            for (const auto& o : outputs) {
                const Shot s = sway.shot(o);
                const Rect whole{0, 0, s.w, s.h};
                if (!s.covered(whole)) all = false;
                report += o + ": " + describe(s, whole) + "; ";
            }
            return all;
        },
        seconds, 200);
}

}  // namespace dwtest
