// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// PNG files of any shape written byte by byte, for feeding the loader paintings that no image
// editor would make: declared sizes far beyond the pixels present, every colour type and depth.
// Image data goes in stored (uncompressed) deflate blocks, so no compression library is needed.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

namespace dwtest {

struct PngSpec {
    uint32_t w = 1, h = 1;  // as declared in the header
    int depth = 8;          // bits per sample: 1, 2, 4, 8 or 16
    int colour = 2;         // 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA
    uint32_t rows = ~0u;    // rows of image data actually written (fewer than h: cut short)
};

inline uint32_t png_crc(const std::string& s, size_t from) {
    uint32_t c = 0xffffffffu;
    for (size_t i = from; i < s.size(); ++i) {
        c ^= uint8_t(s[i]);
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
    }
    return ~c;
}

inline void put32(std::string& s, uint32_t v) {
    for (int sh = 24; sh >= 0; sh -= 8) s += char(uint8_t(v >> sh));
}

inline void png_chunk(std::string& out, const char* type, const std::string& data) {
    put32(out, uint32_t(data.size()));
    const size_t start = out.size();
    out += type;
    out += data;
    put32(out, png_crc(out, start));
}

// The raw scanlines (filter byte 0, then a pattern of samples), wrapped in a zlib stream.
inline std::string png_image_data(const PngSpec& p) {
    const int channels = p.colour == 2 ? 3 : p.colour == 4 ? 2 : p.colour == 6 ? 4 : 1;
    const size_t row_bytes = (size_t(p.w) * channels * p.depth + 7) / 8;
    const uint32_t rows = p.rows < p.h ? p.rows : p.h;
    std::string raw;
    raw.reserve((row_bytes + 1) * rows);
    for (uint32_t y = 0; y < rows; ++y) {
        raw += '\0';
        for (size_t i = 0; i < row_bytes; ++i) raw += char(uint8_t(i * 7 + y * 13));
    }
    std::string z = "\x78\x01";
    uint32_t a = 1, b = 0;
    for (char c : raw) {
        a = (a + uint8_t(c)) % 65521;
        b = (b + a) % 65521;
    }
    size_t at = 0;
    do {
        const size_t n = std::min<size_t>(65535, raw.size() - at);
        z += char(at + n == raw.size() ? 1 : 0);
        z += char(n & 0xff);
        z += char(n >> 8);
        z += char(~n & 0xff);
        z += char((~n >> 8) & 0xff);
        z.append(raw, at, n);
        at += n;
    } while (at < raw.size());
    put32(z, (b << 16) | a);
    return z;
}

inline std::string png_file(const PngSpec& p) {
    std::string out = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    put32(ihdr, p.w);
    put32(ihdr, p.h);
    ihdr += char(p.depth);
    ihdr += char(p.colour);
    ihdr += std::string(3, '\0');
    png_chunk(out, "IHDR", ihdr);
    if (p.colour == 3) {
        std::string plte;
        for (int i = 0; i < (1 << (p.depth < 8 ? p.depth : 8)); ++i) plte += {char(i * 37), char(255 - i), char(i * 5)};
        png_chunk(out, "PLTE", plte);
        png_chunk(out, "tRNS", std::string("\x00\x80\xff", 3));
    }
    png_chunk(out, "IDAT", png_image_data(p));
    png_chunk(out, "IEND", "");
    return out;
}

}  // namespace dwtest
