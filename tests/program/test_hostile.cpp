// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// Hostile paintings: whatever PNG is delivered as plate.png, the program either loads it and
// captures its frames, or ends with one line naming the file and a non-zero status. Never a
// crash, a hang, or an allocation the file's declared size could blow up.
#include "desktop/graphics.hpp"
#include "png_file.hpp"
#include "run_process.hpp"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using dwtest::png_file;
using dwtest::PngSpec;

namespace {

// A string literal's bytes, embedded zeros included.
template <size_t N>
std::string bytes(const char (&s)[N]) {
    return std::string(s, N - 1);
}

std::string with_byte(std::string s, size_t at, char c) {
    s[at] = c;
    return s;
}

// Found by the painting fuzzer: a tRNS chunk declaring 262147 bytes in a 105-byte file. The
// PNG reader ignored the short reads and went round for ever.
const std::string LONG_CHUNK = bytes(
    "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x06\0\0\0\x02\x01\x03\0\0\0\x41\x93\x3f\x1d\0\0\0\x06PLTE\0\xff\0"
    "\x25\xfe\x05\xab\xd0\xc2\xf4\0\x04\0\x03tRNS\0\x80\xff\xec\xf7\xb3\x18\0\0\0\x0fIDATx\x01\x01\x04\0\xfb"
    "\xff\0\0\0\x0d\0\x11\0\x0e\x17\x8b\x7b\xdb\0\0\0\0IEND\xae\x42\x60\x82");

TEST(Hostile, EachPaintingLoadsOrEndsWithOneLine) {
    const struct {
        const char* name;
        std::string bytes;
        const char* refusal;  // null: the painting loads and animates
    } cases[] = {
        {"one pixel", png_file({1, 1, 8, 2}), nullptr},
        {"palette, 1 bit, with transparency", png_file({6, 2, 1, 3}), nullptr},
        {"palette, 8 bits", png_file({16, 16, 8, 3}), nullptr},
        {"grey, 1 bit", png_file({9, 3, 1, 0}), nullptr},
        {"grey, 8 bits", png_file({8, 8, 8, 0}), nullptr},
        {"grey, 16 bits", png_file({4, 4, 16, 0}), nullptr},
        {"grey with alpha", png_file({5, 5, 8, 4}), nullptr},
        {"RGB, 16 bits", png_file({4, 2, 16, 2}), nullptr},
        {"RGBA", png_file({5, 4, 8, 6}), nullptr},
        {"RGBA, 16 bits", png_file({3, 3, 16, 6}), nullptr},
        {"long strip 5000x40", png_file({5000, 40, 8, 2}), nullptr},
        {"tall strip 40x5000", png_file({40, 5000, 8, 0}), nullptr},
        {"declared 100000x100000", png_file({100000, 100000, 8, 2, 1}), "100000x100000 is more than 64 megapixels"},
        {"declared just over the limit", png_file({8192, 8193, 8, 0, 1}), "8192x8193 is more than 64 megapixels"},
        {"zero width", png_file({0, 10, 8, 2}), ""},
        {"zero height", png_file({10, 0, 8, 2}), ""},
        {"rows missing", png_file({16, 16, 8, 2, 5}), ""},
        {"RGB at 4 bits", png_file({4, 4, 4, 2}), ""},
        {"cut short", png_file({64, 64, 8, 2}).substr(0, 3000), "the file is cut short"},
        {"header damaged", with_byte(png_file({8, 8, 8, 2}), 20, '\x7f'), ""},
        {"chunk longer than the file", LONG_CHUNK, "the file is cut short"},
        {"empty", "", "not a PNG image"},
        {"a BMP", bytes("BM\x3a\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x01\0\0\0\x01\0\0\0\x01\0\x18\0"), "not a PNG image"},
    };
    const dw::Graphics pg;
    for (const auto& c : cases) {
        const fs::path dir = dwtest::scratch("hostile");
        fs::copy_file(DW_PROGRAM, dir / "duskwarden");
        std::ofstream(dir / "plate.png", std::ios::binary) << c.bytes;
        const auto r = dwtest::run((dir / "duskwarden").string(), {"--capture", "shots", "64x36", "2.6"}, dir.string());
        if (!c.refusal) {
            EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
            EXPECT_EQ(r.out, "saved frame_2.5s.png\nsaved frame_end.png\n") << c.name;
            for (const char* frame : {"frame_2.5s.png", "frame_end.png"}) {
                const dw::Image img = pg.load_opaque((dir / "shots" / frame).string());
                EXPECT_EQ(img.width(), 64) << c.name;
                EXPECT_EQ(img.height(), 36) << c.name;
            }
        } else {
            const std::string start = "duskwarden: cannot read " + (dir / "plate.png").string() + ": ";
            EXPECT_EQ(r.status, 2) << c.name << ": " << r.err;
            EXPECT_EQ(r.err.substr(0, start.size()), start) << c.name << ": " << r.err;
            EXPECT_NE(r.err.find(c.refusal), std::string::npos) << c.name << ": " << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.name << ": " << r.err;
            EXPECT_FALSE(fs::exists(dir / "shots")) << c.name;
        }
        fs::remove_all(dir);
    }
}

}  // namespace
