// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The scarecrow of the painting, inside CROW_RECT and clear of the band the sway layer fades.
#pragma once

#include "raster/image.hpp"

namespace painter {

void paint_scarecrow(dw::Image& img);

}  // namespace painter
