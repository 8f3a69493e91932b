// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// Draws the settings window's icon from the painting at build time: a square around the moon
// and the lanterns under it, shrunk by halves to each size so small icons stay smooth.
// make_icon PLATE.png OUT_DIR SIZE... writes OUT_DIR/SIZE.png for each size.
#include "raster/image_files.hpp"
#include "raster/raster.hpp"

#include <algorithm>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: make_icon PLATE.png OUT_DIR SIZE...\n");
        return 2;
    }
    try {
        dw::ImageFiles pg;
        const dw::Image plate = pg.load_opaque(argv[1]);
        const int side = plate.height() * 25 / 32;
        const int x = std::clamp(plate.width() / 2 - side * 5 / 11, 0, plate.width() - side);
        const int y = std::clamp(plate.height() / 12, 0, plate.height() - side);
        const dw::Image square = plate.view({x, y, side, side}).clone();
        for (int i = 3; i < argc; ++i) {
            const int size = std::atoi(argv[i]);
            dw::Image img = square.clone();
            while (img.width() > 2 * size) img = dw::smooth_scale(img, img.width() / 2, img.height() / 2);
            img = dw::smooth_scale(img, size, size);
            pg.save_png(img, std::string(argv[2]) + "/" + argv[i] + ".png");
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_icon: %s\n", e.what());
        return 1;
    }
    return 0;
}
