#include "layers/sky/twinkle.hpp"
namespace dw {
Twinkle::Twinkle(int, int) {}
void Twinkle::step(Image&, double, const Plate&) {}
}  // namespace dw
