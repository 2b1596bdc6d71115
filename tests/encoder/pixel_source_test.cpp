// The pixel sequence a stream describes, read out of the caller's picture: the fill rows
// before it, rows below it repeating its last row, halved rows, new numbers, and pieces that
// start and end inside rows.
#include <gtest/gtest.h>

#include <vector>

#include "encoder/pixel_source.h"

namespace mirelbok::testing {
namespace {

struct ReadCase {
    const char* name;
    std::size_t stride;  // 3: every row; 6: every other row
    int height;          // stored rows
    bool renumber;       // index i read as 9 - i
    std::int64_t from;
    std::int64_t to;
    std::vector<std::uint8_t> expected;
};

// A picture of width 3: row r holds 3r, 3r + 1, 3r + 2 (rows 0 to 5). The fill pair is 7, 8.
TEST(PixelSource, ReadsTheSequenceTheStreamDescribes) {
    std::vector<std::uint8_t> rows(18);
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<std::uint8_t>(i);
    std::vector<std::uint8_t> reversed(256);
    for (int i = 0; i < 256; ++i) reversed[i] = static_cast<std::uint8_t>(9 - i);
    const ReadCase cases[] = {
        {"the fill rows", 3, 6, false, -6, 0, {7, 8, 7, 8, 7, 8}},
        {"the last fill pixel and the first row", 3, 6, false, -1, 3, {8, 0, 1, 2}},
        {"inside one row", 3, 6, false, 4, 5, {4}},
        {"across rows", 3, 6, false, 2, 7, {2, 3, 4, 5, 6}},
        {"the last row, then the rows below", 3, 5, false, 13, 20, {13, 14, 12, 13, 14, 12, 13}},
        {"only rows below", 3, 1, false, 4, 9, {1, 2, 0, 1, 2}},
        {"halved rows", 6, 3, false, 0, 9, {0, 1, 2, 6, 7, 8, 12, 13, 14}},
        {"halved rows, then the rows below", 6, 2, false, 4, 9, {7, 8, 6, 7, 8}},
        {"new numbers, not in the fill", 3, 6, true, -2, 4, {7, 8, 9, 8, 7, 6}},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        encoder::PixelSource source;
        source.rows = rows.data();
        source.stride = c.stride;
        source.width = 3;
        source.height = c.height;
        source.newIndex = c.renumber ? reversed.data() : nullptr;
        std::vector<std::uint8_t> out(static_cast<std::size_t>(c.to - c.from), 99);
        encoder::ReadPixels(source, 7, 8, c.from, c.to, out.data());
        EXPECT_EQ(out, c.expected);
    }
}

// Pairs count whole groups of four rows; the picture's own pairs include a last one that is
// half below the picture at odd sizes.
TEST(PixelSource, CountsPairsOfWholeGroups) {
    struct Shape {
        int width;
        int height;
        std::uint64_t pairs;
        std::uint64_t realPairs;
    };
    for (const Shape& shape : {Shape{3, 1, 6, 2}, Shape{3, 4, 6, 6}, Shape{3, 5, 12, 8}, Shape{2, 8, 8, 8},
                               Shape{4096, 32767, 4096ull * 32768 / 2, 4096ull * 32767 / 2}}) {
        SCOPED_TRACE(std::to_string(shape.width) + "x" + std::to_string(shape.height));
        encoder::PixelSource source;
        source.width = shape.width;
        source.height = shape.height;
        EXPECT_EQ(source.pairs(), shape.pairs);
        EXPECT_EQ(source.realPairs(), shape.realPairs);
    }
}

}  // namespace
}  // namespace mirelbok::testing
