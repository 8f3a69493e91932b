#include "layers/fog/fog_bank.hpp"

#include <algorithm>
#include <cmath>

namespace dw {

FogBank::FogBank(Image layer_, int w_, int top_, double speed_)
    : layer(std::move(layer_)), w(w_), top(top_), speed(speed_), mask_(mask_of(layer)) {}

int FogBank::offset(double t) const {
    if (w <= 0) return 0;
    // Floored modulo: a band rolling right still gets an offset in [0, w).
    double m = std::fmod(t * speed, double(w));
    if (m < 0) m += w;
    const int off = int(m);
    return off >= w ? off - w : off;  // a remainder of -tiny rounds up to w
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

void FogBank::step(Image& screen, double t) const {
    const int off = offset(t);
    if (mask_) {
        blit_mask(screen, *mask_, -off, top);
        blit_mask(screen, *mask_, -off + w, top);
        return;
    }
    blit(screen, layer, -off, top);
    blit(screen, layer, -off + w, top);
}

}  // namespace dw
