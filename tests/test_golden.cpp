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
    {"1280x720", "frame_2.5s.png", "f43b949e176acb4ebe2818460ab0d4262ab16776b6dad57a9a63b8b4951cbe84"},
    {"1280x720", "frame_5.0s.png", "5f474193620bdbbed2b284e1b99fb2f773b652e28905c0abae92dcc92a65e425"},
    {"1280x720", "frame_5.5s.png", "c3df65efa38ffe3555545f9593451407ca7c36512152d91bf1f102cd47f56de6"},
    {"1280x720", "frame_end.png", "dbd17abe08a3b923d4633be0044365b21e65dcd18a0b2c973e8e55462f33e8e2"},
    {"1920x1080", "frame_2.5s.png", "875389c1b1a95a196bca2483937738191cc387a03ceb9cbf8c7ce9fba517281d"},
    {"1920x1080", "frame_5.0s.png", "a83fe6a42ebfe90818734cdf38fcece4e53336819e9fa85d3359dc3c134ddb11"},
    {"1920x1080", "frame_5.5s.png", "ec3206fa183a90377ba4d98fa87f76675635ac7a3fac6a018de4e78c3e9c6732"},
    {"1920x1080", "frame_end.png", "5c53234ba52afe0926a234b26c7a726e2ef160b69e7a3006b7246ddcddc37a0e"},
    // Drawn from plate@2x.png, with the stars, sparks and leaves grown for 2160 lines.
    {"3840x2160", "frame_5.0s.png", "8b5ead8146587a0302cc6d907c460020a9b5bb46e4e56f0d51675f84a4ca4d1a"},
    {"3840x2160", "frame_end.png", "2a6c5c5333dd2cd603a2c67b3af6e3e88e731f6254f7283d9859126b2c7f7d41"},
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
