// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// Writes the painting fuzzer's seed corpus into a directory: small PNGs of every colour type
// and depth, odd shapes, a declared size far beyond the data, and a file cut short.
#include "../tests/harness/png_file.hpp"

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds DIR\n");
        return 2;
    }
    using dwtest::PngSpec;
    const struct {
        const char* name;
        PngSpec spec;
    } seeds[] = {
        {"rgb_8x6", {8, 6, 8, 2}},
        {"rgba_5x4", {5, 4, 8, 6}},
        {"rgba16_3x3", {3, 3, 16, 6}},
        {"rgb16_4x2", {4, 2, 16, 2}},
        {"grey1_9x3", {9, 3, 1, 0}},
        {"grey2_5x5", {5, 5, 2, 0}},
        {"grey4_3x7", {3, 7, 4, 0}},
        {"grey16_2x2", {2, 2, 16, 0}},
        {"greyalpha_4x4", {4, 4, 8, 4}},
        {"palette1_6x2", {6, 2, 1, 3}},
        {"palette4_4x4", {4, 4, 4, 3}},
        {"palette8_3x3", {3, 3, 8, 3}},
        {"one_pixel", {1, 1, 8, 2}},
        {"wide_120x1", {120, 1, 8, 2}},
        {"tall_1x120", {1, 120, 8, 0}},
        {"declared_huge", {100000, 100000, 8, 2, 1}},
        {"cut_short", {16, 16, 8, 2, 5}},
    };
    for (const auto& s : seeds) {
        std::ofstream(std::string(argv[1]) + "/" + s.name + ".png", std::ios::binary) << dwtest::png_file(s.spec);
    }
    return 0;
}
