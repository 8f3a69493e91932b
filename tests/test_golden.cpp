// Frames pinned by hash: any change that moves a pixel shows up here and must be meant.
// The hashes are of the decoded pixels (RGB rows), not the PNG bytes, so they do not depend
// on the PNG encoder's version.
#include "platform/graphics.hpp"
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
    {"1280x720", "frame_2.5s.png", "226cec02745de2f32a8cd97eabf930dd6407197953008244bd2b738e62c13f6e"},
    {"1280x720", "frame_5.0s.png", "d9c07a5328812c0217357c8b61396e0bd26d9092554a2c62a51009188fa09afb"},
    {"1280x720", "frame_5.5s.png", "bf5ca4d6c1b998dbb658ec97693eb56a07933e04680bb5f096efd72cc1eeaa78"},
    {"1280x720", "frame_end.png", "a99e0a37830e98ab963eeafa8d9d1ee317026567efc310be24f5a627447ff4e4"},
    {"1920x1080", "frame_2.5s.png", "94ea7040f9253a4c5685a928969350a166bfd78975b8128c6d7c5c9a8a2c0a86"},
    {"1920x1080", "frame_5.0s.png", "1a177937ba94e770d9b50d7bd71b3846df2730123c29491c693366d4cfff729f"},
    {"1920x1080", "frame_5.5s.png", "44e66370eb7e0899524eee39a45f0c1d3a2c1362bfd48d5c513938c6b8ae9dac"},
    {"1920x1080", "frame_end.png", "0c756a62262334fdce024e9112de018c8cfcb0096dd120f12fbd1aca0be129a1"},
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
