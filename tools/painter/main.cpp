// Writes the painting: painter [output.png], by default assets/plate.png of the source tree.
#include "paint.hpp"
#include "platform/graphics.hpp"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    const std::string out = argc > 1 ? argv[1] : std::string(DW_SOURCE_DIR) + "/assets/plate.png";
    dw::Graphics g;
    g.save_png(painter::paint_plate(), out);
    std::printf("painted %s\n", out.c_str());
    return 0;
}
