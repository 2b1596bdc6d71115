// Builds BMP files byte by byte for tests: every header size from the OS/2 core header to V5,
// colour tables of any length, rows of 1 to 32 bits per pixel, run-length data, bit-field
// masks, and the gaps and trailing bytes that unusual files have, so that each test can make
// the exact file it needs.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace mirelbok::testing {

using Bytes = std::vector<std::uint8_t>;

// biCompression values the builder knows how to write.
inline constexpr std::uint32_t kBmpRgb = 0;
inline constexpr std::uint32_t kBmpRle8 = 1;
inline constexpr std::uint32_t kBmpRle4 = 2;
inline constexpr std::uint32_t kBmpBitFields = 3;

// How the file is laid out. The defaults give the common file: a 40-byte header, 24 bits per
// pixel, bottom-up rows, biSizeImage and 2835 pixels per metre filled in.
struct BmpLayout {
    std::uint32_t infoSize = 40;        // 12 (OS/2 core header), 40, 52, 56, 108 or 124
    std::uint16_t bitCount = 24;        // 1, 2, 4, 8, 16, 24 or 32
    std::uint32_t compression = kBmpRgb;  // as written; RLE8 and RLE4 rows are written as runs
    bool topDown = false;               // a negative height, the rows top first
    std::uint32_t clrUsed = 0;          // biClrUsed as written
    int tableEntries = -1;              // entries written; -1: clrUsed, else 2^bits up to 8 bits
    std::uint32_t gap = 0;              // filler bytes 0xA5 between the colour table and the rows
    std::array<std::uint32_t, 3> masks{0, 0, 0};  // red, green, blue for kBmpBitFields
    bool sizeImage = true;              // false: biSizeImage 0
    std::uint32_t trailing = 0;         // bytes 0x5A after the rows
    std::int32_t pelsPerMeter = 2835;   // biXPelsPerMeter and biYPelsPerMeter
};

// A BMP file of a `width` x `height` picture. `pixels` holds width * height values, top row
// first: colour-table indices up to 8 bits per pixel, colours 0xRRGGBB above. 16- and 32-bit
// pixels are packed through the layout's masks with bit fields, else through 5-5-5 and
// 8-8-8; each channel keeps its top bits, or is shifted up into a mask wider than 8 bits.
// `table` holds colours 0xRRGGBB; the entries the layout asks for past its end are black.
// 12-byte headers have 3-byte table entries, the others 4 bytes with a zero fourth.
Bytes BuildBmpFile(int width, int height, const std::vector<std::uint32_t>& pixels,
                   const std::vector<std::uint32_t>& table, const BmpLayout& layout = {});

}  // namespace mirelbok::testing
