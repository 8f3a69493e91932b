#include "layers/figures/embers.hpp"
namespace dw {
Embers::Embers(const Graphics&, int, int) {}
void Embers::step(Image&, double, const Plate&, double) {}
}  // namespace dw
