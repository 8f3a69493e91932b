// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// What the watcher learns of the displays' power. From a Wayland compositor, against a stand-in
// compositor served from a thread of the test's own: wl_output globals that come and go, and
// either wlroots' output power management or KWin's DPMS, whose modes the test sets. Headless
// sway 1.7 cannot switch its outputs off and KWin's virtual outputs have no DPMS, so the modes
// other than on are only seen here. From the X server's DPMS, which neither Xvfb nor Xorg's
// dummy driver has, as a table of what a server may report.
#include "desktop/display_power.hpp"
#include "display_servers.hpp"

#include "dpms-server-protocol.h"
#include "wlr-output-power-management-unstable-v1-server-protocol.h"

#include <X11/extensions/dpmsconst.h>
#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <wayland-server.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

using namespace dwtest;

namespace {

enum class Protocol { Wlr, Kde, None };

class StandInCompositor {
public:
    StandInCompositor(const std::filesystem::path& runtime, Protocol protocol) : protocol_(protocol) {
        display_ = wl_display_create();
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        ok_ = display_ && wl_display_add_socket(display_, "wayland-power") == 0;
        if (!ok_) return;
        if (protocol == Protocol::Wlr)
            wl_global_create(display_, &zwlr_output_power_manager_v1_interface, 1, this, &StandInCompositor::bind_wlr);
        else if (protocol == Protocol::Kde)
            wl_global_create(display_, &org_kde_kwin_dpms_manager_interface, 1, this, &StandInCompositor::bind_kde);
        wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        woken_ = wl_event_loop_add_fd(wl_display_get_event_loop(display_), wake_, WL_EVENT_READABLE, &StandInCompositor::run_queued, this);
        loop_ = std::thread([this] {
            while (!stop_) {
                wl_event_loop_dispatch(wl_display_get_event_loop(display_), 50);
                wl_display_flush_clients(display_);
            }
        });
    }
    ~StandInCompositor() {
        stop_ = true;
        if (loop_.joinable()) loop_.join();
        if (woken_) wl_event_source_remove(woken_);
        // A client whose going the loop had not yet seen is still the display's.
        if (display_) wl_display_destroy_clients(display_);
        if (display_) wl_display_destroy(display_);
        if (wake_ >= 0) close(wake_);
    }
    bool ok() const { return ok_; }

    // An output, on, as the compositor announces a monitor; returns its number.
    int add_output() {
        const int n = next_++;
        run([this, n] {
            Output& o = outputs_.emplace_back();
            o.number = n;
            o.mode = on_mode();
            o.global = wl_global_create(display_, &wl_output_interface, 1, &o, &StandInCompositor::bind_output);
        });
        return n;
    }
    void remove_output(int n) {
        run([this, n] {
            for (auto it = outputs_.begin(); it != outputs_.end(); ++it)
                if (it->number == n) {
                    wl_global_destroy(it->global);
                    for (wl_resource* r : it->resources) wl_resource_set_user_data(r, nullptr);
                    for (wl_resource* r : it->powers) wl_resource_set_user_data(r, nullptr);
                    outputs_.erase(it);
                    return;
                }
        });
    }
    // The output's mode: wlr off 0, on 1; KWin On 0, Standby 1, Suspend 2, Off 3.
    void set_mode(int n, uint32_t mode) {
        run([this, n, mode] {
            for (Output& o : outputs_)
                if (o.number == n) {
                    o.mode = mode;
                    for (wl_resource* r : o.powers) send_mode(r, mode);
                }
        });
    }
    // wlr: the compositor withdraws the output's power object (another client took it over).
    void fail(int n) {
        run([this, n] {
            for (Output& o : outputs_)
                if (o.number == n && protocol_ == Protocol::Wlr) {
                    for (wl_resource* r : o.powers) {
                        zwlr_output_power_v1_send_failed(r);
                        wl_resource_set_user_data(r, nullptr);
                    }
                    o.powers.clear();
                }
        });
    }

private:
    struct Output {
        int number = 0;
        wl_global* global = nullptr;
        uint32_t mode = 0;
        std::vector<wl_resource*> resources, powers;
    };

    // Runs f on the compositor's thread, the only one that may touch it.
    void run(std::function<void()> f) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queued_.push_back(std::move(f));
        }
        const uint64_t one = 1;
        (void)!write(wake_, &one, sizeof one);
    }
    static int run_queued(int fd, uint32_t, void* self) {
        auto* me = static_cast<StandInCompositor*>(self);
        uint64_t n = 0;
        (void)!read(fd, &n, sizeof n);
        std::vector<std::function<void()>> jobs;
        {
            std::lock_guard<std::mutex> lock(me->mutex_);
            jobs.swap(me->queued_);
        }
        for (auto& j : jobs) j();
        return 0;
    }

    void send_mode(wl_resource* r, uint32_t mode) const {
        if (protocol_ == Protocol::Wlr) {
            zwlr_output_power_v1_send_mode(r, mode);
        } else {
            org_kde_kwin_dpms_send_mode(r, mode);
            org_kde_kwin_dpms_send_done(r);
        }
    }
    uint32_t on_mode() const { return protocol_ == Protocol::Wlr ? uint32_t(ZWLR_OUTPUT_POWER_V1_MODE_ON) : uint32_t(ORG_KDE_KWIN_DPMS_MODE_ON); }

    static void forget(std::vector<wl_resource*>& list, wl_resource* r) { std::erase(list, r); }

    static void bind_output(wl_client* client, void* data, uint32_t version, uint32_t id) {
        auto* o = static_cast<Output*>(data);
        wl_resource* r = wl_resource_create(client, &wl_output_interface, int(version), id);
        wl_resource_set_implementation(r, nullptr, o, [](wl_resource* res) {
            if (auto* out = static_cast<Output*>(wl_resource_get_user_data(res))) forget(out->resources, res);
        });
        o->resources.push_back(r);
    }

    // The power object of the output behind a client's wl_output, told the output's mode at once.
    void power_for(wl_client* client, uint32_t id, wl_resource* output_resource, const wl_interface* iface, const void* impl) {
        wl_resource* r = wl_resource_create(client, iface, 1, id);
        auto* o = static_cast<Output*>(wl_resource_get_user_data(output_resource));
        wl_resource_set_implementation(r, impl, o, [](wl_resource* res) {
            if (auto* out = static_cast<Output*>(wl_resource_get_user_data(res))) forget(out->powers, res);
        });
        if (!o) return;
        o->powers.push_back(r);
        if (protocol_ == Protocol::Kde) org_kde_kwin_dpms_send_supported(r, 1);
        send_mode(r, o->mode);
    }

    static void bind_wlr(wl_client* client, void* self, uint32_t, uint32_t id) {
        static const struct zwlr_output_power_manager_v1_interface IMPL = {
            [](wl_client* c, wl_resource* manager, uint32_t new_id, wl_resource* output) {
                static const struct zwlr_output_power_v1_interface POWER = {
                    [](wl_client*, wl_resource*, uint32_t) {},
                    [](wl_client*, wl_resource* r) { wl_resource_destroy(r); },
                };
                static_cast<StandInCompositor*>(wl_resource_get_user_data(manager))
                    ->power_for(c, new_id, output, &zwlr_output_power_v1_interface, &POWER);
            },
            [](wl_client*, wl_resource* r) { wl_resource_destroy(r); },
        };
        wl_resource* r = wl_resource_create(client, &zwlr_output_power_manager_v1_interface, 1, id);
        wl_resource_set_implementation(r, &IMPL, self, nullptr);
    }
    static void bind_kde(wl_client* client, void* self, uint32_t, uint32_t id) {
        static const struct org_kde_kwin_dpms_manager_interface IMPL = {
            [](wl_client* c, wl_resource* manager, uint32_t new_id, wl_resource* output) {
                static const struct org_kde_kwin_dpms_interface DPMS = {
                    [](wl_client*, wl_resource*, uint32_t) {},
                    [](wl_client*, wl_resource* r) { wl_resource_destroy(r); },
                };
                static_cast<StandInCompositor*>(wl_resource_get_user_data(manager))->power_for(c, new_id, output, &org_kde_kwin_dpms_interface, &DPMS);
            },
        };
        wl_resource* r = wl_resource_create(client, &org_kde_kwin_dpms_manager_interface, 1, id);
        wl_resource_set_implementation(r, &IMPL, self, nullptr);
    }

    Protocol protocol_;
    wl_display* display_ = nullptr;
    bool ok_ = false;
    int wake_ = -1;
    wl_event_source* woken_ = nullptr;
    int next_ = 1;
    std::list<Output> outputs_;  // a list keeps each in place for its globals and resources
    std::mutex mutex_;
    std::vector<std::function<void()>> queued_;
    std::atomic<bool> stop_{false};
    std::thread loop_;
};

// The stand-in on a runtime folder of its own, as the session's compositor.
class StandInSession {
public:
    explicit StandInSession(Protocol protocol) : compositor(dir_.path(), protocol), protocol_(protocol) {
        setenv("WAYLAND_DISPLAY", "wayland-power", 1);
    }
    ~StandInSession() { unsetenv("WAYLAND_DISPLAY"); }
    std::unique_ptr<dw::DisplayPower> open() const {
        std::string why;
        auto p = dw::open_wayland_power(why);
        EXPECT_TRUE(p) << why;
        return p;
    }
    uint32_t off() const { return protocol_ == Protocol::Wlr ? uint32_t(ZWLR_OUTPUT_POWER_V1_MODE_OFF) : uint32_t(ORG_KDE_KWIN_DPMS_MODE_OFF); }
    uint32_t on() const { return protocol_ == Protocol::Wlr ? uint32_t(ZWLR_OUTPUT_POWER_V1_MODE_ON) : uint32_t(ORG_KDE_KWIN_DPMS_MODE_ON); }

private:
    TempDir dir_{"wayland_power"};

public:
    StandInCompositor compositor;

private:
    Protocol protocol_;
};

// As the watcher takes it: what has arrived, until it says want or the seconds have passed.
bool says_asleep(dw::DisplayPower& p, bool want, double seconds = 3) {
    return eventually(
        [&] {
            p.process();
            return p.asleep() == want;
        },
        seconds, 10);
}

// Asleep only while every output is off, through outputs that come and go.
TEST(WaylandDisplayPower, AsleepWhenEveryOutputIsOff) {
    for (Protocol protocol : {Protocol::Wlr, Protocol::Kde}) {
        SCOPED_TRACE(protocol == Protocol::Wlr ? "wlroots" : "KWin");
        StandInSession session(protocol);
        StandInCompositor& c = session.compositor;
        ASSERT_TRUE(c.ok());
        const int first = c.add_output(), second = c.add_output();
        auto power = session.open();
        ASSERT_TRUE(power);
        EXPECT_EQ(power->name(),
                  protocol == Protocol::Wlr ? "the compositor's zwlr_output_power_manager_v1" : "the compositor's org_kde_kwin_dpms_manager");
        EXPECT_FALSE(power->asleep());
        c.set_mode(first, session.off());
        EXPECT_FALSE(says_asleep(*power, true, 1)) << "asleep with one output on";
        c.set_mode(second, session.off());
        EXPECT_TRUE(says_asleep(*power, true)) << "awake with every output off";
        c.set_mode(first, session.on());
        EXPECT_TRUE(says_asleep(*power, false)) << "asleep with an output on again";
        c.set_mode(first, session.off());
        ASSERT_TRUE(says_asleep(*power, true));
        // A monitor plugged in while the others sleep is on; unplugged again, the rest still sleep.
        const int third = c.add_output();
        EXPECT_TRUE(says_asleep(*power, false)) << "asleep with a new output on";
        c.remove_output(third);
        EXPECT_TRUE(says_asleep(*power, true)) << "awake after the output that was on went";
    }
}

// KWin's standby and suspend are sleep too.
TEST(WaylandDisplayPower, KWinStandbyAndSuspendAreSleep) {
    StandInSession session(Protocol::Kde);
    ASSERT_TRUE(session.compositor.ok());
    const int output = session.compositor.add_output();
    auto power = session.open();
    ASSERT_TRUE(power);
    for (uint32_t mode : {ORG_KDE_KWIN_DPMS_MODE_STANDBY, ORG_KDE_KWIN_DPMS_MODE_SUSPEND}) {
        session.compositor.set_mode(output, mode);
        EXPECT_TRUE(says_asleep(*power, true)) << mode;
        session.compositor.set_mode(output, ORG_KDE_KWIN_DPMS_MODE_ON);
        EXPECT_TRUE(says_asleep(*power, false)) << mode;
    }
}

// An output whose power object wlroots withdraws (another client took it over) no longer
// counts: the others decide.
TEST(WaylandDisplayPower, WlrootsWithdrawnOutputNoLongerCounts) {
    StandInSession session(Protocol::Wlr);
    ASSERT_TRUE(session.compositor.ok());
    const int first = session.compositor.add_output(), second = session.compositor.add_output();
    auto power = session.open();
    ASSERT_TRUE(power);
    session.compositor.set_mode(second, session.off());
    session.compositor.fail(first);
    EXPECT_TRUE(says_asleep(*power, true)) << "the withdrawn output still counts as on";
}

// A compositor that offers neither protocol, or none at all: nothing is followed, and why is said.
TEST(WaylandDisplayPower, NotFollowedWithoutTheProtocols) {
    {
        StandInSession session(Protocol::None);
        ASSERT_TRUE(session.compositor.ok());
        session.compositor.add_output();
        std::string why;
        EXPECT_FALSE(dw::open_wayland_power(why));
        EXPECT_EQ(why, "the compositor at wayland-power offers no output power protocol");
    }
    setenv("WAYLAND_DISPLAY", "wayland-none", 1);
    std::string why;
    EXPECT_FALSE(dw::open_wayland_power(why));
    EXPECT_EQ(why, "no Wayland compositor at wayland-none");
    unsetenv("WAYLAND_DISPLAY");
}

// What the X server's DPMS says, and what outputs a Wayland compositor reports.
TEST(DisplaysAsleep, FromTheXServersDpms) {
    const struct {
        bool capable, enabled;
        uint16_t level;
        bool asleep;
    } cases[] = {
        {true, true, DPMSModeOn, false},       {true, true, DPMSModeStandby, true}, {true, true, DPMSModeSuspend, true},
        {true, true, DPMSModeOff, true},       {true, false, DPMSModeOff, false},   {false, true, DPMSModeOff, false},
        {false, false, DPMSModeOn, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dw::x11_displays_asleep(c.capable, c.enabled, c.level), c.asleep) << c.capable << c.enabled << ' ' << c.level;
}

TEST(DisplaysAsleep, FromTheCompositorsOutputs) {
    const struct {
        std::vector<bool> on;
        bool asleep;
    } cases[] = {
        {{}, false}, {{true}, false}, {{false}, true}, {{false, false}, true}, {{false, true}, false}, {{true, false, false}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(dw::outputs_asleep(c.on), c.asleep) << c.on.size();
}

}  // namespace
