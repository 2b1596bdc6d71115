// Pictures of random colour indices for tests: the same seed gives the same picture.
#pragma once

#include <cstdint>
#include <vector>

namespace mirelbok::testing {

// width * height colour indices, top row first, each drawn evenly from the 2^planes colours by
// std::mt19937 seeded with `seed`.
std::vector<std::uint8_t> RandomPixels(int width, int height, int planes, unsigned seed);

}  // namespace mirelbok::testing
