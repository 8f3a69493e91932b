// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// Duskwarden: a moonlit field of lanterns, as a screensaver or as captured frames.
#include "desktop/bus/session_bus.hpp"
#include "scene/plate.hpp"
#include "shell/capture_schedule.hpp"
#include "shell/command_line.hpp"
#include "shell/drivers.hpp"
#include "shell/enable.hpp"
#include "shell/settings.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <new>

int main(int argc, char** argv) {
    dw::keep_from_starting_a_session_bus();
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    dw::Command cmd = dw::parse_command(args);
    // Hosts pass options of their own, so an unknown one is no failure; but a mistyped one
    // would otherwise start the full-screen saver without a word.
    for (const auto& line : dw::unknown_options(args)) std::cerr << line << '\n';
    try {
        // A capture is the same for everyone who runs it: the user's settings are not read.
        if (cmd.mode != dw::Mode::Capture && cmd.mode != dw::Mode::Version && cmd.mode != dw::Mode::Help)
            dw::apply_settings(cmd, dw::read_user_settings());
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
                if (const std::string why = dw::capture_writes_nothing(cmd.capture.seconds); !why.empty())
                    std::cerr << "duskwarden: " << why << '\n';
                return dw::run_capture(cmd.capture.out_dir, cmd.capture.seconds, cmd.capture.w, cmd.capture.h);
            case dw::Mode::Saver:
                return dw::run_saver(cmd.windowed, fps(), cmd.settings);
            case dw::Mode::Background:
                return dw::run_background(cmd.output, fps(), cmd.settings);
            case dw::Mode::Idle: {
                // The command line's own minutes and locker: the watcher follows the settings
                // file for what they leave open, and without minutes the desktop's own times.
                const dw::Command given = dw::parse_command(args);
                std::optional<double> minutes;
                if (!given.idle_auto) {
                    const dw::IdleLength idle = dw::idle_length(given.idle);
                    if (!idle.error.empty()) throw dw::Failure(idle.error);
                    minutes = idle.minutes;
                }
                if (given.then_lock && given.then_lock->empty()) throw dw::Failure("--then-lock needs a command (e.g. --then-lock swaylock)");
                return dw::run_idle_watcher(minutes, fps(), given.then_lock, cmd.settings);
            }
            case dw::Mode::Embedded: {
                const dw::EmbedTarget target = dw::embed_target(cmd, std::getenv("XSCREENSAVER_WINDOW"));
                if (!target.error.empty()) throw dw::Failure(target.error);
                return dw::run_embedded(target.window, fps(), cmd.settings);
            }
            case dw::Mode::Enable:
                return dw::run_enable(cmd);
            case dw::Mode::Disable:
                return dw::run_disable(cmd);
            case dw::Mode::Status:
                return dw::run_status(cmd);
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
