// What drawing needs from the palettes: the colours of a logical palette. Internal.
#pragma once

#include <cstdint>
#include <vector>

#include "window/window_types.h"

namespace mirelbok::window_layer {

// 0xRRGGBB per entry; palette 0 is the default palette of the twenty static colours, and
// an unknown palette has none.
std::vector<std::uint32_t> PaletteColours(HPALETTE palette);

}  // namespace mirelbok::window_layer
