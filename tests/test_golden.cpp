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
    {"1280x720", "frame_2.5s.png", "d5600045f87ef7c1a10776618e6dd9c7f83dd1b17839d737d16935e020e3232d"},
    {"1280x720", "frame_5.0s.png", "2dcefd78ca33f0a56bae54bd433bfc1b81d8aaed1c950e1895f0829293c5aee9"},
    {"1280x720", "frame_5.5s.png", "5e173714596af1cad0bb29f1f5efd5816b52f85f1739bba62aef35ff2028c629"},
    {"1280x720", "frame_end.png", "627e742b1ea7c2288a1735c031d7e1f13557edbdbe8cb8abf35032f87bab6c53"},
    {"1920x1080", "frame_2.5s.png", "08e461a1a5cfb57cfb39b6fd230d7ee0ad779678e5557b1cb1bb5396b2345f6d"},
    {"1920x1080", "frame_5.0s.png", "160c7d7e6018c56a8caa5eb6f9d2b4a4f5c1dce10d485d4fa8b2db8e07ae5e76"},
    {"1920x1080", "frame_5.5s.png", "c9f71e331a230948bc329055c508d4d85ef8a48f0e9e023f7c3bc87bbbc446b7"},
    {"1920x1080", "frame_end.png", "125412cf5efcc13426bd637a35abb27975b2062457f4c1cb95a9504811ff7d4f"},
    // Drawn from plate@2x.png, with the stars, sparks and leaves grown for 2160 lines.
    {"3840x2160", "frame_5.0s.png", "cb0090175c823d4c34a8193bef1609d2abff9be16209032292eb706c892585f5"},
    {"3840x2160", "frame_end.png", "181b9bfc7ed9c8f3ee4eed1106661dfd820314840606819490cfb5cdf333c0be"},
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
