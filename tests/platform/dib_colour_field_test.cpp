// Colour fields of 16- and 32-bit DIB pixels: every mask of 1 to 32 bits at every place it fits,
// and the widening of each field's values to 8-bit levels against exact rounding.
#include "platform/dib_colour_field.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace mirelbok {
namespace {

// The field's largest value, built bit by bit so that no shift by 32 is needed.
std::uint32_t Largest(int bits) {
    std::uint32_t largest = 0;
    for (int i = 0; i < bits; ++i) largest = largest << 1 | 1;
    return largest;
}

// The 8-bit level nearest to value / largest of the whole scale, in long double: the product
// (below 2^40) is exact there, and the quotient stays at least 1 / (2 * largest) away from any
// halfway point, far more than its rounding error.
int NearestLevel(std::uint32_t value, int bits) {
    const long double largest = Largest(bits);
    return static_cast<int>(std::lround(static_cast<long double>(value) * 255.0L / largest));
}

// Both ends, the middle, either side of the first value whose product with 255 needs 33 bits
// (0x01010101) where the field holds it, and either side of every boundary between two
// levels: the smallest value that reaches level k is the one at or above (k - 1/2) / 255 of
// the largest, that is (2k - 1) * largest / 510 rounded up.
std::vector<std::uint32_t> EdgeValues(int bits) {
    const std::uint32_t largest = Largest(bits);
    std::vector<std::uint32_t> values = {0, 1, largest / 2, largest / 2 + 1, largest - 1, largest};
    for (std::uint32_t v : {0x01010100u, 0x01010101u})
        if (v <= largest) values.push_back(v);
    for (std::uint64_t k = 1; k <= 255; ++k) {
        const std::uint64_t first = ((2 * k - 1) * largest + 509) / 510;
        values.push_back(static_cast<std::uint32_t>(first - 1));
        values.push_back(static_cast<std::uint32_t>(first));
    }
    return values;
}

// Values whose level is checked: all of them up to 16 bits, else the edge values.
std::vector<std::uint32_t> ValuesToCheck(int bits) {
    if (bits > 16) return EdgeValues(bits);
    std::vector<std::uint32_t> values;
    for (std::uint32_t v = 0; v <= Largest(bits); ++v) values.push_back(v);
    return values;
}

// The nearest levels of the narrowest fields, worked out by hand: the reference itself is
// held to them.
TEST(DibColourFieldTest, ReferenceGivesTheKnownLevelsOfNarrowFields) {
    const std::vector<std::vector<int>> known = {
        {0, 255},
        {0, 85, 170, 255},
        {0, 36, 73, 109, 146, 182, 219, 255},
    };
    for (std::size_t i = 0; i < known.size(); ++i)
        for (std::size_t v = 0; v < known[i].size(); ++v) {
            const int bits = static_cast<int>(i) + 1;
            EXPECT_EQ(NearestLevel(static_cast<std::uint32_t>(v), bits), known[i][v]) << bits << " bits";
            EXPECT_EQ(WidenChannel(static_cast<std::uint32_t>(v), bits), known[i][v]) << bits << " bits";
        }
}

TEST(DibColourFieldTest, EveryWidthWidensToTheNearestLevel) {
    for (int bits = 1; bits <= 32; ++bits) {
        SCOPED_TRACE(std::to_string(bits) + " bits");
        int wrong = 0;
        for (std::uint32_t value : ValuesToCheck(bits)) {
            const int level = WidenChannel(value, bits);
            if (level == NearestLevel(value, bits)) continue;
            if (++wrong <= 3)
                ADD_FAILURE() << "value " << value << " gives " << level << ", nearest is "
                              << NearestLevel(value, bits);
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(WidenChannel(Largest(bits), bits), 255);
        EXPECT_EQ(WidenChannel(0, bits), 0);
    }
}

// Where each level begins, worked out without any rounding: the value just below the
// smallest one of level k gives k - 1, that one gives k.
TEST(DibColourFieldTest, EveryLevelBeginsWhereExactRoundingPutsItsBoundary) {
    for (int bits = 9; bits <= 32; ++bits) {
        const std::uint64_t largest = Largest(bits);
        int wrong = 0;
        for (std::uint64_t k = 1; k <= 255; ++k) {
            const auto first = static_cast<std::uint32_t>(((2 * k - 1) * largest + 509) / 510);
            wrong += WidenChannel(first - 1, bits) != k - 1;
            wrong += WidenChannel(first, bits) != k;
        }
        EXPECT_EQ(wrong, 0) << bits << " bits";
    }
}

// Either side of the width at which value * 255 stops fitting 32 bits, and the widest masks.
TEST(DibColourFieldTest, WideFieldsReachFullAndHalfLevels) {
    struct Case {
        const char* name;
        std::uint32_t mask;
        std::uint32_t pixel;
        int level;
    };
    const Case cases[] = {
        {"24-bit field, full", 0x00FFFFFF, 0x00FFFFFF, 255},
        {"24-bit field, half", 0x00FFFFFF, 0x00800000, 128},
        {"24-bit field, just under half", 0x00FFFFFF, 0x007FFFFF, 127},
        {"25-bit field, full", 0x01FFFFFF, 0x01FFFFFF, 255},
        {"25-bit field, half", 0x01FFFFFF, 0x01000000, 128},
        {"25-bit field, just under half", 0x01FFFFFF, 0x00FFFFFF, 127},
        {"31-bit field above bit 0, full", 0xFFFFFFFE, 0xFFFFFFFE, 255},
        {"31-bit field above bit 0, half", 0xFFFFFFFE, 0x80000000, 128},
        {"31-bit field above bit 0, a quarter", 0xFFFFFFFE, 0x40000000, 64},
        {"31-bit field above bit 0, bit 0 is no part of it", 0xFFFFFFFE, 0x00000001, 0},
        {"32-bit field, full", 0xFFFFFFFF, 0xFFFFFFFF, 255},
        {"32-bit field, half", 0xFFFFFFFF, 0x80000000, 128},
        {"32-bit field, just under half", 0xFFFFFFFF, 0x7FFFFFFF, 127},
        {"32-bit field, 1", 0xFFFFFFFF, 0x00000001, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChannelLevel(c.pixel, ColourFieldOf(c.mask)), c.level);
    }
}

// Every mask of one run of bits, at every shift that keeps it inside 32 bits: the field found
// is the run, and a pixel's level depends on the run's bits alone, whatever the others hold.
TEST(DibColourFieldTest, EveryPlaceOfEveryWidthIsFoundAndRead) {
    for (int bits = 1; bits <= 32; ++bits)
        for (int shift = 0; shift + bits <= 32; ++shift) {
            SCOPED_TRACE(std::to_string(bits) + " bits from bit " + std::to_string(shift));
            const std::uint32_t mask = Largest(bits) << shift;
            const ColourField field = ColourFieldOf(mask);
            ASSERT_EQ(field.shift, shift);
            ASSERT_EQ(field.bits, bits);
            // Every value of the fields up to 8 bits; the wider ones were read in full above.
            const std::vector<std::uint32_t> values =
                bits <= 8 ? ValuesToCheck(bits) : EdgeValues(bits);
            for (std::uint32_t value : values) {
                const std::uint32_t inside = value << shift;
                const int nearest = NearestLevel(value, bits);
                EXPECT_EQ(ChannelLevel(inside, field), nearest) << "value " << value;
                EXPECT_EQ(ChannelLevel(inside | ~mask, field), nearest)
                    << "value " << value << " with every other bit set";
            }
        }
}

TEST(DibColourFieldTest, MasksWithGapsOrNoBitsGiveTheirLowestRun) {
    struct Case {
        std::uint32_t mask;
        int shift;
        int bits;
    };
    const Case cases[] = {
        {0x00000000, 0, 0},  {0x0000F0F0, 4, 4},  {0x80000001, 0, 1},
        {0xF00FFFF0, 4, 16}, {0x80000000, 31, 1}, {0x7FFFFFFF, 0, 31},
    };
    for (const Case& c : cases) {
        const ColourField field = ColourFieldOf(c.mask);
        EXPECT_EQ(field.shift, c.shift) << std::hex << c.mask;
        EXPECT_EQ(field.bits, c.bits) << std::hex << c.mask;
    }
    // A channel the picture lacks reads 0 from any pixel.
    EXPECT_EQ(ChannelLevel(0xFFFFFFFF, ColourFieldOf(0)), 0);
    // The gap's upper part is no part of the field: 0x0F00 on top of a full low run.
    EXPECT_EQ(ChannelLevel(0x0F0F, ColourFieldOf(0xF0F0)), 0);
    EXPECT_EQ(ChannelLevel(0x00F0, ColourFieldOf(0xF0F0)), 255);
}

}  // namespace
}  // namespace mirelbok
