// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// Writes a painting again as an 8-bit RGB PNG whose image data is stored, not compressed, with
// no row filters: the same pixels, decoded about four times faster (no inflating, no unfiltering)
// for a file about two and a half times larger. The build makes plate@2x.png this way, so a 4K
// screen's first picture does not wait for the larger painting to be inflated.
//   store_png IN.png OUT.png
#include "raster/image_files.hpp"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: store_png IN.png OUT.png\n");
        return 2;
    }
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    try {
        const dw::ImageFiles pg;
        const dw::Image img = pg.load_opaque(argv[1]);
        const int w = img.width(), h = img.height();
        const std::string out = argv[2], part = out + ".part";
        FILE* f = std::fopen(part.c_str(), "wb");
        if (!f) throw dw::Failure("cannot write " + part);
        std::vector<png_byte> row(size_t(w) * 3);
        png_structp ps = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = ps ? png_create_info_struct(ps) : nullptr;
        if (!info || setjmp(png_jmpbuf(ps))) {
            png_destroy_write_struct(&ps, &info);
            std::fclose(f);
            throw dw::Failure("cannot write " + part);
        }
        png_init_io(ps, f);
        png_set_filter(ps, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
        png_set_compression_level(ps, 0);
        png_set_IHDR(ps, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(ps, info);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const dw::Rgba p = img.at(x, y);
                row[size_t(x) * 3] = p.r, row[size_t(x) * 3 + 1] = p.g, row[size_t(x) * 3 + 2] = p.b;
            }
            png_write_row(ps, row.data());
        }
        png_write_end(ps, nullptr);
        png_destroy_write_struct(&ps, &info);
        if (std::fclose(f) != 0) throw dw::Failure("cannot write " + part);
        // Only a whole file takes the painting's name, so a build stopped midway leaves none.
        std::filesystem::rename(part, out);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "store_png: %s\n", e.what());
        return 1;
    }
    return 0;
}
