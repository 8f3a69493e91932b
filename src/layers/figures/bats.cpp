#include "layers/figures/bats.hpp"
namespace dw {
Bats::Bats(int, int) {}
void Bats::step(Image&, double, double, const Plate&) {}
}  // namespace dw
