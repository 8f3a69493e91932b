#include "layers/sky/moon_glow.hpp"
namespace dw {
MoonGlow::MoonGlow(const Graphics&, int) {}
void MoonGlow::step(Image&, double, const Plate&) {}
}  // namespace dw
