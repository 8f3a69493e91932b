// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
#include "raster/damage.hpp"

#include <algorithm>
#include <cstring>

namespace dw {

// Keeps one byte per tile and a flag, any_, telling whether some tile is marked. reset sizes the
// grid, the add functions set bytes and flag together, and rects_into joins the bytes back into
// rectangles. clear, merging and rects_into trust the flag to skip an unmarked grid, so bytes set
// without it would be missed.
void Damage::reset(int w, int h) {
    w_ = std::max(w, 0);
    h_ = std::max(h, 0);
    cols_ = (w_ + TILE_W - 1) / TILE_W;
    rows_ = (h_ + TILE_H - 1) / TILE_H;
    tiles_.assign(size_t(cols_) * size_t(rows_), 0);
    any_ = false;
}

void Damage::clear() {
    if (any_) std::fill(tiles_.begin(), tiles_.end(), uint8_t(0));
    any_ = false;
}

void Damage::add(Rect r) {
    const int64_t x0 = std::max<int64_t>(r.x, 0), y0 = std::max<int64_t>(r.y, 0);
    const int64_t x1 = std::min<int64_t>(int64_t(r.x) + r.w, w_), y1 = std::min<int64_t>(int64_t(r.y) + r.h, h_);
    if (x0 >= x1 || y0 >= y1) return;
    // c1 is one past the last column touched: x from 30 up to 65 gives c0 = 0 and c1 = 64 / 32 + 1
    // = 3, while ending at 64 gives 2.
    const int c0 = int(x0 / TILE_W), c1 = int((x1 - 1) / TILE_W) + 1;
    for (int row = int(y0 / TILE_H), last = int((y1 - 1) / TILE_H); row <= last; ++row)
        std::memset(tiles_.data() + size_t(row) * cols_ + c0, 1, size_t(c1 - c0));
    any_ = true;
}

void Damage::add_all() {
    std::fill(tiles_.begin(), tiles_.end(), uint8_t(1));
    any_ = !tiles_.empty();
}

void Damage::add(const Damage& other) {
    if (!other.any_ || other.tiles_.size() != tiles_.size()) return;
    // Eight tiles a word: a frame merges several whole maps, thousands of tiles each.
    const size_t n = tiles_.size(), words = n / 8;
    uint8_t* d = tiles_.data();
    const uint8_t* s = other.tiles_.data();
    for (size_t i = 0; i < words; ++i) {
        uint64_t a, b;
        std::memcpy(&a, d + 8 * i, 8);
        std::memcpy(&b, s + 8 * i, 8);
        a |= b;
        std::memcpy(d + 8 * i, &a, 8);
    }
    for (size_t i = words * 8; i < n; ++i) d[i] |= s[i];
    any_ = true;
}

std::vector<Rect> Damage::rects() const {
    std::vector<Rect> out;
    rects_into(out);
    return out;
}

void Damage::rects_into(std::vector<Rect>& out) const {
    out.clear();
    if (!any_) return;
    // Runs of the previous tile row still open for merging, by their position in out.
    thread_local std::vector<size_t> open, next;
    // The list outlives the call, and positions left from an earlier one would point into another
    // out.
    open.clear();
    for (int row = 0; row < rows_; ++row) {
        const uint8_t* t = tiles_.data() + size_t(row) * cols_;
        const int y = row * TILE_H, hgt = std::min(TILE_H, h_ - y);
        next.clear();
        size_t k = 0;
        for (int c = 0; c < cols_;) {
            if (!t[c]) {
                // Over unmarked stretches eight tiles at a time.
                uint64_t eight;
                while (c + 8 <= cols_ && (std::memcpy(&eight, t + c, 8), eight == 0)) c += 8;
                // Fewer than eight tiles remain or the word holds a mark; a single step still
                // moves c forward.
                if (c < cols_ && !t[c]) ++c;
                continue;
            }
            const int c0 = c;
            while (c < cols_ && t[c]) ++c;
            const int x = c0 * TILE_W, wid = std::min(c * TILE_W, w_) - x;
            while (k < open.size() && out[open[k]].x < x) ++k;
            // Runs in both rows go left to right, so k never has to move back within a row.
            if (k < open.size() && out[open[k]].x == x && out[open[k]].w == wid) {
                out[open[k]].h += hgt;
                next.push_back(open[k]);
            } else {
                out.push_back({x, y, wid, hgt});
                next.push_back(out.size() - 1);
            }
        }
        // A run not continued in this row drops out here, so nothing merges across an unmarked
        // gap.
        open.swap(next);
    }
}

}  // namespace dw
