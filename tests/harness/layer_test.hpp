// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// What the layer tests share: one image files facility for the whole test program, and a
// pixel-by-pixel comparison of two images that names the first pixel that differs.
#pragma once

#include "raster/image.hpp"
#include "raster/image_files.hpp"

#include <gtest/gtest.h>

#include <string>

namespace dw {

inline const ImageFiles& graphics() {
    static ImageFiles pg;
    return pg;
}

inline void expect_same(const Image& a, const Image& b, const std::string& what) {
    ASSERT_EQ(a.width(), b.width()) << what;
    ASSERT_EQ(a.height(), b.height()) << what;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            ASSERT_EQ(pack(a.at(x, y)), pack(b.at(x, y))) << what << " at " << x << "," << y;
}

}  // namespace dw
