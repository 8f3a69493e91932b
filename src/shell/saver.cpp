#include "platform/process.hpp"
#include "scene/scene.hpp"
#include "shell/command_line.hpp"
#include "shell/display_lost.hpp"
#include "shell/drivers.hpp"
#include "shell/pacer.hpp"

#include <SDL.h>

#include <csignal>
#include <memory>

namespace dw {
namespace {

volatile std::sig_atomic_t g_stop = 0;
extern "C" void on_stop_signal(int) { g_stop = 1; }

struct WindowDeleter {
    void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
};

}  // namespace

int run_saver(bool windowed) {
    // Installed first, so a signal during start-up also ends the run like a close.
    std::signal(SIGINT, on_stop_signal);
    std::signal(SIGTERM, on_stop_signal);
    end_on_lost_display();
    Graphics pg;
    SDL_ShowCursor(SDL_DISABLE);
    int w = 1100, h = 640;
    Uint32 flags = 0;
    int x = 60, y = 40;
    if (!windowed) {
        SDL_DisplayMode mode;
        if (SDL_GetDesktopDisplayMode(0, &mode) != 0) throw Failure(std::string("no display: ") + SDL_GetError());
        w = mode.w;
        h = mode.h;
        x = y = 0;
        flags = SDL_WINDOW_FULLSCREEN;
    }
    const std::string caption = std::string(APP) + " \u2014 Brackenlow";
    std::unique_ptr<SDL_Window, WindowDeleter> window(SDL_CreateWindow(caption.c_str(), x, y, w, h, flags));
    if (!window) throw Failure(std::string("cannot open the display: ") + SDL_GetError());
    SDL_SetWindowTitle(window.get(), caption.c_str());

    Scene scene(pg, w, h);

    Presenter presenter;
    Pacer pacer;
    const double start = monotonic_seconds();
    InputState input;
    while (input.running) {
        _DT = std::min(0.05, pacer.tick() / 1000.0);
        const double t = monotonic_seconds() - start;
        SDL_Event ev;
        while (SDL_PollEvent(&ev)) {
            switch (ev.type) {
                case SDL_KEYDOWN: handle_input(input, InputKind::KeyDown, 0, 0, t); break;
                case SDL_MOUSEBUTTONDOWN: handle_input(input, InputKind::ButtonDown, 0, 0, t); break;
                case SDL_MOUSEMOTION: handle_input(input, InputKind::Motion, ev.motion.x, ev.motion.y, t); break;
                case SDL_QUIT: handle_input(input, InputKind::Quit, 0, 0, t); break;
                case SDL_WINDOWEVENT:
                    if (ev.window.event == SDL_WINDOWEVENT_CLOSE) handle_input(input, InputKind::Quit, 0, 0, t);
                    else if (ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) presenter.drop_surface();
                    else presenter.invalidate();  // exposed, shown: send the next frame whole
                    break;
                default: break;
            }
        }
        // A termination signal ends the run like closing the window.
        if (g_stop) handle_input(input, InputKind::Quit, 0, 0, t);
        scene.step(presenter.canvas(window.get()), t);
        presenter.show(window.get(), scene.changed());
    }
    return 0;
}

}  // namespace dw
