// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
#include "desktop/graphics.hpp"
#include "base/process.hpp"
#include "scene/scene.hpp"
#include "shell/capture_schedule.hpp"
#include "shell/drivers.hpp"

#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <system_error>

#include <unistd.h>

namespace dw {

int run_capture(const std::string& out_dir, double seconds, int w, int h) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    Graphics pg;
    Image frame;
    try {
        frame = Image(w, h, true);
    } catch (const std::bad_alloc&) {
        throw Failure("not enough memory for a " + std::to_string(w) + "x" + std::to_string(h) + " frame");
    }
    Scene scene(pg, w, h);
    if (const std::string why = make_dirs(out_dir); !why.empty())
        throw Failure("cannot create the capture directory " + out_dir + ": " + why);

    const int total = capture_total(seconds);
    const auto shots = capture_shots(total);
    _DT = 1.0 / 60.0;
    // On a terminal, standard error shows one updating progress line; standard output keeps
    // only the saved lines, and the progress line is wiped before each of them.
    const bool progress = isatty(2) == 1;
    const double began = monotonic_seconds();
    double shown = began;
    bool line_up = false;
    auto wipe = [&] {
        if (line_up) std::cerr << "\r\033[K" << std::flush;
        line_up = false;
    };
    // A frame is encoded and written on another core while the next frames are drawn; its
    // "saved" line follows once it is on disk, and a failure to write it ends the run.
    auto say_saved = [&](const std::string& name) {
        wipe();
        std::cout << "saved " << name << std::endl;
    };
    std::future<void> writing;
    std::string written;
    auto finish_writing = [&] {
        if (!writing.valid()) return;
        writing.get();
        say_saved(written);
    };
    for (int k = 0; k < total; ++k) {
        scene.step(frame, k * (1.0 / 60.0));
        if (progress && monotonic_seconds() - shown >= 0.25) {
            shown = monotonic_seconds();
            std::cerr << '\r' << progress_line(k + 1, total, shown - began) << "\033[K" << std::flush;
            line_up = true;
        }
        const auto shot = shots.find(k);
        if (shot == shots.end()) continue;
        finish_writing();
        written = shot->second;
        const std::string path = path_join(out_dir, shot->second);
        try {
            writing = std::async(std::launch::async, [&pg, still = frame.clone(), path] { pg.save_png(still, path); });
        } catch (const std::system_error&) {
            // No thread to be had (a limit on the user's processes): written here, as it comes.
            pg.save_png(frame, path);
            say_saved(written);
        }
    }
    finish_writing();
    wipe();
    return 0;
}

}  // namespace dw
