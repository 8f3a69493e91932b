#include "layers/fog/fog.hpp"
namespace dw {
Fog::Fog(const Graphics&, int, int) {}
void Fog::step(Image&, double) {}
}  // namespace dw
