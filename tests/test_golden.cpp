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
    {"1280x720", "frame_2.5s.png", "cb2c4fb41d85292a8a565ecd5b92765f20ab965c9795c31c80d5ce6335f923e4"},
    {"1280x720", "frame_5.0s.png", "65d147cca19747eac919a9589987f6420820c4d5e8e642d50c74a62abfb6116c"},
    {"1280x720", "frame_5.5s.png", "777c7112b2c642914d5ce1821ddf00e82f6358be7cafa7f55e1924a6d9ae2309"},
    {"1280x720", "frame_end.png", "6a977be18b42d7f9e7ab69e353e0da2ead55ac51a4c471089c44ca1f6029a12b"},
    {"1920x1080", "frame_2.5s.png", "d199d7966cebc0bc64fb5e3e1ecfeda31a578894729d19ba014ed7cf3da0e816"},
    {"1920x1080", "frame_5.0s.png", "04dd2a76a1b3b86c15f7a7583f6b5ae1673df75dcb94e5acacef01abd62c91e1"},
    {"1920x1080", "frame_5.5s.png", "63bdebeb96ee1b9b9b6745ae5d43926be830fb46ab0f8c06a61b0c76894ad0b9"},
    {"1920x1080", "frame_end.png", "f1a71e6ec85beb2d26491cec908ddc18aeb402e7cbb8a624bd2426d2147a61b4"},
    // Drawn from plate@2x.png, with the stars, sparks and leaves grown for 2160 lines.
    {"3840x2160", "frame_5.0s.png", "742eb11620a9615f5dbae925ab5f601163c4630e2fdd88dd006fc351a88ce7d1"},
    {"3840x2160", "frame_end.png", "c400418e3dca2768976359420c8539afc8792498ff91057f7ee4c4832c1b31c0"},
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
