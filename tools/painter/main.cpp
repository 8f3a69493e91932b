// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// Writes the painting at both scales: painter [plate.png [plate@2x.png]], by default
// assets/plate.png and assets/plate@2x.png of the source tree. An empty name skips that scale.
#include "paint.hpp"
#include "raster/image_files.hpp"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    const std::string assets = std::string(DW_SOURCE_DIR) + "/assets/";
    const std::string outs[2] = {argc > 1 ? argv[1] : assets + "plate.png", argc > 2 ? argv[2] : assets + "plate@2x.png"};
    dw::ImageFiles g;
    for (int scale = 1; scale <= 2; ++scale) {
        const std::string& out = outs[scale - 1];
        if (out.empty()) continue;
        g.save_png(painter::paint_plate({.scale = scale}), out);
        std::printf("painted %s\n", out.c_str());
    }
    return 0;
}
