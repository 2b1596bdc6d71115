// Checks of the BMP file builder against files worked out by hand from the format's layout,
// so that the BMP reader's and the viewer's tests can lean on it.
#include "tests/support/bmp_file_builder.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace mirelbok::testing {
namespace {

// Reads a little-endian value by starting at its highest byte, so 70, 0, 0, 0 gives 70. The
// checked access throws if the file is too short, instead of reading past its end.
std::uint32_t U32At(const Bytes& file, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | file.at(at + i);
    return value;
}

// The bytes from bfOffBits to the end.
Bytes RowsOf(const Bytes& file) {
    // Trailing bytes are included, so callers that compare rows alone leave `trailing` at 0. The
    // stored offset must lie within the file for the range to be valid.
    return Bytes(file.begin() + U32At(file, 10), file.end());
}

// Two table entries take 8 bytes, so the rows start at 14 + 40 + 8 = 62. Two rows of 3 pixels,
// each padded to 4 bytes, bring the size to 70.
TEST(BmpFileBuilderTest, WritesTheCommonLayoutByteForByte) {
    const Bytes file = BuildBmpFile(3, 2, {0, 1, 0, 1, 1, 0}, {0x102030, 0x405060},
                                    {.bitCount = 8, .clrUsed = 2});
    EXPECT_EQ(file, (Bytes{
                        'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 62, 0, 0, 0,  // file header
                        40, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 8, 0,  // size, width, height
                        0, 0, 0, 0, 8, 0, 0, 0,                          // BI_RGB, biSizeImage
                        0x13, 0x0B, 0, 0, 0x13, 0x0B, 0, 0,              // 2835 pixels a metre
                        2, 0, 0, 0, 0, 0, 0, 0,                          // biClrUsed, important
                        0x30, 0x20, 0x10, 0, 0x60, 0x50, 0x40, 0,        // blue green red 0
                        1, 1, 0, 0,                                      // bottom row, padded
                        0, 1, 0, 0,                                      // top row
                    }));
}

// The rows start at 14 + 12 + 2 * 3 = 32. Nine 1-bit pixels spill into a second byte: 10110000 is
// 0xB0, and the last pixel alone is 0x80. Padding to 4 bytes makes the file 36 bytes long.
TEST(BmpFileBuilderTest, CoreHeaderHasWordFieldsAndThreeByteEntries) {
    const Bytes file = BuildBmpFile(9, 1, {1, 0, 1, 1, 0, 0, 0, 0, 1}, {0x010203, 0xA0B0C0},
                                    {.infoSize = 12, .bitCount = 1});
    EXPECT_EQ(file, (Bytes{'B', 'M', 36, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0, 0,  //
                           12, 0, 0, 0, 9, 0, 1, 0, 1, 0, 1, 0,             //
                           3, 2, 1, 0xC0, 0xB0, 0xA0,                       //
                           0xB0, 0x80, 0, 0}));
}

// How one row of pixels is packed at each depth.
struct PackingCase {
    const char* name;
    BmpLayout layout;
    std::vector<std::uint32_t> pixels;  // one row
    // The expected bytes include the padding to a multiple of 4.
    Bytes row;
};

// Two bits: 3, 0, 2, 1 are 11 00 10 01, or 0xC9, and the fifth pixel starts a new byte as 0x40.
// For 0xFF8040, 5-5-5 gives 0x7C00 + 0x200 + 8 = 0x7E08, while 5-6-5 gives 0xF800 + 0x400 + 8 =
// 0xFC08; both are stored low byte first. The 12-bit mask shifts 0x81 up by 4 to fill its width,
// then by 4 more to its place, giving 0x8100.
const PackingCase kPackingCases[] = {
    {"FourBitHighNibbleFirst", {.bitCount = 4, .tableEntries = 0}, {1, 2, 3}, {0x12, 0x30, 0, 0}},
    {"TwoBit", {.bitCount = 2, .tableEntries = 0}, {3, 0, 2, 1, 1}, {0xC9, 0x40, 0, 0}},
    {"SixteenBit555", {.bitCount = 16}, {0xFF8040}, {0x08, 0x7E, 0, 0}},
    {"SixteenBit565", {.bitCount = 16, .compression = kBmpBitFields, .masks = {0xF800, 0x07E0, 0x001F}},
     {0xFF8040}, {0x08, 0xFC, 0, 0}},
    {"MaskWiderThanEightBits", {.bitCount = 16, .compression = kBmpBitFields, .masks = {0xFFF0, 0, 0}},
     {0x810000}, {0x00, 0x81, 0, 0}},
    {"TwentyFourBitBlueFirst", {.bitCount = 24}, {0x112233, 0x445566},
     {0x33, 0x22, 0x11, 0x66, 0x55, 0x44, 0, 0}},
    {"ThirtyTwoBit888", {.bitCount = 32}, {0x112233}, {0x33, 0x22, 0x11, 0}},
    {"ThirtyTwoBitHighBytes",
     {.bitCount = 32, .compression = kBmpBitFields, .masks = {0xFF000000, 0x00FF0000, 0x0000FF00}},
     {0x112233}, {0, 0x33, 0x22, 0x11}},
};

class BmpPackingTest : public ::testing::TestWithParam<PackingCase> {};

TEST_P(BmpPackingTest, PacksTheRow) {
    const PackingCase& c = GetParam();
    // The picture is one row high, so row order plays no part and the width is the number of
    // pixels given.
    const Bytes file = BuildBmpFile(static_cast<int>(c.pixels.size()), 1, c.pixels, {}, c.layout);
    EXPECT_EQ(RowsOf(file), c.row);
    // Offset 34 is 14 + 20, which holds biSizeImage only in headers of 40 bytes or more; the
    // packing cases all use the default 40.
    EXPECT_EQ(U32At(file, 34), c.row.size()) << "biSizeImage";
}

// The case names become test names, so they must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Depths, BmpPackingTest, ::testing::ValuesIn(kPackingCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Where the rows start: the header, its masks and the colour table before them.
struct LayoutCase {
    const char* name;
    BmpLayout layout;
    std::uint32_t offBits;
};

// The sums read as file header, info header, then entries times entry size. The 12 mask bytes
// count separately only after a 40-byte header; a 52-byte header already contains them. The
// bit-field cases leave their masks at zero, so their pixels pack to 0, which does not affect the
// offsets.
const LayoutCase kLayoutCases[] = {
    {"EightBitTakesAllItsColours", {.bitCount = 8}, 14 + 40 + 4 * 256},
    {"ClrUsedSetsTheEntries", {.bitCount = 8, .clrUsed = 20}, 14 + 40 + 4 * 20},
    {"EntriesOverClrUsed", {.bitCount = 8, .clrUsed = 300, .tableEntries = 16}, 14 + 40 + 4 * 16},
    {"TwentyFourBitHasNoTable", {.bitCount = 24}, 14 + 40},
    {"TwentyFourBitWithATable", {.bitCount = 24, .clrUsed = 16}, 14 + 40 + 4 * 16},
    {"CoreEntriesOfThreeBytes", {.infoSize = 12, .bitCount = 8}, 14 + 12 + 3 * 256},
    {"MasksAfterTheShortHeader", {.bitCount = 16, .compression = kBmpBitFields}, 14 + 40 + 12},
    {"MasksInsideA52ByteHeader", {.infoSize = 52, .bitCount = 16, .compression = kBmpBitFields},
     14 + 52},
    {"V4Header", {.infoSize = 108, .bitCount = 24}, 14 + 108},
    {"V5HeaderAndTable", {.infoSize = 124, .bitCount = 4}, 14 + 124 + 4 * 16},
    {"GapAfterTheTable", {.bitCount = 4, .gap = 5}, 14 + 40 + 4 * 16 + 5},
};

class BmpLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(BmpLayoutTest, RowsStartAfterHeaderAndTable) {
    const LayoutCase& c = GetParam();
    // The value 1 is a valid index at each indexed depth in the table and a plain colour at the
    // others, so one set of six pixels serves all the cases.
    const Bytes file = BuildBmpFile(2, 3, std::vector<std::uint32_t>(6, 1), {}, c.layout);
    EXPECT_EQ(U32At(file, 10), c.offBits);
    EXPECT_EQ(U32At(file, 14), c.layout.infoSize);
    EXPECT_EQ(U32At(file, 2), file.size()) << "bfSize";
    // These cases have no trailing bytes, so three strides must reach exactly to the end. At 24
    // bits, two pixels take 48 bits and pad to 8 bytes; at 4 bits they pad to 4.
    const std::size_t stride = ((2 * c.layout.bitCount + 31) / 32) * 4;
    EXPECT_EQ(file.size(), c.offBits + 3 * stride);
}

INSTANTIATE_TEST_SUITE_P(Layouts, BmpLayoutTest, ::testing::ValuesIn(kLayoutCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The masks start at 54, which is 14 + 40, directly after the fields shared with the 40-byte
// header. The alpha mask follows at 66 and the colour space at 70.
TEST(BmpFileBuilderTest, MasksAndColourSpaceOfTheLongerHeaders) {
    const Bytes withFields = BuildBmpFile(
        1, 1, {0}, {},
        {.infoSize = 108, .bitCount = 16, .compression = kBmpBitFields, .masks = {0xF800, 0x07E0, 0x1F}});
    EXPECT_EQ(U32At(withFields, 54), 0xF800u);
    EXPECT_EQ(U32At(withFields, 58), 0x07E0u);
    EXPECT_EQ(U32At(withFields, 62), 0x001Fu);
    EXPECT_EQ(U32At(withFields, 66), 0u) << "alpha mask";
    // The tag is a 32-bit number stored low byte first, so its letters appear reversed.
    EXPECT_EQ(Bytes(withFields.begin() + 70, withFields.begin() + 74), (Bytes{'B', 'G', 'R', 's'}));

    // Without bit fields the header's masks are zero, whatever the layout names.
    const Bytes plain = BuildBmpFile(1, 1, {0}, {}, {.infoSize = 56, .bitCount = 16, .masks = {1, 2, 3}});
    for (std::size_t at : {54u, 58u, 62u, 66u}) EXPECT_EQ(U32At(plain, at), 0u) << "at " << at;
}

// One bit per pixel asks for two entries, but only one colour is given, so the second comes from
// the builder's fill. The table starts at 54 and takes 2 * 4 bytes.
TEST(BmpFileBuilderTest, TableEntriesPastTheColoursGivenAreBlack) {
    const Bytes file = BuildBmpFile(1, 1, {0}, {0xFFFFFF}, {.bitCount = 1});
    EXPECT_EQ(Bytes(file.begin() + 54, file.begin() + 62), (Bytes{255, 255, 255, 0, 0, 0, 0, 0}));
}

// Both files get the same pixels, top row first; only the stored row order and the sign of
// biHeight at offset 22 differ. Each one-pixel row is padded to 4 bytes.
TEST(BmpFileBuilderTest, TopDownRowsComeFirstUnderANegativeHeight) {
    const Bytes bottomUp = BuildBmpFile(1, 2, {5, 6}, {}, {.bitCount = 8, .tableEntries = 0});
    const Bytes topDown = BuildBmpFile(1, 2, {5, 6}, {}, {.bitCount = 8, .topDown = true, .tableEntries = 0});
    EXPECT_EQ(U32At(bottomUp, 22), 2u);
    EXPECT_EQ(U32At(topDown, 22), 0xFFFFFFFEu);
    EXPECT_EQ(RowsOf(bottomUp), (Bytes{6, 0, 0, 0, 5, 0, 0, 0}));
    EXPECT_EQ(RowsOf(topDown), (Bytes{5, 0, 0, 0, 6, 0, 0, 0}));
}

struct RunLengthCase {
    const char* name;
    int width;
    int height;
    std::vector<std::uint32_t> pixels;
    BmpLayout layout;
    // The whole run-length stream, end markers included and without row padding.
    Bytes data;
};

// Bytes come in pairs of count and value. In the first case the bottom row of five 1s becomes 5,
// 1, then 0, 0 ends the line; the top row becomes 3, 3, 2, 7, and 0, 1 ends the bitmap. The
// top-down case reverses the row order but still closes with 0, 1.
const RunLengthCase kRunLengthCases[] = {
    {"Rle8RowsBottomFirst", 5, 2, {3, 3, 3, 7, 7, 1, 1, 1, 1, 1},
     {.bitCount = 8, .compression = kBmpRle8, .tableEntries = 0},
     {5, 1, 0, 0, 3, 3, 2, 7, 0, 1}},
    {"Rle4BothNibbles", 3, 1, {2, 2, 5}, {.bitCount = 4, .compression = kBmpRle4, .tableEntries = 0},
     {2, 0x22, 1, 0x55, 0, 1}},
    {"RunsOfAtMost255", 300, 1, std::vector<std::uint32_t>(300, 4),
     {.bitCount = 8, .compression = kBmpRle8, .tableEntries = 0},
     {255, 4, 45, 4, 0, 1}},
    {"TopDownRunsTopFirst", 2, 2, {1, 1, 2, 2},
     {.bitCount = 8, .compression = kBmpRle8, .topDown = true, .tableEntries = 0},
     {2, 1, 0, 0, 2, 2, 0, 1}},
};

class BmpRunLengthTest : public ::testing::TestWithParam<RunLengthCase> {};

TEST_P(BmpRunLengthTest, WritesRunsAndEnds) {
    const RunLengthCase& c = GetParam();
    const Bytes file = BuildBmpFile(c.width, c.height, c.pixels, {}, c.layout);
    EXPECT_EQ(RowsOf(file), c.data);
    EXPECT_EQ(U32At(file, 30), c.layout.compression);
    // The size must be that of the runs: the first case has 10 bytes, where plain rows would take
    // 2 * 8 = 16.
    EXPECT_EQ(U32At(file, 34), c.data.size()) << "biSizeImage";
}

INSTANTIATE_TEST_SUITE_P(Runs, BmpRunLengthTest, ::testing::ValuesIn(kRunLengthCases),
                         [](const auto& info) { return std::string(info.param.name); });

// With no colour table the gap starts at 54, right after the header. The file ends up as 14 + 40 +
// 2 + 4 + 3 = 63 bytes, the 4 being one 24-bit pixel padded.
TEST(BmpFileBuilderTest, GapTrailingBytesAndHeaderFieldsAsAsked) {
    const Bytes file = BuildBmpFile(
        1, 1, {0x010203}, {},
        {.bitCount = 24, .gap = 2, .sizeImage = false, .trailing = 3, .pelsPerMeter = 0});
    EXPECT_EQ(U32At(file, 10), 14u + 40 + 2);
    EXPECT_EQ(U32At(file, 2), file.size()) << "bfSize counts the trailing bytes";
    // The field is zero although 4 bytes of rows are present, so a reader has to work out the size
    // itself.
    EXPECT_EQ(U32At(file, 34), 0u) << "biSizeImage";
    EXPECT_EQ(U32At(file, 38), 0u) << "biXPelsPerMeter";
    EXPECT_EQ(U32At(file, 42), 0u) << "biYPelsPerMeter";
    EXPECT_EQ(Bytes(file.begin() + 54, file.end()),
              (Bytes{0xA5, 0xA5, 3, 2, 1, 0, 0x5A, 0x5A, 0x5A}));
}

}  // namespace
}  // namespace mirelbok::testing
