#include "layers/flames/flame_table.hpp"

namespace dw {

// Placeholder until the painting's table lands.
const std::array<FlameEntry, 159> FLAMES = [] {
    std::array<FlameEntry, 159> t{};
    for (size_t i = 0; i < t.size(); ++i)
        t[i] = {0.1 + 0.005 * double(i), 0.5723 + 0.0017 * double(i), 0.01, 0.01};
    return t;
}();

}  // namespace dw
