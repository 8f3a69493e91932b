// GNOME: mutter offers no Wayland idle protocol, but an idle monitor on the session bus. A watch
// fires only for the connection that added it, so the connection lives as long as the source.
#include "platform/graphics.hpp"
#include "platform/idle.hpp"
#include "platform/session_bus.hpp"

#include <systemd/sd-bus.h>

#include <cstring>

namespace dw {
namespace {

// Turns the monitor's WatchFired signals into Idle and Active events. open_mutter_idle() opens the
// bus and start() subscribes and adds the idle watch, after which the caller polls the descriptor
// and calls read(). read() dispatches bus messages to the static handlers, which queue their
// results in events_ for it to hand over.
constexpr const char* MONITOR = "org.gnome.Mutter.IdleMonitor";
constexpr const char* CORE = "/org/gnome/Mutter/IdleMonitor/Core";

class MutterIdle final : public IdleSource {
public:
    // Takes ownership of bus: the destructor closes it, also when start() fails.
    explicit MutterIdle(sd_bus* bus) : bus_(bus) {}
    ~MutterIdle() override {
        sd_bus_slot_unref(match_);
        sd_bus_flush_close_unref(bus_);
    }

    // The reason it cannot watch, or empty.
    std::string start(uint32_t ms) {
        if (!bus_has_owner(bus_, MONITOR)) return "no GNOME idle monitor on the session bus";
        sd_bus_error err = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        // Subscribed before the watch is added, so an early firing is not missed; it waits in the
        // bus queue until read(), when idle_watch_ is already set.
        if (sd_bus_match_signal(bus_, &match_, nullptr, CORE, MONITOR, "WatchFired", &MutterIdle::fired, this) < 0)
            return "cannot follow GNOME's idle monitor";
        // The "t" argument is read as 64 bits from the varargs, so ms must be widened here.
        const int r = sd_bus_call_method(bus_, MONITOR, CORE, MONITOR, "AddIdleWatch", &err, &reply, "t", uint64_t(ms));
        const bool ok = r >= 0 && sd_bus_message_read(reply, "u", &idle_watch_) >= 0;
        // Copied into a string before err, which owns its message, is freed.
        const std::string why = ok ? "" : std::string("GNOME's idle monitor refused a watch: ") + (err.message ? err.message : std::strerror(-r));
        sd_bus_error_free(&err);
        sd_bus_message_unref(reply);
        return why;
    }

    std::string name() const override { return "GNOME's idle monitor (org.gnome.Mutter.IdleMonitor)"; }
    int fd() const override { return sd_bus_get_fd(bus_); }
    short events() const override { return short(sd_bus_get_events(bus_)); }
    int timeout_ms() const override { return bus_wait_ms(bus_); }

    std::vector<IdleEvent> read() override {
        int r;
        // Drains until nothing is left, since messages sd-bus has already buffered need not make
        // the descriptor readable again.
        while ((r = sd_bus_process(bus_, nullptr)) > 0) {
        }
        if (r < 0) throw Failure("lost the display");
        return std::move(events_);
    }

private:
    // For example, idle watch 7 fires and queues Idle; the reply stores 8 in active_watch_; when 8
    // fires, Active is queued and the field returns to 0, meaning none pending. idle_watch_ stays
    // 7 for the next round.
    static int fired(sd_bus_message* m, void* self, sd_bus_error*) {
        auto* w = static_cast<MutterIdle*>(self);
        uint32_t id = 0;
        if (sd_bus_message_read(m, "u", &id) < 0) return 0;
        if (id == w->idle_watch_) {
            w->events_.push_back(IdleEvent::Idle);
            // One-shot: it fires at the next input and is gone.
            sd_bus_call_method_async(w->bus_, nullptr, MONITOR, CORE, MONITOR, "AddUserActiveWatch", &MutterIdle::active_added, w, "");
        } else if (id == w->active_watch_ && id != 0) {
            w->active_watch_ = 0;
            w->events_.push_back(IdleEvent::Active);
        }
        return 0;
    }
    static int active_added(sd_bus_message* m, void* self, sd_bus_error*) {
        if (!sd_bus_message_is_method_error(m, nullptr)) sd_bus_message_read(m, "u", &static_cast<MutterIdle*>(self)->active_watch_);
        return 0;
    }

    sd_bus* bus_;
    sd_bus_slot* match_ = nullptr;
    uint32_t idle_watch_ = 0, active_watch_ = 0;
    std::vector<IdleEvent> events_;
};

}  // namespace

std::unique_ptr<IdleSource> open_mutter_idle(uint32_t ms, std::string& why) {
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) {
        why = "no session bus";
        return nullptr;
    }
    auto source = std::make_unique<MutterIdle>(bus);
    why = source->start(ms);
    if (!why.empty()) return nullptr;
    return source;
}

}  // namespace dw
