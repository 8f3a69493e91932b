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
    {"1280x720", "frame_2.5s.png", "054396cf1f7af80abe8c0ef978c4a1a3ba60b0aa0c23df51c4ca3a6adbb08add"},
    {"1280x720", "frame_5.0s.png", "9e64723cecb15e06b33ef40a4b33c0258c8bef295daa1e8f69073c70c18968d3"},
    {"1280x720", "frame_5.5s.png", "9180405868391acfbf98bbe41eb29d830205cb7bdbe08c9e11b95a50067a862e"},
    {"1280x720", "frame_end.png", "5f77aac815c6948e3d15e455d0190b4d0d3f42b43258fef9dbc0584947cc696b"},
    {"1920x1080", "frame_2.5s.png", "56d945f94512a7a7c673b3583f33df4a18f61d993c25dcba1b6815cfb7498da1"},
    {"1920x1080", "frame_5.0s.png", "662321b9151a6ce69a3c1f682d3987adf9b75d3355cc6bb6e01d28af4f9f5206"},
    {"1920x1080", "frame_5.5s.png", "5d37a8a9301bbd46722e5441ef4f48afded2dfccb625cdaded46708942008feb"},
    {"1920x1080", "frame_end.png", "c2a5d671434058eda1aa915f9afa1c06bde98982ac16ea45f50b2a4e923ec59f"},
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
