// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
#include "layers/fog/fog_bank.hpp"

#include <algorithm>
#include <cmath>

namespace dw {

FogBank::FogBank(Image layer, int w_, int top_, double speed_)
    : w(w_), top(top_), speed(speed_), height_(layer.height()), mask_(mask_of(layer)) {
    if (!mask_) layer_ = std::move(layer);
    if (!restores_rows() || w > 65535 || mask_->h <= 0) return;
    const int first = std::max(top, 0), last = top + mask_->h - 1;  // screen rows
    if (last < first) return;
    tile_row0_ = first / Damage::TILE_H;
    const int rows = last / Damage::TILE_H - tile_row0_ + 1;
    misty_.assign(size_t(rows) * size_t(w + 1), 0);
    std::vector<uint8_t> any(static_cast<size_t>(w));
    for (int r = 0; r < rows; ++r) {
        std::fill(any.begin(), any.end(), uint8_t(0));
        const int y0 = std::max(first, (tile_row0_ + r) * Damage::TILE_H), y1 = std::min(last + 1, (tile_row0_ + r + 1) * Damage::TILE_H);
        for (int y = y0; y < y1; ++y) {
            const uint8_t* m = mask_->row(y - top);
            for (int x = 0; x < w; ++x) any[size_t(x)] |= m[x];
        }
        uint16_t* count = misty_.data() + size_t(r) * size_t(w + 1);
        for (int x = 0; x < w; ++x) count[x + 1] = uint16_t(count[x] + (any[size_t(x)] != 0));
    }
}

void FogBank::add_changes(Damage& out, int from, int to) const {
    if (misty_.empty()) return out.add(bounds());
    const int rows = int(misty_.size() / size_t(w + 1));
    // Mist in mask columns [a, a + n) of a row of tiles (a in [0, w), n <= w), wrapping at w as
    // the two copies do.
    auto mist = [&](const uint16_t* count, int a, int n) {
        if (a + n <= w) return count[a + n] != count[a];
        return count[w] != count[a] || count[a + n - w] != 0;
    };
    from = (from % w + w) % w;
    to = (to % w + w) % w;
    for (int r = 0; r < rows; ++r) {
        const uint16_t* count = misty_.data() + size_t(r) * size_t(w + 1);
        const int y = (tile_row0_ + r) * Damage::TILE_H;
        // Whole runs of tiles at a time: a row of a bank is mostly mist.
        int run = -1;
        for (int x = 0, a = from, b = to; x < w; x += Damage::TILE_W) {
            const int n = std::min(Damage::TILE_W, w - x);
            const bool changes = mist(count, a, n) || mist(count, b, n);
            if (changes && run < 0) run = x;
            if (!changes && run >= 0) {
                out.add({run, y, x - run, 1});
                run = -1;
            }
            if ((a += Damage::TILE_W) >= w) a -= w;
            if ((b += Damage::TILE_W) >= w) b -= w;
        }
        if (run >= 0) out.add({run, y, w - run, 1});
    }
}

int FogBank::offset(double t) const {
    if (w <= 0) return 0;
    // Floored modulo: a band rolling right still gets an offset in [0, w).
    double m = std::fmod(t * speed, double(w));
    if (m < 0) m += w;
    const int off = int(m);
    const int rolled = off >= w ? off - w : off;  // a remainder of -tiny rounds up to w
    return grain > 1 ? rolled / grain * grain : rolled;
}

void FogBank::restore_row(uint32_t* d, const uint32_t* under, int y, int x0, int x1, int off) const {
    const uint8_t* m = mask_->row(y - top);
    const int split = w - off;  // where the second copy starts
    if (x0 < split) {
        const int end = std::min(x1, split);
        blend_mask_row_from(d + x0, under + x0, m + x0 + off, mask_->color, end - x0, 255);
    }
    if (x1 > split) {
        const int start = std::max(x0, split);
        blend_mask_row_from(d + start, under + start, m + start - split, mask_->color, x1 - start, 255);
    }
}

void FogBank::step(Image& screen, double t) const { draw_at(screen, offset(t)); }

void FogBank::draw_at(Image& screen, int off) const {
    if (mask_) {
        blit_mask(screen, *mask_, -off, top);
        blit_mask(screen, *mask_, -off + w, top);
        return;
    }
    blit(screen, layer_, -off, top);
    blit(screen, layer_, -off + w, top);
}

Image FogBank::layer() const { return mask_ ? image_of(*mask_) : layer_; }

}  // namespace dw
