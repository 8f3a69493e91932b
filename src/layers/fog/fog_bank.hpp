// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// A rolling bank: one tiling fog layer drawn at a horizontal offset that follows t and its
// speed alone, as two copies side by side so the whole screen width is always covered.
#pragma once

#include "raster/damage.hpp"
#include "raster/raster.hpp"

#include <optional>

namespace dw {

class FogBank {
public:
    // speed in pixels per second: positive rolls the mist to the left, negative to the right.
    FogBank(Image layer, int w, int top, double speed);

    void step(Image& screen, double t) const;
    // The band as step() draws it at offset off.
    void draw_at(Image& screen, int off) const;
    // How far the band has rolled left at time t, in [0, w): a whole number of grains.
    int offset(double t) const;
    // Everything step() can draw on: the band's rows across the whole width.
    Rect bounds() const { return {0, top, w, height_}; }
    // The fog layer the bank was made from, as drawn: a layer of one colour is kept as its
    // alphas alone (a quarter of the memory, tens of megabytes at 4K) and given back rebuilt,
    // every visible pixel as it was.
    Image layer() const;
    // Whether restore_row() can stand in for step() on this band's rows.
    bool restores_rows() const { return mask_ && mask_->w == w && w > 0; }
    // Screen row y (one of the band's) over [x0, x1), restored from under and blended with the
    // band at offset off in one pass: the same pixels as copying under and then step().
    void restore_row(uint32_t* d, const uint32_t* under, int y, int x0, int x1, int off) const;
    // Marks in out (a screen w wide) every tile where the band at offset `from` and at offset
    // `to` can differ: only where some mist lies under the tile at either offset.
    void add_changes(Damage& out, int from, int to) const;

    int w = 0;
    int top = 0;
    double speed = 0;
    // The band rolls in steps of this many pixels (at least 1).
    int grain = 1;

private:
    Image layer_;  // only when it is not one colour
    int height_ = 0;
    // Mist is one colour at varying alpha: drawn from its alphas alone when the layer allows.
    std::optional<Mask> mask_;
    // By screen row of tiles the band meets (from tile_row0_): how many of the mask's columns up
    // to each column hold some mist in those rows, w + 1 counts a row.
    int tile_row0_ = 0;
    std::vector<uint16_t> misty_;
};

}  // namespace dw
