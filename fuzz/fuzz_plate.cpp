// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// Fuzzes the painting: the input is handed to the loader as the bytes of plate.png. It either
// fails with a one-line message or gives a painting, which must then animate at a few screen
// sizes (tiny, wide, tall) without a fault. libFuzzer's memory limits catch any allocation the
// file's declared size could blow up.
#include "desktop/graphics.hpp"
#include "scene/scene.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

dw::Graphics& graphics() {
    static dw::Graphics* pg = [] {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        return new dw::Graphics();
    }();
    return *pg;
}

void require_one_line(const dw::Failure& e) {
    const char* m = e.what();
    if (*m && !std::strchr(m, '\n')) return;
    std::fprintf(stderr, "not a one-line message: \"%s\"\n", m);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const dw::Graphics& pg = graphics();
    dw::Image painting;
    try {
        painting = pg.decode_opaque(data, size, "plate.png");
    } catch (const dw::Failure& e) {
        require_one_line(e);
        return 0;
    }
    const struct {
        int w, h;
    } screens[] = {{1, 1}, {7, 3}, {3, 40}, {64, 36}};
    for (const auto& s : screens) {
        try {
            dw::Scene scene(pg, dw::Plate(painting, s.w, s.h));
            dw::Image frame(s.w, s.h, true);
            for (const double t : {0.0, 15.0, 45.0}) scene.step(frame, t);
        } catch (const dw::Failure& e) {
            require_one_line(e);
        }
    }
    return 0;
}
