#include "layers/fog/fog_bank.hpp"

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
