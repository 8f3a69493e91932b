// The standalone saver: one full-screen window on every monitor (or one plain window), all on
// one clock, until input in any of them or a termination signal ends the run. Monitors that
// come, go or change their mode while it runs gain, lose or rebuild their window.
#include "platform/process.hpp"
#include "scene/scene.hpp"
#include "shell/command_line.hpp"
#include "shell/display_lost.hpp"
#include "shell/drivers.hpp"
#include "shell/open_display.hpp"
#include "shell/pacer.hpp"

#include <SDL.h>

#include <algorithm>
#include <csignal>
#include <memory>

namespace dw {
namespace {

volatile std::sig_atomic_t g_stop = 0;
extern "C" void on_stop_signal(int) { g_stop = 1; }

struct WindowDeleter {
    void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
};

const Rect WINDOWED{60, 40, 1100, 640};

// One monitor's share of the saver: its window, what shows frames there, and the scene drawn
// for the window's size.
struct Screen {
    Rect bounds;  // the monitor's place on the desktop
    std::unique_ptr<SDL_Window, WindowDeleter> window;
    Presenter presenter;
    std::unique_ptr<Scene> scene;
};

// Where the saver's windows belong: every monitor SDL reports, or the one plain window.
std::vector<Rect> wanted_bounds(bool windowed) {
    if (windowed) return {WINDOWED};
    std::vector<Rect> all;
    for (int i = 0, n = SDL_GetNumVideoDisplays(); i < n; ++i) {
        SDL_Rect b;
        if (SDL_GetDisplayBounds(i, &b) == 0 && b.w > 0 && b.h > 0) all.push_back({b.x, b.y, b.w, b.h});
    }
    return all;
}

std::unique_ptr<Screen> open_screen(Rect b, bool windowed) {
    static const std::string caption = std::string(APP) + " \u2014 Brackenlow";
    // Made at the monitor's exact bounds, so a window manager that ignores full screen (or no
    // window manager) still leaves nothing uncovered.
    auto s = std::make_unique<Screen>();
    s->bounds = b;
    s->window.reset(SDL_CreateWindow(caption.c_str(), b.x, b.y, b.w, b.h, windowed ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP));
    if (!s->window) throw Failure(std::string("cannot open a window: ") + SDL_GetError());
    SDL_SetWindowTitle(s->window.get(), caption.c_str());
    return s;
}

Image& canvas_of(Screen& s) {
    Image* canvas = s.presenter.canvas(s.window.get());
    if (!canvas) {
        const std::string why = SDL_GetError();
        throw Failure(std::string("cannot show frames on ") + SDL_GetCurrentVideoDriver() + ": " +
                      (why.empty() ? "the driver offers no window surface" : why));
    }
    return *canvas;
}

// The painting alone, shown at once while the layers are built (a moment on a large screen);
// the scene then takes over the plate with its resampled painting.
Plate show_painting(Screen& s, const Image& painting) {
    Image& canvas = canvas_of(s);
    Plate plate(painting, canvas.width(), canvas.height());
    plate.step(canvas, 0);
    s.presenter.invalidate();
    s.presenter.show(s.window.get(), Damage());
    return plate;
}

// Closes the windows of monitors that went away (or changed their mode) and opens windows on
// the monitors that came: every new window shows the painting before any builds its layers.
void follow_monitors(std::vector<std::unique_ptr<Screen>>& screens, bool windowed, const Graphics& pg, const Image& painting) {
    const std::vector<Rect> wanted = wanted_bounds(windowed);
    std::erase_if(screens, [&](const auto& s) { return std::find(wanted.begin(), wanted.end(), s->bounds) == wanted.end(); });
    const size_t old = screens.size();
    for (const Rect& b : wanted)
        if (std::none_of(screens.begin(), screens.end(), [&](const auto& s) { return s->bounds == b; }))
            screens.push_back(open_screen(b, windowed));
    std::vector<Plate> plates;
    for (size_t i = old; i < screens.size(); ++i) plates.push_back(show_painting(*screens[i], painting));
    for (size_t i = old; i < screens.size(); ++i) screens[i]->scene = std::make_unique<Scene>(pg, std::move(plates[i - old]));
}

Screen* screen_of(std::vector<std::unique_ptr<Screen>>& screens, Uint32 window_id) {
    for (auto& s : screens)
        if (SDL_GetWindowID(s->window.get()) == window_id) return s.get();
    return nullptr;
}

// Draws one frame on a screen: the scene follows the window's size (a tiling window manager
// resizes new windows at once), built from the painting decoded at the start.
void draw(Screen& s, const Graphics& pg, const Image& painting, double t) {
    Image& canvas = canvas_of(s);
    if (s.scene->w != canvas.width() || s.scene->h != canvas.height())
        s.scene = std::make_unique<Scene>(pg, Plate(painting, canvas.width(), canvas.height()));
    s.scene->step(canvas, t);
    s.presenter.show(s.window.get(), s.scene->changed());
}

// Input in any window ends the run. Pointer positions are taken on the desktop, so a pointer
// crossing from one monitor to the next is one motion, not a jump.
void handle_event(const SDL_Event& ev, std::vector<std::unique_ptr<Screen>>& screens, InputState& input, double t) {
    switch (ev.type) {
        case SDL_KEYDOWN: handle_input(input, InputKind::KeyDown, 0, 0, t); break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEWHEEL: handle_input(input, InputKind::ButtonDown, 0, 0, t); break;
        case SDL_MOUSEMOTION: {
            const Screen* s = screen_of(screens, ev.motion.windowID);
            const int ox = s ? s->bounds.x : 0, oy = s ? s->bounds.y : 0;
            handle_input(input, InputKind::Motion, ox + ev.motion.x, oy + ev.motion.y, t);
            break;
        }
        case SDL_QUIT: handle_input(input, InputKind::Quit, 0, 0, t); break;
        case SDL_WINDOWEVENT:
            if (ev.window.event == SDL_WINDOWEVENT_CLOSE) {
                handle_input(input, InputKind::Quit, 0, 0, t);
            } else if (Screen* s = screen_of(screens, ev.window.windowID)) {
                if (ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) s->presenter.drop_surface();
                else s->presenter.invalidate();  // exposed, shown: send the next frame whole
            }
            break;
        default: break;
    }
}

}  // namespace

int run_saver(bool windowed) {
    // Installed first, so a signal during start-up also ends the run like a close.
    std::signal(SIGINT, on_stop_signal);
    std::signal(SIGTERM, on_stop_signal);
    end_on_lost_display();
    const DisplayEnv env = display_env();
    std::optional<Graphics> pg;
    open_display(pg, screen_drivers(env), env);
    SDL_ShowCursor(SDL_DISABLE);
    const Image painting = load_painting(*pg);
    std::vector<std::unique_ptr<Screen>> screens;
    follow_monitors(screens, windowed, *pg, painting);

    Pacer pacer;
    const double start = monotonic_seconds();
    InputState input;
    while (input.running) {
        _DT = frame_step(pacer.tick());
        const double t = monotonic_seconds() - start;
        for (SDL_Event ev; SDL_PollEvent(&ev);) handle_event(ev, screens, input, t);
        // A termination signal ends the run like closing the window.
        if (g_stop) handle_input(input, InputKind::Quit, 0, 0, t);
        follow_monitors(screens, windowed, *pg, painting);
        for (auto& s : screens) draw(*s, *pg, painting, t);
    }
    return 0;
}

}  // namespace dw
