/*
 * Fills a picture with colour indices from 0 to 2^planes - 1; the same seed repeats the same
 * pixels with the same standard library.
 */
#include "tests/support/random_pixels.h"

#include <random>

namespace mirelbok::testing {

std::vector<std::uint8_t> RandomPixels(int width, int height, int planes, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> colour(0, (1 << planes) - 1);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height);
    for (auto& p : pixels) p = static_cast<std::uint8_t>(colour(random));
    return pixels;
}

}  // namespace mirelbok::testing
