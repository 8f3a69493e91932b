#include "layers/fog/moon_veil.hpp"
namespace dw {
MoonVeil::MoonVeil(const Graphics&, int, int) {}
void MoonVeil::step(Image&, double) {}
}  // namespace dw
