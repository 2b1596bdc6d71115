// The packed DIB's layout rules: row stride, colour count, where the table and the rows begin,
// and the 16-bit reading of width and height.
#include "image_target/packed_dib.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace mirelbok {
namespace {

// Table-driven checks of the arithmetic that finds its way around a DIB held as one block: header,
// then colour table, then pixel rows. Each of the first three tests runs a list of cases through
// the helpers and compares the results with literal numbers, so a wrong formula can't confirm
// itself. The last test pins the field offsets that the other address sums rest on. The tests
// share no state and can run in any order.
TEST(PackedDibTest, StrideIsWholeFourByteUnits) {
    struct Case {
        const char* name;
        DWORD width;
        DWORD bitCount;
        DWORD stride;
    };
    // Each expectation is ceil(width * bits / 32) * 4, worked out by hand.
    const Case cases[] = {
        {"640 at 8 bits: no padding", 640, 8, 640},
        {"1 at 8 bits", 1, 8, 4},
        {"10 at 8 bits: the 10x3 picture", 10, 8, 12},
        {"4 at 8 bits: exact unit", 4, 8, 4},
        {"5 at 8 bits: one past a unit", 5, 8, 8},
        {"5 at 24 bits", 5, 24, 16},
        {"4 at 24 bits: exact", 4, 24, 12},
        {"1 at 24 bits", 1, 24, 4},
        {"1 at 1 bit", 1, 1, 4},
        {"32 at 1 bit: exact", 32, 1, 4},
        {"33 at 1 bit", 33, 1, 8},
        {"8 at 4 bits: exact", 8, 4, 4},
        {"9 at 4 bits", 9, 4, 8},
        {"4096 at 8 bits", 4096, 8, 4096},
        {"0 wide", 0, 8, 0},
    };
    // For 10 pixels at 8 bits, 80 bits fill two and a half 32-bit units, so three are taken: 12
    // bytes. Width 0 must give 0, not one unit.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DibStride(c.width, c.bitCount), c.stride);
    }
}

TEST(PackedDibTest, ColourCountAndWhereThePixelRowsBegin) {
    struct Case {
        const char* name;
        DWORD clrUsed;
        WORD bitCount;
        DWORD colours;
        std::ptrdiff_t pixels;  // byte of the first pixel row: 40 + 4 * colours
    };
    // A biClrUsed of 0 means the full table for the depth, up to 8 bits: 256 entries put the rows
    // at 40 + 4 * 256 = 1064. Any other count here wins over the depth, so 5 entries at 24 bits
    // still push the rows to 60.
    const Case cases[] = {
        {"biClrUsed 0, 8 bits", 0, 8, 256, 1064},
        {"biClrUsed 0, 4 bits", 0, 4, 16, 104},
        {"biClrUsed 0, 1 bit", 0, 1, 2, 48},
        {"biClrUsed 0, 24 bits: no table", 0, 24, 0, 40},
        {"biClrUsed 0, 16 bits: no table", 0, 16, 0, 40},
        {"biClrUsed 0, 32 bits: no table", 0, 32, 0, 40},
        {"biClrUsed 1, 8 bits: one entry", 1, 8, 1, 44},
        {"biClrUsed 2, 8 bits", 2, 8, 2, 48},
        {"biClrUsed 16, 8 bits: a 16-colour PI picture", 16, 8, 16, 104},
        {"biClrUsed 256, 8 bits", 256, 8, 256, 1064},
        {"biClrUsed set with 24 bits", 5, 24, 5, 60},
        {"only the low 16 bits of biClrUsed count", 0x00010010, 8, 16, 104},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BITMAPINFOHEADER header{};
        header.biSize = 40;
        header.biBitCount = c.bitCount;
        header.biClrUsed = c.clrUsed;
        // The helpers' results are compared as distances from this address and not read through,
        // as no table or rows follow this lone header.
        const auto* start = reinterpret_cast<BYTE*>(&header);
        EXPECT_EQ(DibColourCount(header), c.colours);
        EXPECT_EQ(reinterpret_cast<BYTE*>(DibColourTable(&header)) - start, 40);
        EXPECT_EQ(DibPixels(&header) - start, c.pixels);
    }
}

TEST(PackedDibTest, WidthAndHeightAreReadAsSigned16BitValues) {
    struct Case {
        const char* name;
        LONG stored;
        int read;
    };
    // 0x00010005 is 65541 as a 32-bit value, but its low half reads 5; 0x8000 turns negative
    // because bit 15 is the sign.
    const Case cases[] = {
        {"small", 10, 10},
        {"largest positive", 0x7FFF, 32767},
        {"high bit of the low half", 0x8000, -32768},
        {"all low bits", 0xFFFF, -1},
        {"high half ignored", 0x00010005, 5},
        {"negative 32-bit value", -2, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BITMAPINFOHEADER header{};
        header.biWidth = c.stored;
        header.biHeight = c.stored;
        EXPECT_EQ(DibWidth(header), c.read);
        EXPECT_EQ(DibHeight(header), c.read);
        // Each reads its own field.
        header.biHeight = 3;
        // While both fields held the same value, swapped reads would have passed; with the height
        // at 3 they no longer do.
        EXPECT_EQ(DibWidth(header), c.read);
        EXPECT_EQ(DibHeight(header), 3);
    }
}

TEST(PackedDibTest, HeaderAndTableHaveTheStoredByteLayout) {
    // The header is written in place; its fields must sit at the bytes the format gives them.
    EXPECT_EQ(offsetof(BITMAPINFOHEADER, biSize), 0u);
    EXPECT_EQ(offsetof(BITMAPINFOHEADER, biWidth), 4u);
    EXPECT_EQ(offsetof(BITMAPINFOHEADER, biHeight), 8u);
    EXPECT_EQ(offsetof(BITMAPINFOHEADER, biPlanes), 12u);
    // Planes and bit count take two bytes each, which keeps biCompression at 16.
    EXPECT_EQ(offsetof(BITMAPINFOHEADER, biBitCount), 14u);
    EXPECT_EQ(offsetof(BITMAPINFOHEADER, biCompression), 16u);
    EXPECT_EQ(offsetof(BITMAPINFOHEADER, biSizeImage), 20u);
    EXPECT_EQ(offsetof(BITMAPINFOHEADER, biXPelsPerMeter), 24u);
    EXPECT_EQ(offsetof(BITMAPINFOHEADER, biYPelsPerMeter), 28u);
    EXPECT_EQ(offsetof(BITMAPINFOHEADER, biClrUsed), 32u);
    // This last four-byte field ends at 40, where the colour table begins.
    EXPECT_EQ(offsetof(BITMAPINFOHEADER, biClrImportant), 36u);
    // Blue comes first, and four one-byte members make the 4 bytes per colour used in the row
    // offsets.
    EXPECT_EQ(offsetof(RGBQUAD, rgbBlue), 0u);
    EXPECT_EQ(offsetof(RGBQUAD, rgbGreen), 1u);
    EXPECT_EQ(offsetof(RGBQUAD, rgbRed), 2u);
    EXPECT_EQ(offsetof(RGBQUAD, rgbReserved), 3u);
}

}  // namespace
}  // namespace mirelbok
