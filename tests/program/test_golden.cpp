// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// Frames pinned by hash: any change that moves a pixel shows up here and must be meant.
// The hashes are of the decoded pixels (RGB rows), not the PNG bytes, so they do not depend
// on the PNG encoder's version.
#include "desktop/graphics.hpp"
#include "run_process.hpp"
#include "sha256.hpp"

#include <gtest/gtest.h>

namespace {

std::string pixel_hash(const dw::Graphics& pg, const std::filesystem::path& png) {
    const dw::Image img = pg.load_opaque(png.string());
    dwtest::Sha256 sha;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const dw::Rgba p = img.at(x, y);
            const uint8_t rgb[3] = {p.r, p.g, p.b};
            sha.update(rgb, 3);
        }
    return sha.hex();
}

struct Golden {
    const char* size;
    const char* frame;
    const char* sha256;
};

const Golden GOLDEN[] = {
    {"1280x720", "frame_2.5s.png", "c41afd48f0b2b75176450cbd0c44d0516409b566c0dd5d00ab7b6ca4fb3878eb"},
    {"1280x720", "frame_5.0s.png", "83a5f55f7bcb72aff9c05c5b2cabfe1d916f2188f81672568d035cf37b529857"},
    {"1280x720", "frame_5.5s.png", "9de48e291a485d28d8422ba6f3a8e297935a496e641d74edcc5ee31baa2f7d7a"},
    {"1280x720", "frame_end.png", "51fd9a822228ed18182152b955f6739ae99f4000aaac0d3b810424f320184841"},
    {"1920x1080", "frame_2.5s.png", "4d7b152c212794f05a7546788af8c5a67e9dbf2704001d096b3e1c51b10f5b66"},
    {"1920x1080", "frame_5.0s.png", "a83fe6a42ebfe90818734cdf38fcece4e53336819e9fa85d3359dc3c134ddb11"},
    {"1920x1080", "frame_5.5s.png", "6002cc040b4cde69002b836b1c54a303e4648abfb3558b9eafbe2f98140a32c4"},
    {"1920x1080", "frame_end.png", "3490f5d3604cde10e75cda10eaec0755fefe61815dac83abcf98852101555748"},
    // Drawn from plate@2x.png (its crop, the scarecrow's turn and the mist stepping by a pixel of
    // plate.png, two of the screen's), with the stars, sparks and leaves grown for 2160 lines.
    {"3840x2160", "frame_5.0s.png", "dab3f096f892d2f4b4a17fe0d12b796035371b6d72da59a262c454e6bb9194d4"},
    {"3840x2160", "frame_end.png", "60192e094304c2ccea14e0aaa1b63477562cdd56ebc1944b8a9e9e10af5b87a9"},
};

TEST(Golden, CapturedFramesKeepTheirPixels) {
    dw::Graphics pg;
    std::map<std::string, std::filesystem::path> captured;
    for (const Golden& g : GOLDEN) {
        if (!captured.count(g.size)) {
            const auto dir = dwtest::scratch(std::string("golden-") + g.size);
            const auto r = dwtest::run(DW_PROGRAM, {"--capture", "out", g.size, "6"}, dir.string());
            ASSERT_EQ(r.status, 0) << r.err;
            captured[g.size] = dir / "out";
        }
        EXPECT_EQ(pixel_hash(pg, captured[g.size] / g.frame), g.sha256) << g.size << " " << g.frame;
    }
}

}  // namespace
