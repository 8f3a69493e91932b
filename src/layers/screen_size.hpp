// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// Sizes of the layers drawn in screen pixels (stars, sparks, leaves): as designed on screens of
// up to 1080 lines, and grown with the height above that, so a 4K screen shows them as large
// on the glass as a 1080p one of the same size does.
#pragma once

#include <algorithm>
#include <cmath>

namespace dw {

// Screen pixels per design pixel on an h-line screen: 1 up to 1080 lines.
inline double growth_above_1080(int h) { return h > 1080 ? h / 1080.0 : 1.0; }

// A length of n design pixels on an h-line screen, in whole pixels: n itself up to 1080 lines,
// rounded to the nearest above, never less than n.
inline int grown(int n, int h) { return h > 1080 ? std::max(n, int(std::lround(n * (h / 1080.0)))) : n; }

}  // namespace dw
