#include "layers/flames/flames.hpp"
namespace dw {
Flames::Flames(const Graphics&, int, int) {}
void Flames::step_back(Image&, double, const Plate&) {}
void Flames::step_front(Image&, double, const Plate&) {}
}  // namespace dw
