// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The standalone saver: one full-screen window on every monitor (or one plain window), all on
// one clock, until input in any of them or a termination signal ends the run. Monitors that
// come, go or change their mode while it runs gain, lose or rebuild their window.
#include "desktop/bus/battery.hpp"
#include "desktop/event_loop.hpp"
#include "desktop/graphics.hpp"
#include "desktop/screens.hpp"
#include "desktop/wayland/wayland_screens.hpp"
#include "desktop/x11/x_input.hpp"
#include "desktop/x11/x_monitors.hpp"
#include "desktop/x11/x_sight.hpp"
#include "base/process.hpp"
#include "scene/scene.hpp"
#include "shell/app.hpp"
#include "shell/display_lost.hpp"
#include "shell/drivers.hpp"
#include "shell/input_rules.hpp"
#include "shell/motion_choice.hpp"
#include "shell/open_display.hpp"
#include "shell/pacer.hpp"
#include "shell/power_watch.hpp"
#include "shell/scene_clock.hpp"
#include "shell/settings.hpp"
#include "shell/stop_signals.hpp"
#include "shell/window_watchdog.hpp"

#include <SDL.h>
#include <SDL_syswm.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace dw {
namespace {

struct WindowDeleter {
    void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
};

const Rect WINDOWED{60, 40, 1100, 640};

// One monitor's share of the saver: its window, what shows frames there, and the scene drawn
// for the window's size.
struct Screen {
    Rect bounds;  // the monitor's place on the desktop
    std::unique_ptr<SDL_Window, WindowDeleter> window;
    std::unique_ptr<Presenter> presenter;
    std::unique_ptr<Scene> scene;
    bool black = false;        // a monitor the settings leave out: covered, never drawn on
    bool black_shown = false;  // its canvas shows black now, sent whole
    unsigned long xid = 0;  // the X window, where the X server tells whether it can be seen
};

unsigned long x_window_of(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    return SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11 ? info.info.x11.window : 0;
}

bool same_layout(std::vector<Rect> a, std::vector<Rect> b) {
    auto order = [](const Rect& p, const Rect& q) { return std::tie(p.x, p.y, p.w, p.h) < std::tie(q.x, q.y, q.w, q.h); };
    std::sort(a.begin(), a.end(), order);
    std::sort(b.begin(), b.end(), order);
    return a == b;
}

// Every SDL window of the run (X11, the console), kept on the monitors as they are now.
class SdlScreens final : public Screens {
public:
    SdlScreens(const Graphics& pg, const Painting& painting, bool windowed, ScreenChoices choices)
        : pg_(pg), painting_(painting), windowed_(windowed), choices_(std::move(choices)) {
        // Started while every X monitor is off, SDL's video waits for one to come on.
        video_ = SDL_WasInit(SDL_INIT_VIDEO) != 0;
        if (video_) SDL_ShowCursor(SDL_DISABLE);
        // SDL's X11 driver reads the monitors once; RandR tells when they change.
        const bool x11 = !video_ || std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0;
        if (!windowed && x11) xmonitors_ = XMonitors::open();
        if (x11) xsight_ = XSight::open();
        follow_monitors();
    }

    // Closes the windows of monitors that went away (or changed their mode) and opens windows
    // on the monitors that came: every new window shows the painting before any builds its
    // layers, which takes a moment on a large screen. True when the monitors changed.
    bool follow_monitors() override {
        const bool changing = monitors_changing();
        changing_ = false;
        if (xmonitors_) {
            const bool changed = changing;
            // With no monitor at all SDL's video cannot start: it waits for one to come back,
            // looked for now and then as well, in case the change came before the server was ready.
            const double now = monotonic_seconds();
            if (!video_ && (changed || now >= look_at_)) {
                look_at_ = now + 1.0;
                if (!xmonitors_->layout().empty()) start_video();
            } else if (video_ && changed && !same_layout(xmonitors_->layout(), wanted())) restart_video();
            // Nothing can show while no monitor is on: no window is late.
            if (!video_ && !shown_) disarm_window_watchdog();
            if (!video_) {
                xmonitors_->uncover();
                return false;
            }
        }
        const std::vector<Rect> now = wanted();
        const size_t before = all_.size();
        std::erase_if(all_, [&](const auto& s) {
            const bool gone = std::find(now.begin(), now.end(), s->bounds) == now.end();
            if (gone && xsight_) xsight_->forget(s->xid);
            return gone;
        });
        const bool closed = all_.size() < before;
        const size_t old = all_.size();
        for (const Rect& b : now)
            if (std::none_of(all_.begin(), all_.end(), [&](const auto& s) { return s->bounds == b; })) all_.push_back(open(b));
        std::vector<std::optional<Plate>> plates;
        for (size_t i = old; i < all_.size(); ++i) {
            if (all_[i]->black) show_black(*all_[i]);
            plates.push_back(all_[i]->scene || all_[i]->black ? std::nullopt : std::optional(show_painting(*all_[i])));
        }
        for (size_t i = old; i < all_.size(); ++i)
            if (plates[i - old]) all_[i]->scene = std::make_unique<Scene>(pg_, std::move(*plates[i - old]), choices_.motion);
        spare_.clear();
        // The new windows are up: what they cover shows the last frame until they draw.
        if (xmonitors_) xmonitors_->uncover();
        return changing || closed || all_.size() > old;
    }

    // True when the monitors are changing and the windows have not followed yet: RandR has
    // told so (asked now, since the server moves the pointer in the same moment), or SDL has.
    bool monitors_changing() override {
        if (xmonitors_ && xmonitors_->changed()) changing_ = true;
        return changing_;
    }
    void note_display_event() { changing_ = true; }

    void take_input(const std::function<void(const InputEvent&)>& on) override {
        for (SDL_Event ev; SDL_PollEvent(&ev);) handle_event(ev, on);
        // A click on what covered the monitors while the windows were made anew (read with RandR's news).
        if (xmonitors_ && xmonitors_->clicked()) on({InputEvent::Button});
    }

    // Waits until a screen wants its next frame: at once where the display never tells, until
    // the compositor asks on Wayland. While nobody can see any screen it waits for events, a
    // second at most; input, a change of monitors and a screen seen again end the wait.
    void await(const std::vector<pollfd>& also) override {
        const double now = monotonic_seconds();
        if (xsight_) xsight_->process(now);
        double until = now + 1.0;
        for (auto& s : all_)
            if (sight(*s, now, until) == Sight::Ready) return;
        std::vector<pollfd> fds = also;
        if (xsight_) fds.push_back({xsight_->fd(), POLLIN, 0});
        if (xmonitors_) fds.push_back({xmonitors_->fd(), POLLIN, 0});
        int timeout = std::max(0, int(std::ceil((until - now) * 1000)));
        if (xsight_ && xsight_->timeout_ms(now) >= 0) timeout = std::min(timeout, xsight_->timeout_ms(now));
        wait_for_display(first_window(), fds, timeout);
    }

    // Until the next frame is due; a termination signal ends the rest at once.
    void rest(double until, std::vector<pollfd>& stop) override { rest_until(first_window(), stop, until); }

    // One frame on every screen that can be seen and wants one; a scene follows its window's
    // size (a tiling window manager resizes new windows at once). A screen left unseen keeps its
    // last frame and is drawn at the present time when it is seen again.
    void draw(double t, bool blank) override {
        const double now = monotonic_seconds();
        if (xsight_) xsight_->process(now);
        for (auto& s : all_) {
            double until = 0;
            if (sight(*s, now, until) != Sight::Ready) continue;
            if (blank || s->black) {
                if (!s->black_shown) show_black(*s);
                continue;
            }
            // The scene repaints only what it changed: on a canvas made anew it paints it whole.
            if (s->black_shown) s->presenter->drop_surface();
            s->black_shown = false;
            Image& canvas = canvas_of(*s);
            if (!s->scene || s->scene->w != canvas.width() || s->scene->h != canvas.height())
                s->scene = std::make_unique<Scene>(pg_, Plate(painting_, canvas.width(), canvas.height()), choices_.motion);
            s->scene->step(canvas, t);
            s->presenter->show(s->scene->changed());
        }
    }

    SDL_Window* first_window() const { return all_.empty() ? nullptr : all_.front()->window.get(); }

    Screen* find(Uint32 window_id) {
        for (auto& s : all_)
            if (SDL_GetWindowID(s->window.get()) == window_id) return s.get();
        return nullptr;
    }

private:
    // Input in any window ends the run. Pointer positions are taken on the desktop, so a
    // pointer crossing from one monitor to the next is one motion, not a jump.
    void handle_event(const SDL_Event& ev, const std::function<void(const InputEvent&)>& on) {
        switch (ev.type) {
            case SDL_KEYDOWN: on({InputEvent::Key}); break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEWHEEL: on({InputEvent::Button}); break;
            case SDL_MOUSEMOTION: {
                const Screen* s = find(ev.motion.windowID);
                on({InputEvent::Motion, (s ? s->bounds.x : 0) + ev.motion.x, (s ? s->bounds.y : 0) + ev.motion.y});
                break;
            }
            case SDL_QUIT: on({InputEvent::Close}); break;
            case SDL_DISPLAYEVENT: note_display_event(); break;
            case SDL_WINDOWEVENT:
                if (ev.window.event == SDL_WINDOWEVENT_CLOSE) {
                    on({InputEvent::Close});
                } else if (Screen* s = find(ev.window.windowID)) {
                    if (ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) s->presenter->drop_surface();
                    else s->presenter->invalidate();  // exposed, shown: send the next frame whole
                }
                break;
            default: break;
        }
    }

    Sight sight(Screen& s, double now, double& until) {
        double asked = until;
        Sight v = s.presenter->sight(now, asked);
        if (v == Sight::Waiting) until = std::min(until, asked);
        if (xsight_ && s.xid && !xsight_->seen(s.xid)) v = Sight::Unseen;
        return v;
    }

    // Where the windows belong: every monitor SDL reports, or the one plain window.
    std::vector<Rect> wanted() const {
        if (windowed_) return {WINDOWED};
        std::vector<Rect> all;
        for (int i = 0, n = SDL_GetNumVideoDisplays(); i < n; ++i) {
            SDL_Rect b;
            if (SDL_GetDisplayBounds(i, &b) == 0 && b.w > 0 && b.h > 0) all.push_back({b.x, b.y, b.w, b.h});
        }
        return all;
    }

    // Whether the monitor at b shows the scene. SDL lists the primary monitor first; where the
    // choice leaves every monitor out (names that are not here), every one shows it rather than none.
    bool scene_on(Rect b) const {
        if (windowed_ || !choices_.shows_scene) return true;
        std::vector<std::pair<Rect, std::string>> outputs;
        for (int i = 0, n = SDL_GetNumVideoDisplays(); i < n; ++i) {
            SDL_Rect r;
            const char* name = SDL_GetDisplayName(i);
            if (SDL_GetDisplayBounds(i, &r) == 0) outputs.push_back({{r.x, r.y, r.w, r.h}, name ? name : ""});
        }
        bool any = false;
        for (size_t i = 0; i < outputs.size(); ++i) any = any || choices_.shows_scene(outputs[i].second, i == 0);
        if (!any) return true;
        for (size_t i = 0; i < outputs.size(); ++i)
            if (outputs[i].first == b) return choices_.shows_scene(outputs[i].second, i == 0);
        return true;
    }

    std::unique_ptr<Screen> open(Rect b) {
        static const std::string caption = std::string(APP) + " \u2014 Brackenlow";
        // Made at the monitor's exact bounds, so a window manager that ignores full screen (or
        // no window manager) still leaves nothing uncovered.
        auto s = std::make_unique<Screen>();
        s->bounds = b;
        s->black = !scene_on(b);
        // Borderless as well as full screen: where a compositor leaves decorations to the
        // client (KWin without a decoration plugin), SDL 3 otherwise makes the window afresh
        // for them, and now and then that window never showed.
        const Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI | (windowed_ ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_BORDERLESS);
        s->window.reset(SDL_CreateWindow(caption.c_str(), b.x, b.y, b.w, b.h, flags));
        if (!s->window) throw Failure(std::string("cannot open a window: ") + SDL_GetError());
        SDL_SetWindowTitle(s->window.get(), caption.c_str());
        s->presenter = make_presenter(s->window.get());
        if (xsight_ && (s->xid = x_window_of(s->window.get()))) xsight_->watch(s->xid);
        // A monitor that kept its size across a restart of the video keeps its scene.
        const auto kept = std::find_if(spare_.begin(), spare_.end(), [&](const auto& sc) { return sc->w == b.w && sc->h == b.h; });
        if (kept != spare_.end()) {
            s->scene = std::move(*kept);
            spare_.erase(kept);
        }
        return s;
    }

    // The painting alone, shown at once; the scene then takes over the plate with its
    // resampled painting.
    Plate show_painting(Screen& s) {
        Image& canvas = canvas_of(s);
        Plate plate(painting_, canvas.width(), canvas.height());
        plate.step(canvas, 0);
        s.presenter->invalidate();
        s.presenter->show(Damage());
        disarm_window_watchdog();
        shown_ = true;
        return plate;
    }

    void show_black(Screen& s) {
        canvas_of(s).clear(Rgba{0, 0, 0, 255});
        s.presenter->invalidate();
        s.presenter->show(Damage());
        s.black_shown = true;
        disarm_window_watchdog();
        shown_ = true;
    }

    static Image& canvas_of(Screen& s) {
        Image* canvas = s.presenter->canvas();
        if (!canvas) {
            const std::string why = SDL_GetError();
            throw Failure(std::string("cannot show frames on ") + SDL_GetCurrentVideoDriver() + ": " +
                          (why.empty() ? "the driver offers no window surface" : why));
        }
        return *canvas;
    }

    // SDL learns the new monitor layout only when its video starts: the windows close, the
    // video starts anew and the windows open again, each monitor's scene kept where its size is.
    void restart_video() {
        // The monitors that keep their place and size stay covered while the windows are made anew.
        std::vector<Rect> kept;
        for (const Rect& r : xmonitors_->layout())
            if (std::any_of(all_.begin(), all_.end(), [&](const auto& s) { return s->bounds == r; })) kept.push_back(r);
        xmonitors_->cover(kept);
        for (auto& s : all_) {
            spare_.push_back(std::move(s->scene));
            if (xsight_) xsight_->forget(s->xid);
        }
        all_.clear();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        video_ = false;
        look_at_ = 0;
        start_video();
    }

    void start_video() {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
            video_ = true;
            SDL_ShowCursor(SDL_DISABLE);
            // The first window is due now that a monitor is on.
            if (!shown_) arm_window_watchdog();
        } else if (!xmonitors_->layout().empty()) {
            throw Failure(std::string("cannot start graphics again: ") + SDL_GetError());
        }
    }

    const Graphics& pg_;
    const Painting& painting_;
    const bool windowed_;
    const ScreenChoices choices_;
    std::unique_ptr<XMonitors> xmonitors_;
    std::unique_ptr<XSight> xsight_;
    bool changing_ = false;  // a change of monitors seen and not yet followed
    bool video_ = true;      // SDL's video runs (not while every monitor is off)
    double look_at_ = 0;     // when to look for a monitor again while there is none
    bool shown_ = false;     // a window has shown
    std::vector<std::unique_ptr<Screen>> all_;
    std::vector<std::unique_ptr<Scene>> spare_;
};

InputKind kind_of(const InputEvent& e) {
    switch (e.kind) {
        case InputEvent::Key: return InputKind::KeyDown;
        case InputEvent::Button: return InputKind::ButtonDown;
        case InputEvent::Motion: return InputKind::Motion;
        case InputEvent::Close: return InputKind::Quit;
    }
    return InputKind::Other;
}

// Black screens keep reading input and the power they run on this often.
constexpr int BLANK_FPS = 4;

}  // namespace

int run_saver(bool windowed, std::optional<int> fps, const Settings& settings) {
    // Made before the signals' watch, so that it outlives what a signal may do with it.
    std::unique_ptr<XInputHold> hold;
    // First, so that a signal during start-up also ends the run.
    StopSignals signals;
    end_on_lost_display();
    arm_window_watchdog();
    const DisplayEnv env = display_env();
    OpenedDisplay display;
    open_display(display, screen_drivers(env), env);
    const std::string driver = display.driver;
    if (display.no_monitor && windowed) {
        const char* name = std::getenv("DISPLAY");
        throw Failure(std::string("cannot open a window: every monitor of the X display ") + (name ? name : "") + " is off");
    }
    // A window among others (--windowed) takes what it is given.
    if (driver == "x11" && !windowed) hold = XInputHold::open();
    // A console keeps SDL's teardown, which gives the screen back to the text console.
    if (driver == "x11" || driver == "wayland") signals.end_at_once([&hold] { if (hold) hold->give_back(); });
    else signals.ask_only();
    // A program that holds the keyboard or the pointer (a menu left open, a viewer that grabbed
    // them) would get the person's keys and clicks behind the saver's windows: the saver shows
    // only once it has let go. One that grabs them later (a locker) is seen and gets them.
    auto held = [&] {
        bool out = false;
        signals.exclusive([&] { out = hold->held_elsewhere(); });
        return out;
    };
    if (hold && held()) {
        std::fprintf(stderr, "duskwarden: another program holds the keyboard or the pointer (an open menu?); shown once it lets go\n");
        disarm_window_watchdog();
        std::vector<pollfd> stop{{signals.wake_fd(), POLLIN, 0}};
        do wait_until(stop, monotonic_seconds() + 0.25);
        while (held());
        arm_window_watchdog();
    }
    const Painting painting = load_painting(display.files());
    std::unique_ptr<Screens> screens;
    const ScreenChoices choices = screen_choices(settings);
    if (display.wayland)
        screens = wayland_screens(display.wayland, display.files(), painting, windowed ? WaylandRole::Windowed : WaylandRole::Saver, "", choices);
    else screens = std::make_unique<SdlScreens>(*display.sdl, painting, windowed, choices);
    const pollfd stop{signals.wake_fd(), POLLIN, 0};
    std::vector<pollfd> stop_fd{stop};
    std::vector<pollfd> wake{stop};
    if (hold) wake.push_back({hold->fd(), POLLIN, 0});

    PowerWatch power(fps, settings);
    FramePolicy policy = power.now();
    Pacer pacer;
    const double start = monotonic_seconds();
    // The pointer is moved by others when the monitors change: the server clamps it onto the
    // monitors that remain, and SDL itself warps it when it makes a window full screen again
    // after its video restarted (to where it was in a window the window manager has not yet put
    // in place). None of that is a person's input: after a change the anchor is taken afresh,
    // and motions count only once the new windows have settled, as at the start.
    constexpr double SETTLE = 2.0;
    double grace_from = 0;  // motions count from INPUT_GRACE after this
    InputState input;
    while (input.running) {
        screens->await(wake);
        _DT = frame_step(pacer.tick(policy.blank ? BLANK_FPS : policy.fps, [&](double until) { screens->rest(until, stop_fd); }));
        policy = power.now();
        if (signals.asked()) break;
        const double t = monotonic_seconds() - start;
        // The hold's connection is the signals' too while they end the run.
        if (hold) signals.exclusive([&] {
                if (hold->key_pressed()) handle_input(input, InputKind::KeyDown, 0, 0, t);
                hold->keep_focus();
            });
        screens->take_input([&](const InputEvent& ev) {
            if (ev.kind == InputEvent::Motion && screens->monitors_changing()) {
                grace_from = t + SETTLE - INPUT_GRACE;
                input.mouse0.reset();
                return;
            }
            handle_input(input, kind_of(ev), ev.x, ev.y, t - grace_from);
        });
        if (screens->follow_monitors()) {
            grace_from = t + SETTLE - INPUT_GRACE;
            input.mouse0.reset();
        }
        screens->draw(t, policy.blank);
    }
    // Input ended the run (or a console's signal): the focus goes back before the windows, and a
    // signal from now on waits for the teardown.
    signals.ask_only();
    if (hold) hold->give_back();
    return 0;
}

}  // namespace dw
