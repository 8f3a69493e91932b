#include "layers/figures/scarecrow_sway.hpp"
namespace dw {
ScarecrowSway::ScarecrowSway(const Graphics&, const Plate&) {}
void ScarecrowSway::step(Image&, double, const Plate&) {}
}  // namespace dw
