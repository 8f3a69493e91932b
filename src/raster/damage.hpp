// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// Where a frame was drawn: a coarse grid of tiles over the screen, each marked when anything
// touches it. Repainting and presenting only the marked tiles keeps a frame's cost close to the
// pixels that actually change. Marks are conservative: a tile is marked if any pixel may differ.
#pragma once

#include "raster/image.hpp"

#include <cstdint>
#include <vector>

namespace dw {

class Damage {
public:
    static constexpr int TILE_W = 32, TILE_H = 8;

    Damage() = default;
    Damage(int w, int h) { reset(w, h); }

    // Clear, for a w x h surface.
    void reset(int w, int h);
    void clear();
    void add(Rect r);  // clipped to the surface
    void add_all();
    void add(const Damage& other);  // same surface size

    bool empty() const { return !any_; }
    // Whether the tile in column col and row row (of tiles) is marked.
    bool marked(int col, int row) const { return tiles_[size_t(row) * size_t(cols_) + size_t(col)] != 0; }
    int width() const { return w_; }
    int height() const { return h_; }

    // The marked area as rectangles, clipped to the surface: runs of marked tiles along each
    // row of tiles, a run merged into the one above when they span the same columns.
    std::vector<Rect> rects() const;
    void rects_into(std::vector<Rect>& out) const;  // the same, reusing out's storage

private:
    int w_ = 0, h_ = 0, cols_ = 0, rows_ = 0;
    std::vector<uint8_t> tiles_;
    bool any_ = false;
};

}  // namespace dw
