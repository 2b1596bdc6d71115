// Random pictures: the size asked for, indices inside the plane count's colours with every
// colour drawn, and the same picture again for the same seed only.
#include "tests/support/random_pixels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace mirelbok::testing {
namespace {

TEST(RandomPixelsTest, DrawsEveryColourOfThePlanesAndNoOther) {
    for (int planes : {4, 8}) {
        SCOPED_TRACE("planes " + std::to_string(planes));
        const auto pixels = RandomPixels(64, 48, planes, 3);
        ASSERT_EQ(pixels.size(), 64u * 48u);
        const std::set<std::uint8_t> colours(pixels.begin(), pixels.end());
        EXPECT_EQ(colours.size(), 1u << planes) << "64 x 48 pixels draw each colour";
        EXPECT_LT(*colours.rbegin(), 1 << planes);
    }
}

TEST(RandomPixelsTest, TheSeedAloneDecidesThePicture) {
    EXPECT_EQ(RandomPixels(9, 7, 4, 17), RandomPixels(9, 7, 4, 17));
    EXPECT_NE(RandomPixels(9, 7, 4, 17), RandomPixels(9, 7, 4, 18));
    // A wider picture starts with the narrower one's pixels: one stream, row after row.
    const auto narrow = RandomPixels(5, 1, 8, 2);
    const auto wide = RandomPixels(10, 3, 8, 2);
    EXPECT_TRUE(std::equal(narrow.begin(), narrow.end(), wide.begin()));
}

TEST(RandomPixelsTest, EmptyPictureHasNoPixels) {
    EXPECT_TRUE(RandomPixels(33, 0, 4, 1).empty());
}

}  // namespace
}  // namespace mirelbok::testing
