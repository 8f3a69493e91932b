// Duskwarden: a moonlit field of lanterns, as a screensaver or as captured frames.
#include "scene/plate.hpp"
#include "shell/command_line.hpp"
#include "shell/drivers.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <new>

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const dw::Command cmd = dw::parse_command(args);
    try {
        // Read only where frames are drawn; capture keeps its fixed clock.
        auto fps = [&]() -> std::optional<int> {
            if (!cmd.fps) return std::nullopt;
            const dw::FpsCap cap = dw::fps_cap(*cmd.fps);
            if (!cap.error.empty()) throw dw::Failure(cap.error);
            return cap.fps;
        };
        switch (cmd.mode) {
            case dw::Mode::Version:
                std::cout << dw::version_line() << '\n';
                return 0;
            case dw::Mode::Help:
                std::cout << dw::usage_text();
                return 0;
            case dw::Mode::Capture:
                return dw::run_capture(cmd.capture.out_dir, cmd.capture.seconds, cmd.capture.w, cmd.capture.h);
            case dw::Mode::Saver:
                return dw::run_saver(cmd.windowed, fps());
            case dw::Mode::Background:
                return dw::run_background(cmd.output, fps());
            case dw::Mode::Idle: {
                const dw::IdleLength idle = dw::idle_length(cmd.idle);
                if (!idle.error.empty()) throw dw::Failure(idle.error);
                return dw::run_idle_watcher(idle.minutes, fps());
            }
            case dw::Mode::Embedded: {
                const dw::EmbedTarget target = dw::embed_target(cmd, std::getenv("XSCREENSAVER_WINDOW"));
                if (!target.error.empty()) throw dw::Failure(target.error);
                return dw::run_embedded(target.window, fps());
            }
        }
    } catch (const dw::PlateMissing& e) {
        std::cerr << e.what() << '\n';
        return 1;
    } catch (const dw::Failure& e) {
        std::cerr << "duskwarden: " << e.what() << '\n';
        return 2;
    } catch (const std::bad_alloc&) {
        std::cerr << "duskwarden: not enough memory for this screen size\n";
        return 2;
    }
    return 0;
}
