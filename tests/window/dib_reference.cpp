// The drawing tests' model of SetDIBitsToDevice: each pixel of the DIB read on its own from
// its bytes, each one put where the call's rectangles say, with nothing shared with the layer.
#include "tests/window/dib_reference.h"

#include <algorithm>
#include <cstring>

namespace mirelbok::test {
namespace {

constexpr std::uint32_t kHole = 0xFF000000;  // a position the run-length stream skips

std::uint32_t Dword(const BYTE* at) {
    std::uint32_t value;
    std::memcpy(&value, at, 4);
    return value;
}

std::uint16_t Word(const BYTE* at) { return static_cast<std::uint16_t>(at[0] | (at[1] << 8)); }

struct Header {
    std::uint32_t size = 0;
    int width = 0;
    int height = 0;
    bool topDown = false;
    int bitCount = 0;
    std::uint32_t compression = BI_RGB;
    std::uint32_t sizeImage = 0;
    std::vector<std::uint32_t> table;  // 0xRRGGBB
    std::uint32_t masks[3] = {};       // bit fields: red, green, blue
};

Header ReadHeader(const BYTE* info) {
    Header header;
    header.size = Dword(info);
    std::uint32_t clrUsed = 0;
    if (header.size == 12) {
        header.width = Word(info + 4);
        header.height = Word(info + 6);
        header.bitCount = Word(info + 10);
    } else {
        header.width = static_cast<std::int32_t>(Dword(info + 4));
        const auto height = static_cast<std::int32_t>(Dword(info + 8));
        header.topDown = height < 0;
        header.height = height < 0 ? -height : height;
        header.bitCount = Word(info + 14);
        header.compression = Dword(info + 16);
        header.sizeImage = Dword(info + 20);
        clrUsed = Dword(info + 32);
    }
    std::size_t tableAt = header.size;
    if (header.compression == BI_BITFIELDS) {
        // After a 40-byte header, or inside a larger one, whose alpha mask says nothing
        // about what is drawn.
        for (int i = 0; i < 3; ++i) header.masks[i] = Dword(info + 40 + 4 * i);
        if (header.size == 40) tableAt += 12;
    }
    if (header.bitCount <= 8) {
        const std::uint32_t full = 1u << header.bitCount;
        const std::uint32_t entries = clrUsed != 0 && clrUsed < full ? clrUsed : full;
        const std::size_t step = header.size == 12 ? 3 : 4;
        for (std::uint32_t i = 0; i < entries; ++i) {
            const BYTE* entry = info + tableAt + step * i;
            header.table.push_back((entry[2] << 16) | (entry[1] << 8) | entry[0]);
        }
    }
    return header;
}

std::size_t Stride(const Header& header) {
    return (static_cast<std::size_t>(header.width) * header.bitCount + 31) / 32 * 4;
}

std::uint32_t TableColour(const Header& header, unsigned index) {
    if (index < header.table.size()) return header.table[index];
    // A two-colour picture whose table names one colour shows its second value in white;
    // every other value past the table is black.
    return header.bitCount == 1 && index == 1 ? 0xFFFFFF : 0;
}

// A 16- or 32-bit picture's channel: the lowest run of set bits of its mask, its value
// scaled to the 8-bit level nearest to value / largest of 255. That is 255 * value / largest
// plus a half, cut to a whole number, worked in halves so that it stays whole: (510 * value +
// largest) / (2 * largest). Every product stays below 2^41.
std::uint32_t FieldLevel(std::uint32_t pixel, std::uint32_t mask) {
    if (mask == 0) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    int bits = 0;
    while (shift + bits < 32 && ((mask >> (shift + bits)) & 1)) ++bits;
    std::uint64_t largest = 0;
    for (int i = 0; i < bits; ++i) largest = 2 * largest + 1;
    const std::uint64_t value = (pixel >> shift) & largest;
    return static_cast<std::uint32_t>((510 * value + largest) / (2 * largest));
}

std::uint32_t StoredPixel(const Header& header, const BYTE* row, int x) {
    switch (header.bitCount) {
    case 1: return TableColour(header, (row[x / 8] >> (7 - x % 8)) & 1);
    case 4: return TableColour(header, x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 0x0F);
    case 8: return TableColour(header, row[x]);
    case 16: {
        const std::uint32_t pixel = Word(row + 2 * x);
        const bool fields = header.compression == BI_BITFIELDS;
        const std::uint32_t red = fields ? header.masks[0] : 0x7C00;
        const std::uint32_t green = fields ? header.masks[1] : 0x03E0;
        const std::uint32_t blue = fields ? header.masks[2] : 0x001F;
        return (FieldLevel(pixel, red) << 16) | (FieldLevel(pixel, green) << 8) |
               FieldLevel(pixel, blue);
    }
    case 24: return (row[3 * x + 2] << 16) | (row[3 * x + 1] << 8) | row[3 * x];
    default: {
        const std::uint32_t pixel = Dword(row + 4 * x);
        if (header.compression != BI_BITFIELDS) return pixel & 0xFFFFFF;
        return (FieldLevel(pixel, header.masks[0]) << 16) |
               (FieldLevel(pixel, header.masks[1]) << 8) | FieldLevel(pixel, header.masks[2]);
    }
    }
}

// The whole picture of a run-length stream, rows from the bottom. The stream ends at its end
// code, at its last whole code, or once it has gone past the top row.
std::vector<std::vector<std::uint32_t>> RunLengthRows(const Header& header, const BYTE* stream) {
    std::vector<std::vector<std::uint32_t>> rows(header.height,
                                                 std::vector<std::uint32_t>(header.width, kHole));
    const bool fourBits = header.compression == BI_RLE4;
    const std::size_t size = header.sizeImage;
    long x = 0;
    long y = 0;
    auto put = [&](unsigned index) {
        if (x < header.width && y < header.height) rows[y][x] = TableColour(header, index);
        ++x;
    };
    auto nibble = [](unsigned byte, unsigned i) { return i % 2 == 0 ? byte >> 4 : byte & 0x0F; };
    std::size_t at = 0;
    while (at + 2 <= size && y < header.height) {
        const unsigned first = stream[at];
        const unsigned second = stream[at + 1];
        at += 2;
        if (first > 0) {
            for (unsigned i = 0; i < first; ++i) put(fourBits ? nibble(second, i) : second);
        } else if (second == 0) {
            x = 0;
            ++y;
        } else if (second == 1) {
            break;
        } else if (second == 2) {
            if (at + 2 > size) break;
            x += stream[at];
            y += stream[at + 1];
            at += 2;
        } else {
            const std::size_t bytes = fourBits ? (second + 1) / 2 : second;
            if (bytes > size - at) break;
            for (unsigned i = 0; i < second; ++i)
                put(fourBits ? nibble(stream[at + i / 2], i) : stream[at + i]);
            at += bytes + bytes % 2;
        }
    }
    return rows;
}

bool InsideClip(const std::vector<RECT>& clip, long x, long y) {
    if (clip.empty()) return true;
    return std::any_of(clip.begin(), clip.end(), [&](const RECT& r) {
        return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
    });
}

}  // namespace

int ReferenceDraw(Capture& surface, const std::vector<RECT>& clip, const BYTE* info,
                  const BYTE* bits, const DibCall& call) {
    const Header header = ReadHeader(info);
    const bool runLength = header.compression == BI_RLE8 || header.compression == BI_RLE4;
    const long bandFirst = call.startScan;
    const long bandRows = std::min<long>(call.scanLines, header.height - bandFirst);
    if (bandRows <= 0) return 0;

    // Row numbers count from the first stored row: the bottom one of bottom-up pictures.
    // Stored rows of uncompressed pictures start with the band's first.
    std::vector<std::vector<std::uint32_t>> rows;
    if (runLength) {
        rows = RunLengthRows(header, bits);
    } else {
        rows.assign(header.height, {});
        for (long s = 0; s < bandRows; ++s)
            for (int x = 0; x < header.width; ++x)
                rows[bandFirst + s].push_back(StoredPixel(header, bits + s * Stride(header), x));
    }

    int drawn = 0;
    const long top = call.ySource;
    const long end = call.ySource + static_cast<long>(call.height);
    for (long row = bandFirst; row < bandFirst + bandRows; ++row) {
        if (row < top || row >= end) continue;
        ++drawn;
        // Bottom-up pictures are turned over: the source rectangle's last row comes first.
        const long y = header.topDown ? call.yDest + (row - top) : call.yDest + (end - 1 - row);
        if (y < 0 || y >= surface.height) continue;
        for (long column = std::max(call.xSource, 0);
             column < std::min<long>(call.xSource + static_cast<long>(call.width), header.width);
             ++column) {
            const long x = call.xDest + (column - call.xSource);
            if (x < 0 || x >= surface.width || !InsideClip(clip, x, y)) continue;
            const std::uint32_t pixel = rows[row][column];
            if (pixel != kHole) surface.pixels[y * surface.width + x] = pixel;
        }
    }
    return drawn;
}

}  // namespace mirelbok::test
