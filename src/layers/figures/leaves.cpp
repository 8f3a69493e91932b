#include "layers/figures/leaves.hpp"
namespace dw {
Leaves::Leaves(const Graphics&, int, int) {}
void Leaves::step(Image&, double, double) {}
}  // namespace dw
